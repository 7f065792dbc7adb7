#pragma once

// Between the placement and its read-back: what the placement has read of the
// old file already, so that a 64 MiB file is not scanned for it again.

#include <expected>
#include <vector>

#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/read_back.hpp"

namespace lumiko::soundswitch::detail {

// Reads of the old file's bytes as the readers gave them; null when not read.
struct OldFileReads {
  const std::vector<Venue>* venues = nullptr;
  const std::vector<VenueLights>* lights = nullptr;  // with `venues`
  const PositionList* positions = nullptr;
};

[[nodiscard]] std::expected<void, SendError> check_new_venue_file(
    Bytes old_file, Bytes new_file, const std::vector<PlacedLook>& placed, const std::vector<VenueFileChange>& changes,
    const std::vector<LookToSend>& looks, const std::vector<AimPlacement>& aims,
    const std::vector<PlacedPosition>& aim_positions, std::uint32_t made, const OldFileReads& known);

}  // namespace lumiko::soundswitch::detail
