/*
 * Finds the one list of positions in a file, or reports that there is none or more than one. A
 * shared scanner calls read_position_record at its candidate offsets, and that reader gives
 * nothing as soon as a field is missing or has an unexpected value. An empty list has no records
 * to confirm it, so it counts only where a light tree ends. Both sources fill the same vector,
 * whose size then decides the outcome.
 */
#include "lumiko/soundswitch/position_list.hpp"

#include <algorithm>
#include <cstring>

#include "lumiko/soundswitch/utf16_string.hpp"
#include "record_list.hpp"

namespace lumiko::soundswitch {
namespace {

constexpr std::uint32_t max_position_venues = 256;
constexpr std::uint32_t max_position_heads = 4096;

// Copies without a bounds check: the caller must have proved that 16 bytes are there.
Guid guid_at(Bytes file, std::size_t at) {
  Guid id{};
  std::memcpy(id.data(), file.data() + at, id.size());
  return id;
}

std::optional<PositionRecord> read_position_record(Bytes file, std::size_t r, std::uint32_t index,
                                                   const std::vector<PositionRecord>&) {
  if (!u32_is(file, r + 4, 2)) return std::nullopt;
  const auto venue_count = read_u32(file, r + 8);
  if (!venue_count || *venue_count < 1 || *venue_count > max_position_venues) return std::nullopt;
  PositionRecord record;
  record.index = index;
  record.start = r;
  std::size_t at = r + 12;
  for (std::uint32_t v = 0; v < *venue_count; ++v) {
    // A venue opens with 24 bytes: its 16-byte id, a u32 that must be 2, and the count of heads.
    if (!fits(file, at, 24) || !u32_is(file, at + 16, 2)) return std::nullopt;
    const auto heads = read_u32(file, at + 20);
    // Proves room for all the heads at once, 48 bytes for 3 of them, which is why the loop below
    // dereferences its reads unchecked. Zero heads are allowed.
    if (!heads || *heads > max_position_heads || !fits(file, at + 24, 16 * static_cast<std::size_t>(*heads))) {
      return std::nullopt;
    }
    PositionVenue venue{guid_at(file, at), {}};
    at += 24;
    for (std::uint32_t h = 0; h < *heads; ++h, at += 16) {
      // The second u32 of a head must be 1 and isn't stored; the other three are.
      if (*read_u32(file, at + 4) != 1) return std::nullopt;
      venue.heads.push_back({*read_u32(file, at), *read_u32(file, at + 8), *read_u32(file, at + 12)});
    }
    record.venues.push_back(std::move(venue));
  }
  if (!u32_is(file, at, 1)) return std::nullopt;
  auto name = read_utf16_string(file, at + 4);
  if (!name) return std::nullopt;
  record.name = std::move(name->text);
  at = name->end;
  const auto colour = read_u32(file, at);
  if (!colour || !fits(file, at + 4, 16)) return std::nullopt;
  record.colour = *colour;
  record.id = guid_at(file, at + 4);
  // Four bytes of colour and sixteen of id follow the name.
  record.end = at + 20;
  return record;
}

}  // namespace

std::expected<PositionList, VenueFileError> read_positions(Bytes file) {
  auto lists = detail::scan_record_lists<PositionRecord>(file, 2, read_position_record);
  std::vector<PositionList> found;
  for (auto& list : lists) {
    found.push_back({std::move(list.records), std::move(list.order), list.start, list.terminator, list.end});
  }
  // A project without Positions: SoundSwitch leaves the empty list where the
  // light tree ends.
  const auto empties = detail::find_empty_lists(file);
  if (!empties.empty()) {
    // Worked out only when there is an empty list to compare with.
    const auto tree_ends = detail::light_tree_ends(file);
    for (const auto q : empties) {
      if (std::find(tree_ends.begin(), tree_ends.end(), q) != tree_ends.end()) {
        // Without records, start and terminator fall on the same offset, 4 bytes past q, and the
        // list ends 8 bytes later.
        found.push_back({{}, {}, q + 4, q + 4, q + 12});
      }
    }
  }
  if (found.size() > 1) return std::unexpected(VenueFileError{VenueFileErrorKind::TwoPositionLists, {}, 0});
  if (found.empty()) return std::unexpected(VenueFileError{VenueFileErrorKind::NoPositions, {}, 0});
  return std::move(found.front());
}

}  // namespace lumiko::soundswitch
