// graft_project <real project folder> <new folder> [MiB]
// Copies a real SoundSwitch project (read in place, never written) into a
// new folder with the 2.11 slot table grafted into its venues file and its
// `.ssproj` saying 2.11.0, for tests that send into a project. With MiB, the
// venues file is grown to about that size, so that a send takes a while.
// Prints the first venue's id and a cell of it as JSON. Test tool only.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "lumiko/soundswitch_send_testing/grafted_slots.hpp"
#include "lumiko/soundswitch_send_testing/grown_venues.hpp"
#include "lumiko/soundswitch_send_testing/project_copy.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

int main(int argc, char** argv) {
  namespace t = lumiko::soundswitch::testing;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <real project folder> <new folder> [MiB]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path to = argv[2];
  if (const auto done = t::graft_project(argv[1], to); !done) {
    std::fprintf(stderr, "graft_project: %s\n", done.error().c_str());
    return 1;
  }
  if (argc == 4) {
    const std::size_t size = std::strtoull(argv[3], nullptr, 10) << 20;
    const auto venues = to / "SoundSwitchVenues.bin";
    const auto grown = t::grow_venues_file(t::slurp(venues), size);
    std::ofstream(venues, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(grown.data()), static_cast<std::streamsize>(grown.size()));
  }
  const auto found = t::first_venue_cells(to);
  if (!found || found->cells.empty()) {
    std::fprintf(stderr, "graft_project: %s\n", found ? "no cell" : found.error().c_str());
    return 1;
  }
  std::printf("{\"venue\": \"%s\", \"cell\": %u}\n", lumiko::soundswitch::guid_text(found->venue).c_str(),
              static_cast<unsigned>(found->cells.front().cell));
  return 0;
}
