// look_in_slot <project folder> <venue id> <slot>
// Prints what a Static Look slot of a venue holds, as JSON: {"name": "…",
// "positions": [{"cell": c, "position": "…", "named": "…"}], "venuePositions": n}
// with the name of the project's Position each aimed cell takes ("" when the
// project has none by that id) and the number of the project's Positions, for
// end-to-end tests that send a look into a copy of a real project. Test tool only.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

int main(int argc, char** argv) {
  namespace ss = lumiko::soundswitch;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <project folder> <venue id> <slot>\n", argv[0]);
    return 2;
  }
  const auto venue = ss::parse_guid(argv[2]);
  const long slot = std::strtol(argv[3], nullptr, 10);
  if (!venue || slot < 1 || slot > static_cast<long>(ss::static_look_slot_count)) {
    std::fprintf(stderr, "look_in_slot: no venue id %s or slot %s\n", argv[2], argv[3]);
    return 2;
  }
  const auto bytes = ss::testing::slurp(std::filesystem::path(argv[1]) / "SoundSwitchVenues.bin");
  const auto slots = ss::read_static_look_slots(bytes, *venue);
  const auto positions = ss::read_positions(bytes);
  if (!slots || !positions) {
    std::fprintf(stderr, "look_in_slot: the venues file of %s doesn't read\n", argv[1]);
    return 1;
  }
  for (const auto& record : slots->slots) {
    if (record.number != static_cast<std::uint32_t>(slot)) continue;
    nlohmann::json aimed = nlohmann::json::array();
    for (const auto& p : record.positions) {
      std::string named;
      for (const auto& known : positions->records)
        if (known.id == p.position) named = known.name;
      aimed.push_back({{"cell", p.cell}, {"position", ss::guid_text(p.position)}, {"named", named}});
    }
    const nlohmann::json out = {
        {"name", record.name}, {"positions", aimed}, {"venuePositions", positions->records.size()}};
    std::printf("%s\n", out.dump().c_str());
    return 0;
  }
  std::fprintf(stderr, "look_in_slot: the venue has no slot %ld\n", slot);
  return 1;
}
