#pragma once

// What a slot's autoloop file holds: its fingerprint, whether it is one of
// SoundSwitch's factory autoloops, its length and the digest of its bytes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/autoloop_identity.hpp"
#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/soundswitch/project.hpp"

namespace lumiko::soundswitch {

// The digest of each venue section that has a non-empty track, in file order.
[[nodiscard]] std::vector<SectionDigest> section_digests(const AutoloopFile& file);
[[nodiscard]] std::string main_track_digest(const AutoloopFile& file);

struct SlotAutoloop {
  std::string fingerprint;
  std::string file_sha256;
  bool factory = false;
  std::uint32_t shipped = 0;  // with factory: the slot SoundSwitch ships it in
  std::uint32_t bars = 0;
  friend bool operator==(const SlotAutoloop&, const SlotAutoloop&) = default;
};

// The name and length the index files give a slot.
struct SlotIndexEntry {
  std::string_view name;
  std::uint32_t bars = 0;
};

[[nodiscard]] std::expected<SlotAutoloop, FormatError> read_project_autoloops(std::uint32_t slot, Bytes file,
                                                                              std::optional<SlotIndexEntry> record,
                                                                              const FactoryCatalogue& catalogue);

// No `SSAutoLoop{n}.ssfile` could be looked up.
struct AbsentFile {};

struct AutoloopSlotFile {
  std::uint32_t number = 0;
  std::optional<std::string> name;  // of the index record that lists the slot
  std::uint32_t bank = 0;           // the record's; 0 without one
  std::uint32_t bars = 0;
  std::variant<AbsentFile, ProjectReadError, FormatError, SlotAutoloop> outcome;
};

struct AutoloopSlotContext {
  std::vector<AutoloopSlotFile> slots;
  const AutoloopIndex* first = nullptr;   // SoundSwitchAutoLoops.bin
  const AutoloopIndex* second = nullptr;  // SoundSwitchAutoLoopsEx.bin
  std::filesystem::path folder;
  const FactoryCatalogue* catalogue = nullptr;
};

// `SSAutoLoop{n}.ssfile`.
[[nodiscard]] std::string autoloop_file_name(std::uint32_t slot);

// The slot's index record: in the first file, else in the second; none for
// slot 0 or an unlisted slot.
[[nodiscard]] const IndexRecord* slot_index_record(const AutoloopIndex& first, const AutoloopIndex& second,
                                                   std::uint32_t slot);

// Appends slot n's element to the context's list; returns the new count.
std::size_t load_autoloop_slot(std::uint32_t slot, AutoloopSlotContext& context);

}  // namespace lumiko::soundswitch
