#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/venue_file_error.hpp"

namespace lumiko::soundswitch {

struct PositionHead {
  std::uint32_t node = 0;
  std::uint32_t pan = 0;   // fraction of 0xFFFFFFFF
  std::uint32_t tilt = 0;  // fraction of 0xFFFFFFFF
  friend bool operator==(const PositionHead&, const PositionHead&) = default;
};

struct PositionVenue {
  Guid venue{};
  std::vector<PositionHead> heads;
  friend bool operator==(const PositionVenue&, const PositionVenue&) = default;
};

struct PositionRecord {
  std::uint32_t index = 0;
  std::vector<PositionVenue> venues;
  std::string name;
  std::uint32_t colour = 0;
  Guid id{};
  std::size_t start = 0;
  std::size_t end = 0;
};

// The project's Positions. A list without records (as SoundSwitch saves it)
// has no records and an empty order; `start` and `terminator` then both name
// the terminator, where new records go.
struct PositionList {
  std::vector<PositionRecord> records;
  std::vector<std::uint32_t> order;
  std::size_t start = 0;
  std::size_t terminator = 0;
  std::size_t end = 0;
};

[[nodiscard]] std::expected<PositionList, VenueFileError> read_positions(Bytes file);

}  // namespace lumiko::soundswitch
