#pragma once

// Test input only: venues files made up from the layouts the readers know,
// with several venues, both runs of Static Look slots, Positions, attribute
// cues, a footer and a directory, for what the real projects don't show.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumiko/soundswitch/guid.hpp"

namespace lumiko::soundswitch::testing {

struct SyntheticVenuesOptions {
  std::uint32_t venues = 2;       // 1 to 8
  bool first_runs = true;         // slots 1..32 for every other venue, starting with the first
  std::uint32_t positions = 2;    // existing Positions; 0 gives SoundSwitch's empty list
  std::uint32_t cues = 2;         // attribute cues; 0 gives the empty list
  std::uint32_t filled_slot = 0;  // a slot (33..128) of the first venue that holds the DJ's look; 0: none
};

struct SyntheticVenues {
  std::vector<std::uint8_t> bytes;
  std::vector<Guid> venues;               // in file order
  std::vector<Guid> positions;            // ids of the existing Positions
  std::size_t directory_ranges_end = 0;   // the end of the last range the directory names
  std::size_t footer = 0;                 // the footer's offset
};

// Every venue has a light tree of single-cell lights, a light of three cells
// and two moving heads; cells are numbered 1 to 7 in each venue, nodes from 2.
[[nodiscard]] SyntheticVenues synthetic_venues_file(const SyntheticVenuesOptions& options);

// The ids of the synthetic venue and the existing Position number `index`
// (from 0); no id of venue_file_builder.hpp's make_guid takes their form.
[[nodiscard]] Guid synthetic_venue_id(std::uint32_t index);
[[nodiscard]] Guid synthetic_position_id(std::uint32_t index);

}  // namespace lumiko::soundswitch::testing
