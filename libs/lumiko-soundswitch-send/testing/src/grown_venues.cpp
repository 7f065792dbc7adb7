/*
 * Supplies venues files of a chosen size for benchmarks: one function picks a base file, a real
 * sample if it can be read and grafted and a synthetic one otherwise, and the other pads a file
 * with filler records just before its footer.
 */
#include "lumiko/soundswitch_send_testing/grown_venues.hpp"

#include <fstream>
#include <iterator>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/utf16_string.hpp"
#include "lumiko/soundswitch_send_testing/grafted_slots.hpp"
#include "lumiko/soundswitch_send_testing/synthetic_venues.hpp"

namespace lumiko::soundswitch::testing {

std::vector<std::uint8_t> benchmark_venues_file(const std::filesystem::path& samples, std::string& origin) {
  std::ifstream in(samples / "805f6c9" / "SoundSwitchVenues.bin", std::ios::binary);
  if (in) {
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (auto grafted = graft_slot_table(bytes)) {
      origin = "the real project 805f6c9 with the grafted slot table";
      return std::move(grafted->bytes);
    }
  }
  origin = "a synthetic venues file (the sample projects are not at hand)";
  // One venue with its first run, no Positions, two attribute cues and no filled slot.
  return synthetic_venues_file({1, true, 0, 2, 0}).bytes;
}

std::vector<std::uint8_t> grow_venues_file(const std::vector<std::uint8_t>& file, std::size_t size) {
  const std::uint32_t footer = *read_u32(file, 8);
  std::vector<std::uint8_t> filler;
  // The test also keeps the unsigned subtraction from wrapping when the wanted size is below the
  // file's.
  if (size > file.size() + 64) filler.reserve(size - file.size());
  // A record takes at most 80 bytes, so a grown file ends between 64 bytes under the wanted size
  // and 15 over it.
  for (std::uint32_t n = 1000; filler.size() + file.size() + 64 < size; ++n) {
    for (const std::uint32_t v : {5u, 3u, 2u, n, 1u}) append_u32(filler, v);
    write_utf16_string(filler, "Channel " + std::to_string(n % 512) + " Dimmer fine");
    append_u32(filler, n % 512);
    append_u32(filler, 0xFFA64AED);
  }
  std::vector<std::uint8_t> out;
  out.reserve(file.size() + filler.size());
  // Filler directly before the footer leaves every earlier offset as it was, so only the header's
  // two fields need moving.
  out.insert(out.end(), file.begin(), file.begin() + footer);
  out.insert(out.end(), filler.begin(), filler.end());
  out.insert(out.end(), file.begin() + footer, file.end());
  const auto moved = static_cast<std::uint32_t>(filler.size());
  for (const std::size_t at : {std::size_t{8}, std::size_t{12}}) {
    const std::uint32_t v = *read_u32(out, at) + moved;
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  return out;
}

}  // namespace lumiko::soundswitch::testing
