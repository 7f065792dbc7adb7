#pragma once

// What a look and an aim become in SoundSwitchVenues.bin: the Static Look
// slot record, the look block of the slot table and the Position record, byte
// for byte. The request checks have bounded every value; nothing here fails.
// Every list is sorted stably, so equal requests give equal bytes.

#include <cstdint>
#include <optional>
#include <vector>

#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch_send/request.hpp"

namespace lumiko::soundswitch {

// 0xFF000000 | red << 16 | green << 8 | blue.
[[nodiscard]] std::uint32_t colour_word(const Rgb& color);

// The slot record the look becomes, as the slot reader gives it (its number
// and byte range left 0). `position` is the id of the look's aim's Position.
[[nodiscard]] SlotRecord slot_from_look(const LookToSend& look, const std::optional<Guid>& position);
[[nodiscard]] std::vector<std::uint8_t> encode_slot_record(const LookToSend& look, const std::optional<Guid>& position);

// The look block of the look's slot: flag 0, the movements by cell, the fades.
[[nodiscard]] std::vector<std::uint8_t> encode_look_block(const LookToSend& look);

// One Position record with a single venue entry.
[[nodiscard]] std::vector<std::uint8_t> encode_position_record(std::uint32_t index, const Guid& venue,
                                                               const AimToSend& aim, const Guid& id);

// The head entries of a Position record, sorted by node: pan and tilt as
// fractions of 0xFFFFFFFF, from 8-bit or 16-bit steps.
[[nodiscard]] std::vector<PositionHead> encode_head_angles(const std::vector<AimedHead>& heads);

}  // namespace lumiko::soundswitch
