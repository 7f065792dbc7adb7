#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/venue_file_error.hpp"

namespace lumiko::soundswitch {

struct FoundString {
  std::string text;
  std::size_t start = 0;  // offset of the count
  std::size_t end = 0;    // just past the terminating zero unit
  friend bool operator==(const FoundString&, const FoundString&) = default;
};

// Every string of the file, in increasing start order; a string that reads
// hides any string that would start inside it.
[[nodiscard]] std::vector<FoundString> scan_strings(Bytes file);

struct Venue {
  std::string name;
  Guid id{};
  std::size_t start = 0;  // offset of the name string
  std::size_t end = 0;    // start of the next venue, or the file's length
  friend bool operator==(const Venue&, const Venue&) = default;
};

[[nodiscard]] std::vector<Venue> find_venues(Bytes file, const std::vector<FoundString>& strings);
// The first venue with that id.
[[nodiscard]] const Venue* find_venue(const std::vector<Venue>& venues, const Guid& id);
// The same, or NoVenue with the id.
[[nodiscard]] std::expected<Venue, VenueFileError> require_venue(const std::vector<Venue>& venues, const Guid& id);

struct VenueCell {
  std::uint32_t node = 0;
  std::uint32_t cell = 0;
  friend bool operator==(const VenueCell&, const VenueCell&) = default;
};

struct VenueLight {
  std::string name;
  std::uint32_t node = 0;
  std::vector<VenueCell> cells;
  friend bool operator==(const VenueLight&, const VenueLight&) = default;
};

struct VenueLights {
  std::string name;
  Guid id{};
  std::vector<VenueLight> lights;
  friend bool operator==(const VenueLights&, const VenueLights&) = default;
};

// The lights of every venue, read from the light nodes' framing alone. Never
// fails: bytes that don't match contribute nothing.
[[nodiscard]] std::vector<VenueLights> read_venue_lights(Bytes file);
// The same over the file's strings and venues as scan_strings and
// find_venues gave them, for callers that have them already.
[[nodiscard]] std::vector<VenueLights> read_venue_lights(Bytes file, const std::vector<FoundString>& strings,
                                                         const std::vector<Venue>& venues);

}  // namespace lumiko::soundswitch
