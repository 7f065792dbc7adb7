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
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"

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

}  // namespace lumiko::soundswitch::testing
