#pragma once

// Test input only. The real SoundSwitch projects at hand (2.10.2) keep one
// run of 32 Static Look slots per venue; SoundSwitch 2.11 adds a second run
// (slots 33 to 128) followed by the slot table of 128 look blocks. These
// helpers graft that second run, every slot untouched (named after its number,
// empty lists, look blocks with flag 1), right after each venue's own 32-slot
// run, and move the header's footer and directory offsets by its length:
// the slot table is synthetic, everything around it is SoundSwitch's.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/venues.hpp"

namespace lumiko::soundswitch::testing {

// The second run of a venue: its id, u32 2, slots 33..128 and the table.
[[nodiscard]] std::vector<std::uint8_t> untouched_second_run(const Guid& venue);

struct GraftedRun {
  Guid venue{};
  std::size_t at = 0;      // where the run was inserted, in the grafted file
  std::size_t length = 0;  // its length
};

struct GraftedVenues {
  std::vector<std::uint8_t> bytes;
  std::vector<GraftedRun> runs;  // in file order
};

// Grafts a second run after the first run of every venue that has one and no
// second run. Fails with a reason when no venue has a first run or the
// header's offsets can't move.
[[nodiscard]] std::expected<GraftedVenues, std::string> graft_slot_table(Bytes venues);

// Copies a project folder's files into `to` (made when missing), with the
// grafted SoundSwitchVenues.bin and a `.ssproj` that keeps the project's id
// and says SoundSwitch 2.11.0, so that the program accepts the copy.
[[nodiscard]] std::expected<void, std::string> graft_project(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

// Fills the empty Positions list of a venues file with one Position per name,
// in that order, each holding pan and tilt for the nodes of `heads` in
// `venue` (Position k of n at pan (k + 1) / (n + 1), tilt 1 − pan), and moves
// the header's footer and directory offsets by the added length, as a send
// that makes Positions does. For pages that need a real project with
// Positions; fails with a reason when the file has Positions already.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> add_positions(
    Bytes venues, const Guid& venue, const std::vector<VenueCell>& heads, const std::vector<std::string>& names);

// The real projects have no moving head. Makes the SoundSwitch profile named
// `profile` one: in the stretch from its name to the first light named after
// it, the first attribute record of id `pan_of` becomes pan (3) and the first
// of id `tilt_of` tilt (4); nothing moves. Fails when either isn't there.
[[nodiscard]] std::expected<void, std::string> give_pan_and_tilt(std::vector<std::uint8_t>& venues,
                                                                 std::string_view profile, std::uint32_t pan_of,
                                                                 std::uint32_t tilt_of);

// The id add_positions gives Position `index` (from 0).
[[nodiscard]] Guid added_position_id(std::uint32_t index);

}  // namespace lumiko::soundswitch::testing
