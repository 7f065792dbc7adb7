/*
 * Finds venues and their lights without a full parse of the file. One scan collects whatever reads
 * as a string; the bytes around a string then tell whether it names a venue or a light node. Venue
 * ranges run from one venue name to the next, and the lights are gathered from the strings inside
 * each range. The strings must stay sorted by start, because the ranges are cut out with binary
 * searches.
 */
#include "lumiko/soundswitch/venues.hpp"

#include <algorithm>

#include "lumiko/soundswitch/utf16_string.hpp"

namespace lumiko::soundswitch {

std::vector<FoundString> scan_strings(Bytes file) {
  std::vector<FoundString> found;
  std::size_t i = 0;
  // Six bytes are the shortest string, a count and a zero unit. The size is tested first because
  // the subtraction would wrap on a smaller file.
  while (file.size() >= 6 && i <= file.size() - 6) {
    if (auto read = read_utf16_string(file, i)) {
      found.push_back({std::move(read->text), i, read->end});
      // Resuming at the end keeps the found strings from overlapping and in rising order.
      i = read->end;
    } else {
      ++i;
    }
  }
  return found;
}

// A venue name has u32 4, a 16-byte id and u32 1 before it (24 bytes), and 15, 2 and 1 after it.
std::vector<Venue> find_venues(Bytes file, const std::vector<FoundString>& strings) {
  std::vector<const FoundString*> kept;
  for (const auto& f : strings) {
    if (f.text.empty() || f.start < 24) continue;
    if (!u32_is(file, f.start - 24, 4) || !u32_is(file, f.start - 4, 1)) continue;
    if (!u32_is(file, f.end, 15) || !u32_is(file, f.end + 4, 2) || !u32_is(file, f.end + 8, 1)) continue;
    kept.push_back(&f);
  }
  std::vector<Venue> venues;
  venues.reserve(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    Venue venue;
    venue.name = kept[k]->text;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(kept[k]->start - 20), 16, venue.id.begin());
    venue.start = kept[k]->start;
    // The range ends at the next name, so it still takes in the 24 bytes that stand before that
    // name. The last venue runs to the end of the file.
    venue.end = k + 1 < kept.size() ? kept[k + 1]->start : file.size();
    venues.push_back(std::move(venue));
  }
  return venues;
}

// The pointer leads into `venues`, so it lasts no longer than that vector's elements;
// `require_venue` returns a copy instead.
const Venue* find_venue(const std::vector<Venue>& venues, const Guid& id) {
  const auto it = std::find_if(venues.begin(), venues.end(), [&](const Venue& v) { return v.id == id; });
  return it == venues.end() ? nullptr : &*it;
}

std::expected<Venue, VenueFileError> require_venue(const std::vector<Venue>& venues, const Guid& id) {
  if (const Venue* venue = find_venue(venues, id)) return *venue;
  return std::unexpected(VenueFileError{VenueFileErrorKind::NoVenue, id, 0});
}

namespace {

// A found string names a light node when the node's frame stands before it:
// kind (0 group, 1 light), 3, 2, number, 1. The kind matters: SoundSwitch
// stores fixture-profile channel records (kind 5) in the same frame.
std::optional<std::uint32_t> node_number(Bytes file, const FoundString& f) {
  const std::size_t m = f.start;
  if (f.text.empty() || m < 20) return std::nullopt;
  const auto kind = read_u32(file, m - 20);
  if (!kind || *kind > 1) return std::nullopt;
  if (!u32_is(file, m - 16, 3) || !u32_is(file, m - 12, 2) || !u32_is(file, m - 4, 1)) return std::nullopt;
  return read_u32(file, m - 8);
}

}  // namespace

std::vector<VenueLights> read_venue_lights(Bytes file) {
  const auto strings = scan_strings(file);
  return read_venue_lights(file, strings, find_venues(file, strings));
}

std::vector<VenueLights> read_venue_lights(Bytes file, const std::vector<FoundString>& strings,
                                           const std::vector<Venue>& venues) {
  std::vector<VenueLights> result;
  result.reserve(venues.size());
  for (const auto& venue : venues) {
    // Leaves out the venue's own name, which starts exactly at venue.start; the search below stops
    // short of the next venue's name.
    const auto first = std::upper_bound(strings.begin(), strings.end(), venue.start,
                                        [](std::size_t at, const FoundString& f) { return at < f.start; });
    const auto last = std::lower_bound(first, strings.end(), venue.end,
                                       [](const FoundString& f, std::size_t at) { return f.start < at; });
    const std::size_t count = static_cast<std::size_t>(last - first);

    std::vector<VenueLight> lights;
    std::uint32_t remaining = 0;
    for (std::size_t j = 0; j < count;) {
      const FoundString& f = first[static_cast<std::ptrdiff_t>(j)];
      const auto number = node_number(file, f);
      if (!number) {
        ++j;
        continue;
      }
      const std::size_t t = f.end;
      // A 1 with another string right behind it marks a node with a count of cells after that
      // second string. A count outside 1 to 1024 is taken as 0, so the nodes after it stand alone.
      if (u32_is(file, t, 1) && j + 1 < count && first[static_cast<std::ptrdiff_t>(j + 1)].start == t + 4) {
        const auto children = read_u32(file, first[static_cast<std::ptrdiff_t>(j + 1)].end);
        const std::uint32_t w = children && *children >= 1 && *children <= 1024 ? *children : 0;
        lights.push_back({f.text, *number, {}});
        // Replaces what was left of an earlier light's count, so a light may end up with fewer
        // cells than it announced.
        remaining = w;
        // Steps over the second string too, so it isn't tested as a node.
        j += 2;
        continue;
      }
      if (const auto cell = read_u32(file, t)) {
        // After a light with a count of 3, the next three plain nodes become its cells and their
        // names are dropped. A fourth becomes a light of its own, with its number used for both
        // the light and its single cell.
        if (!lights.empty() && remaining > 0) {
          lights.back().cells.push_back({*number, *cell});
          --remaining;
        } else {
          lights.push_back({f.text, *number, {{*number, *cell}}});
        }
      }
      ++j;
    }
    result.push_back({venue.name, venue.id, std::move(lights)});
  }
  return result;
}

}  // namespace lumiko::soundswitch
