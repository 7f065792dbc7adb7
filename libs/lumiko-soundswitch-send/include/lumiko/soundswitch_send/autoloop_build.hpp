#pragma once

// The new bytes of one autoloop slot's file for one autoloop of a send: this
// venue's section and the Main track from the request, the other venues'
// sections of the slot's current file kept, written and proved by reading
// them back. Touches no file.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch_send/autoloop_check.hpp"
#include "lumiko/soundswitch_send/request.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

// The venue as an autoloop build sees it: VenueFile NoVenue, the light
// tree's and the lists' own errors, or Check for an id listed twice.
[[nodiscard]] std::expected<VenueView, SendError> read_venue_view(Bytes venues, const Guid& venue);

// A file of sub-version 13 with one empty track per node of the view, every
// track and the Main track carrying the view's Positions.
[[nodiscard]] AutoloopFile blank_autoloop_file(const VenueView& view, std::uint32_t bars);

// `current` is the slot file as the send read it (none when there is none);
// `aim_ids` one Position id per aim of the request, in aim order.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SendError> build_autoloop_file(
    Bytes venues, std::optional<Bytes> current, const AutoloopToSend& request, const std::vector<Guid>& aim_ids);

}  // namespace lumiko::soundswitch
