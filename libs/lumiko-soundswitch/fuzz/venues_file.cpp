// Feeds arbitrary bytes to every reader of SoundSwitchVenues.bin.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lumiko/soundswitch/attribute_cues.hpp"
#include "lumiko/soundswitch/light_tree.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"
#include "lumiko/soundswitch/venues.hpp"

using namespace lumiko::soundswitch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, size);
  const auto strings = scan_strings(file);
  const auto venues = find_venues(file, strings);
  for (const auto& venue : venues) {
    if (const auto tree = read_light_tree(file, venue)) {
      for (const auto& node : *tree) (void)node.name.size();
    }
    if (const auto slots = read_static_look_slots(file, venue.id)) {
      for (std::uint32_t s = 0; s <= 129; ++s) (void)slot_is_untouched(*slots, s);
    }
  }
  // A venue id taken from the data, so that slot runs are reached without a
  // venue record in front of them.
  if (size >= 16) {
    Guid id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = data[i];
    (void)read_static_look_slots(file, id);
  }
  (void)read_venue_lights(file);
  (void)read_positions(file);
  (void)read_attribute_cues(file);
  std::size_t position = 0;
  while (position < size) {
    if (!read_bank_names(file, position, size)) break;
  }
  return 0;
}
