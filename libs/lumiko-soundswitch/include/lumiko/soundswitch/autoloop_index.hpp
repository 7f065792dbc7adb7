#pragma once

// The two autoloop index files of a project: which of the 128 autoloop slots
// hold an autoloop, their names and lengths, and each bank's order.
// `SoundSwitchAutoLoops.bin` (kind 2) holds record indices 0 to 31 (slots 1 to
// 32), `SoundSwitchAutoLoopsEx.bin` (kind 3) indices 32 to 127.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/format_error.hpp"
#include "lumiko/soundswitch/project.hpp"

namespace lumiko::soundswitch {

inline constexpr std::string_view autoloop_index_file_name = "SoundSwitchAutoLoops.bin";
inline constexpr std::string_view autoloop_index_ex_file_name = "SoundSwitchAutoLoopsEx.bin";
inline constexpr std::uint32_t autoloop_slot_count = 128;
inline constexpr std::uint32_t autoloop_bank_count = 4;

struct IndexRecord {
  std::uint32_t index = 0;  // the slot's record index, slot - 1
  std::uint32_t bars = 0;
  std::string name;
  std::uint32_t bank = 0;
  // The bytes [start, end) the record occupies in the file it was read from;
  // 0 for a record made in memory.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const IndexRecord&, const IndexRecord&) = default;
};

struct AutoloopIndex {
  std::uint32_t kind = 2;
  std::array<std::string, autoloop_bank_count> banks;
  std::vector<IndexRecord> records;  // ascending index
  std::array<std::vector<std::uint32_t>, autoloop_bank_count> lists;
  friend bool operator==(const AutoloopIndex&, const AutoloopIndex&) = default;
};

[[nodiscard]] std::expected<AutoloopIndex, FormatError> parse_autoloop_index(Bytes file);

// The record with that record index, or none.
[[nodiscard]] const IndexRecord* find_index_record(const AutoloopIndex& index, std::uint32_t record_index);

struct IndexFileFormatError {
  std::string file;
  FormatError error;
};

struct LoadedIndexFile {
  std::string file;
  AutoloopIndex index;
};

// The parsed file with its name, its format error with its name, or the read
// error (a missing file is Io).
using IndexFileOutcome = std::variant<LoadedIndexFile, IndexFileFormatError, ProjectReadError>;

[[nodiscard]] IndexFileOutcome load_index_file(const std::filesystem::path& folder, std::string_view file_name);

}  // namespace lumiko::soundswitch
