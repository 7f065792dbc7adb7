#pragma once

// Writes an autoloop slot's file, `SSAutoLoop{n}.ssfile`, from its model. For
// every file parse_autoloop_file accepts, encoding the parsed model gives back
// the bytes that were parsed. The writer derives the counts, marks, movement
// numbers, own offsets, footer and directory; it checks only that they fit
// the file's u32 fields.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;  // just past the last byte
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct EncodedAutoloopFile {
  std::vector<std::uint8_t> bytes;
  // Per section, in model order: from its section mark to just past its end mark.
  std::vector<ByteRange> section_ranges;
  // The movement blocks' number fields, in file order (the directory's entries).
  std::vector<std::uint32_t> movement_offsets;
  std::size_t main_start = 0;
  // Just past the Main track's u16 0x0100, before what only sub-version 13 has.
  std::size_t main_end = 0;
};

// Where the writer starts each element of the file, in writing order. Entries
// of an id table, cues and blocks are reported once each.
enum class AutoloopField : std::uint8_t {
  Section,
  SectionVersion,
  Track,
  Line,
  Point,
  PointLastByte,
  IntensityBlocksHeader,
  IntensityBlock,
  ColourHeader,
  ColourBlock,
  PositionHeader,
  TableEntry,
  PositionCue,
  StrobeHeader,
  StrobeBlock,
  PositionBlocksHeader,
  PositionBlock,
  MovementHeader,
  MovementBlock,
  SectionEnd,
  MainHeader,
  MainF64,
  MainFixed,
  MainBeforePoints,
  MainRecords,
  MainRecordsEnd,
  MainAfterStrobes,
  AttributeHeader,
  AttributeCue,
  AttributeCueReference,
  AfterBars,
  TwoBytes,
  Sub13Mark,
  Sub13List,
  Footer,
  FooterHeader,
  FooterId,
  FooterEnd,
  Directory,
  DirectoryEntry,
  DirectoryEnd,
  DirectoryName,
};

// Told each element's kind and offset while the file is written (tests use it
// to change one field of a written file).
using AutoloopFieldObserver = std::function<void(AutoloopField, std::size_t)>;

// The file, or Check "a list too long", "too many movement blocks" or "a file
// past 4 GB" when a count or an offset the file stores would not fit its u32.
[[nodiscard]] std::expected<EncodedAutoloopFile, SendError> encode_autoloop_file(
    const AutoloopFile& file, const AutoloopFieldObserver& observer = {});

namespace detail {
// The writer's limits; the real ones are the u32 ranges. Smaller ones let the
// limit errors be tested without gigabytes of model.
struct AutoloopWriterLimits {
  std::uint64_t max_count = 0xFFFFFFFFu;
  std::uint64_t max_movements = 0x7FFFFFFFu;
  std::uint64_t max_offset = 0xFFFFFFFFu;
};
[[nodiscard]] std::expected<EncodedAutoloopFile, SendError> encode_autoloop_file(const AutoloopFile& file,
                                                                               const AutoloopFieldObserver& observer,
                                                                               const AutoloopWriterLimits& limits);
}  // namespace detail

}  // namespace lumiko::soundswitch
