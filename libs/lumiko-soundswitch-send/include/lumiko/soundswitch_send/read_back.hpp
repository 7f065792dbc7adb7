#pragma once

// The proof of a new SoundSwitchVenues.bin before anything is written: read
// it back with the project readers and compare it with what was meant and
// with the old file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch_send/placement.hpp"
#include "lumiko/soundswitch_send/request.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

// `changes` sorted by start; `looks` in request order (one per PlacedLook);
// `aim_positions` one per AimPlacement; `made` the number of new Positions.
// Beyond the written slots, look blocks and Positions, every venue, its
// lights, light tree and slot runs, the Position list, the attribute cues and
// the footer and directory must read as in the old file, moved by the changes
// before them; else Check.
[[nodiscard]] std::expected<void, SendError> check_new_venue_file(
    Bytes old_file, Bytes new_file, const std::vector<PlacedLook>& placed, const std::vector<VenueFileChange>& changes,
    const std::vector<LookToSend>& looks, const std::vector<AimPlacement>& aims,
    const std::vector<PlacedPosition>& aim_positions, std::uint32_t made);

// The Position `id` of the new list is the aim's, for `venue` alone, at
// [start, end), and listed; the list holds `expected_count` records.
[[nodiscard]] std::expected<void, SendError> check_position_read_back(const PositionList& list,
                                                                      std::size_t expected_count, const Guid& venue,
                                                                      const AimToSend& aim, const Guid& id,
                                                                      std::size_t start, std::size_t end);

}  // namespace lumiko::soundswitch
