#pragma once

// An autoloop slot's content file, `SSAutoLoop{n}.ssfile`: one section per
// venue with a track per light-tree node, then the Main track, then (when the
// file holds a movement block) a footer and a directory of the movement
// blocks. Times are 1/600 beat, 2400 to a bar.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/format_error.hpp"
#include "lumiko/soundswitch/guid.hpp"

namespace lumiko::soundswitch {

inline constexpr std::uint32_t autoloop_bar_ticks = 2400;

// The Main track's 15 fixed bytes: the form SoundSwitch 2.10 writes, and the
// other form the reader also accepts.
inline constexpr std::array<std::uint8_t, 15> main_track_fixed_bytes = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 15> main_track_fixed_bytes_other = {1, 1, 0, 0, 1, 0, 0, 0,
                                                                               0, 0, 0, 0, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 16> autoloop_footer_id = {0xe8, 0xb4, 0x79, 0x29, 0xce, 0x7c, 0x51, 0x41,
                                                                    0x8b, 0xbe, 0x71, 0x6a, 0x8d, 0xd5, 0x23, 0xfd};
inline constexpr std::string_view autoloop_directory_name = "Default";

struct LevelPoint {
  std::uint32_t time = 0;
  std::uint32_t level = 0;  // 0 dark, 0xFFFFFFFF full
  friend bool operator==(const LevelPoint&, const LevelPoint&) = default;
};

struct TimeSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

struct ColourBlock {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t from = 0;  // 0xAARRGGBB
  std::uint32_t to = 0;
  friend bool operator==(const ColourBlock&, const ColourBlock&) = default;
};

struct StrobeBlock {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  double from = 0;
  double to = 0;
  friend bool operator==(const StrobeBlock&, const StrobeBlock&) = default;
};

struct MovementBlock {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::array<double, 2> speed{};
  double size_from = 0;
  double size_to = 0;
  std::uint32_t shape = 0;  // 0..9
  bool reverse = false;
  friend bool operator==(const MovementBlock&, const MovementBlock&) = default;
};

struct TableEntry {
  Guid id{};
  std::uint32_t reference = 0;
  friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

// No id and no reference occurs twice in a table the reader accepts.
struct IdTable {
  std::vector<TableEntry> entries;
  [[nodiscard]] const TableEntry* find(std::uint32_t reference) const;
  friend bool operator==(const IdTable&, const IdTable&) = default;
};

struct TableCue {
  std::uint32_t time = 0;
  std::uint32_t reference = 0;
  friend bool operator==(const TableCue&, const TableCue&) = default;
};

struct NodeTrack {
  std::uint32_t node = 0;
  std::vector<LevelPoint> points;
  std::vector<TimeSpan> intensity_blocks;
  std::uint32_t kept = 0;  // stored between the intensity and the colour blocks
  std::vector<ColourBlock> colour_blocks;
  IdTable positions;
  std::vector<TableCue> position_cues;
  std::vector<StrobeBlock> strobe_blocks;
  std::vector<TimeSpan> position_blocks;
  std::vector<MovementBlock> movement_blocks;
  // No cue of any kind; a Position table alone doesn't count.
  [[nodiscard]] bool empty() const;
  friend bool operator==(const NodeTrack&, const NodeTrack&) = default;
};

struct VenueSection {
  Guid venue{};
  std::vector<NodeTrack> tracks;
  friend bool operator==(const VenueSection&, const VenueSection&) = default;
};

struct MainTrack {
  std::uint32_t kept = 0;  // the intensity line's u32 before its points
  // Which of the two forms of the 15 fixed bytes the file holds.
  bool other_fixed_bytes = false;
  std::vector<LevelPoint> points;
  std::vector<ColourBlock> colour_blocks;
  IdTable positions;
  std::vector<TableCue> position_cues;
  std::vector<StrobeBlock> strobe_blocks;
  std::vector<MovementBlock> movement_blocks;
  IdTable attributes;
  std::vector<TableCue> attribute_cues;
  friend bool operator==(const MainTrack&, const MainTrack&) = default;
};

struct AutoloopFile {
  std::uint32_t sub_version = 12;  // 12 or 13
  std::vector<VenueSection> sections;
  MainTrack main;
  std::uint32_t bars = 0;
  friend bool operator==(const AutoloopFile&, const AutoloopFile&) = default;
};

[[nodiscard]] std::expected<AutoloopFile, FormatError> parse_autoloop_file(Bytes file);

// For each cue, the id of the first table entry with its reference, or none.
[[nodiscard]] std::vector<std::optional<Guid>> ids_for_nodes(const std::vector<TableEntry>& table,
                                                             const std::vector<TableCue>& cues);

}  // namespace lumiko::soundswitch
