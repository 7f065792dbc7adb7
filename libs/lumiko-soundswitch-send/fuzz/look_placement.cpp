// Bytes to a venues file and sends into it: the first 8 bytes seed the
// random sends, the rest is the venues file. Two sends are derived from the
// file as it reads (the second into the first one's result); a placement that
// succeeds must read back as its request says, by the checker of the tests.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "lumiko/soundswitch_send/placement.hpp"
#include "lumiko/soundswitch_send_testing/send_model.hpp"

using namespace lumiko::soundswitch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t seed = 0;
  std::memcpy(&seed, data, sizeof seed);
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> file(data + 8, data + size);
  testing::SendHistory history;
  for (int step = 0; step < 2; ++step) {
    const auto send = testing::random_send(file, history, rng, true);
    const auto placed = place_looks_in_venue_file(file, send.looks, send.aims);
    if (!placed) return 0;
    if (const auto checked = testing::verify_placement(file, send.looks, send.aims, *placed); !checked) {
      std::fprintf(stderr, "a placement that succeeded doesn't read back as meant: %s\n", checked.error().c_str());
      std::abort();
    }
    testing::remember_send(history, send);
    file = placed->venueFile;
  }
  return 0;
}
