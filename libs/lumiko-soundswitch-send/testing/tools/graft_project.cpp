// graft_project <real project folder> <new folder>
// Copies a real SoundSwitch project (read in place, never written) into a
// new folder with the 2.11 slot table grafted into its venues file and its
// `.ssproj` saying 2.11.0, for tests that send into a project. Test tool only.

#include <cstdio>

#include "lumiko/soundswitch_send_testing/grafted_slots.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <real project folder> <new folder>\n", argv[0]);
    return 2;
  }
  if (const auto done = lumiko::soundswitch::testing::graft_project(argv[1], argv[2]); !done) {
    std::fprintf(stderr, "graft_project: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
