/*
 * Decides whether a slot holds nothing of the user's: flag 1, no movements, five empty lists, and
 * a name that is empty or just its number. Slot 7 is checked against table[6] and the name "7"; a
 * slot without a record or block gives false.
 */
#include "lumiko/soundswitch/untouched_slot.hpp"

#include <algorithm>
#include <string>

namespace lumiko::soundswitch {

bool slot_is_untouched(const StaticLookSlots& slots, std::uint32_t number) {
  const auto record =
      std::find_if(slots.slots.begin(), slots.slots.end(), [&](const SlotRecord& r) { return r.number == number; });
  if (record == slots.slots.end()) return false;
  if (number == 0 || slots.table.size() < number) return false;
  const LookBlock& block = slots.table[number - 1];
  if (block.flag != 1 || !block.movements.empty()) return false;
  if (!record->name.empty() && record->name != std::to_string(number)) return false;
  return record->intensity.empty() && record->strobe.empty() && record->colour.empty() && record->positions.empty() &&
         record->attributes.empty();
}

}  // namespace lumiko::soundswitch
