// placement_fuzz_seeds <corpus folder> [SoundSwitch samples folder]
// Writes the seeds of the look placement fuzz target: 8 seed bytes followed by
// a venues file, for the real projects with the grafted slot table (when the
// samples are there; those under 64 KiB, so that one run of the target stays
// well under a second with the sanitizers) and for synthetic files of one to
// four venues.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumiko/soundswitch_send_testing/grafted_slots.hpp"
#include "lumiko/soundswitch_send_testing/synthetic_venues.hpp"

namespace fs = std::filesystem;
using namespace lumiko::soundswitch::testing;

namespace {

bool write_seed(const fs::path& path, unsigned seed, const std::vector<std::uint8_t>& venues) {
  std::vector<std::uint8_t> bytes(8, 0);
  bytes[0] = static_cast<std::uint8_t>(seed);
  bytes.insert(bytes.end(), venues.begin(), venues.end());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <corpus folder> [SoundSwitch samples folder]\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  std::error_code ec;
  fs::create_directories(corpus, ec);
  int written = 0;
  if (argc == 3) {
    for (const char* snapshot : {"c05e3be", "805f6c9"}) {
      std::ifstream in(fs::path(argv[2]) / snapshot / "SoundSwitchVenues.bin", std::ios::binary);
      if (!in) continue;
      const std::vector<std::uint8_t> real{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const auto grafted = graft_slot_table(real);
      if (!grafted || grafted->bytes.size() > (64u << 10)) continue;
      for (unsigned seed = 0; seed < 2; ++seed) {
        written += write_seed(corpus / ("grafted-" + std::string(snapshot) + "-" + std::to_string(seed)), seed,
                              grafted->bytes);
      }
    }
  }
  const SyntheticVenuesOptions shapes[] = {{1, true, 0, 0, 0}, {2, true, 2, 2, 40}, {3, false, 1, 1, 0}, {4, true, 0, 2, 90}};
  unsigned seed = 0;
  for (const auto& shape : shapes) {
    written += write_seed(corpus / ("synthetic-" + std::to_string(seed)), seed, synthetic_venues_file(shape).bytes);
    ++seed;
  }
  std::printf("%d seeds in %s\n", written, corpus.c_str());
  return written > 0 ? 0 : 1;
}
