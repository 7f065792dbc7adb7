// graft_project <real project folder> <new folder> [MiB | positions]
// Copies a real SoundSwitch project (read in place, never written) into a
// new folder with the 2.11 slot table grafted into its venues file and its
// `.ssproj` saying 2.11.0, for tests that send into a project. With MiB, the
// venues file is grown to about that size, so that a send takes a while.
// With `positions`, for pages that aim heads: the laser profile of the real
// projects ("1000mW double pattern") gets pan and tilt on its first two
// channels (give_pan_and_tilt), so its four lights are moving heads, and the
// first venue gets nine Positions (add_positions) that hold pan and tilt for
// every light of it.
// Prints the first venue's id and a cell of it as JSON, with `positions` also
// the ids of the nine Positions by name. Test tool only.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lumiko/soundswitch_send_testing/grafted_slots.hpp"
#include "lumiko/soundswitch_send_testing/grown_venues.hpp"
#include "lumiko/soundswitch_send_testing/project_copy.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

int main(int argc, char** argv) {
  namespace t = lumiko::soundswitch::testing;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <real project folder> <new folder> [MiB | positions]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path to = argv[2];
  if (const auto done = t::graft_project(argv[1], to); !done) {
    std::fprintf(stderr, "graft_project: %s\n", done.error().c_str());
    return 1;
  }
  const bool positions = argc == 4 && std::string(argv[3]) == "positions";
  const auto write = [](const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  if (argc == 4 && !positions) {
    const std::size_t size = std::strtoull(argv[3], nullptr, 10) << 20;
    const auto venues = to / "SoundSwitchVenues.bin";
    write(venues, t::grow_venues_file(t::slurp(venues), size));
  }
  const auto found = t::first_venue_cells(to);
  if (!found || found->cells.empty()) {
    std::fprintf(stderr, "graft_project: %s\n", found ? "no cell" : found.error().c_str());
    return 1;
  }
  const std::vector<std::string> names = {"Booth",        "Crowd Left",  "Crowd Right", "Dance Floor", "Entrance",
                                          "Mirror Ball",  "Stage Center", "Stage Left", "Stage Right"};
  if (positions) {
    const auto venues = to / "SoundSwitchVenues.bin";
    auto bytes = t::slurp(venues);
    const auto heads = t::give_pan_and_tilt(bytes, "1000mW double pattern", 82, 83);
    const auto added = heads ? t::add_positions(bytes, found->venue, found->cells, names)
                             : std::expected<std::vector<std::uint8_t>, std::string>(std::unexpected(heads.error()));
    if (!added) {
      std::fprintf(stderr, "graft_project: %s\n", added.error().c_str());
      return 1;
    }
    write(venues, *added);
  }
  std::printf("{\"venue\": \"%s\", \"cell\": %u", lumiko::soundswitch::guid_text(found->venue).c_str(),
              static_cast<unsigned>(found->cells.front().cell));
  if (positions) {
    std::printf(", \"positions\": {");
    for (std::uint32_t k = 0; k < names.size(); ++k)
      std::printf("%s\"%s\": \"%s\"", k ? ", " : "", names[k].c_str(),
                  lumiko::soundswitch::guid_text(t::added_position_id(k)).c_str());
    std::printf("}");
  }
  std::printf("}\n");
  return 0;
}
