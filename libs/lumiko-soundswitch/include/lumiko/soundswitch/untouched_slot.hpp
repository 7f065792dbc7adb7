#pragma once

#include <cstdint>

#include "lumiko/soundswitch/static_look_slots.hpp"

namespace lumiko::soundswitch {

// Whether slot `number` is as SoundSwitch leaves a slot nobody has filled:
// named after its number (or, as SoundSwitch saves it, with an empty name),
// five empty lists, and a look block with flag 1 and no movements.
[[nodiscard]] bool slot_is_untouched(const StaticLookSlots& slots, std::uint32_t number);

}  // namespace lumiko::soundswitch
