#pragma once

// The description of a GDTF file: the text of the `description.xml` at the
// root of its ZIP archive, read from an open file or from the archive's bytes.
// Only stored and deflate entries are read; the description may hold at most
// 16 MiB once inflated, and must be UTF-8 text of characters XML allows. An
// archive whose end records are ambiguous (more than one, one not at the end, a
// Zip64 record away from its locator) or announce too large a directory is
// refused before its directory is read. Every failure is one GdtfFileError with a fixed text.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

namespace lumiko::core {

// The most bytes a description may hold once inflated.
inline constexpr std::uint64_t kGdtfDescriptionLimit = 16u * 1024u * 1024u;
// The most entries an archive may announce in its end record (a GDTF file has a
// description and its pictures and models: a few hundred); a larger one is
// refused as damaged before its entries are read.
inline constexpr std::uint64_t kGdtfMaxEntries = 10'000;
// The largest central directory (the entries' records) an archive may have:
// far more than the records of that many entries with their usual names.
inline constexpr std::uint64_t kGdtfMaxDirectoryBytes = 4u * 1024u * 1024u;

struct GdtfFileError {
  enum class Kind { NoDescription, DescriptionTooBig, Unsupported, Damaged };
  Kind kind = Kind::Damaged;
  std::string detail;  // for Damaged: what is wrong

  friend bool operator==(const GdtfFileError&, const GdtfFileError&) = default;
};

// The error's text, as the user sees it.
std::string gdtf_error_message(const GdtfFileError& error);

// Reads the description from an open archive file, of which the first `size`
// bytes are the archive (the rest, if the file grew, is never read). Takes
// over the file: it is closed when the call returns, on every path.
std::expected<std::string, GdtfFileError> read_gdtf_description(std::FILE* file, std::uint64_t size);

// The same from the whole archive in memory, read where it lies (no copy).
std::expected<std::string, GdtfFileError> read_gdtf_description_bytes(std::string_view bytes);

}  // namespace lumiko::core
