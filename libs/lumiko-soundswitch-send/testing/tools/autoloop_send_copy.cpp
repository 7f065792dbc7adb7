// autoloop_send_copy <project folder>
// Saves the project's SSAutoLoop40.ssfile again as SoundSwitch 2.11 would (the
// same autoloop at sub-version 13, through the program's autoloop writer) and
// prints the first venue's id and its first cell as JSON
// {"venue": "…", "node": n, "cell": c}, for end-to-end tests that send an
// autoloop into a copy of a real project. Test tool only: run it on copies.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

int main(int argc, char** argv) {
  namespace ss = lumiko::soundswitch;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <project folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path project = argv[1];
  const auto slot = project / "SSAutoLoop40.ssfile";
  const auto resaved = ss::testing::resaved_as_13(ss::testing::slurp(slot));
  if (resaved.empty()) {
    std::fprintf(stderr, "autoloop_send_copy: %s doesn't read as an autoloop file\n", slot.c_str());
    return 1;
  }
  std::ofstream out(slot, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(resaved.data()), static_cast<std::streamsize>(resaved.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "autoloop_send_copy: can't write %s\n", slot.c_str());
    return 1;
  }
  const auto venues = ss::read_venue_lights(ss::testing::slurp(project / "SoundSwitchVenues.bin"));
  for (const auto& venue : venues) {
    for (const auto& light : venue.lights) {
      for (const auto& cell : light.cells) {
        std::printf("{\"venue\": \"%s\", \"node\": %u, \"cell\": %u}\n", ss::guid_text(venue.id).c_str(),
                    static_cast<unsigned>(cell.node), static_cast<unsigned>(cell.cell));
        return 0;
      }
    }
  }
  std::fprintf(stderr, "autoloop_send_copy: no venue with a light in %s\n", project.c_str());
  return 1;
}
