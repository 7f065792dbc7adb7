// Feeds arbitrary bytes to the autoloop index reader; an index file it
// accepts must be written back byte for byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lumiko/soundswitch_send/autoloop_index_writer.hpp"

using namespace lumiko::soundswitch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = parse_autoloop_index(Bytes(data, size));
  if (!parsed) return 0;
  const auto written = encode_index_file(*parsed);
  if (written.size() != size || !std::equal(written.begin(), written.end(), data)) std::abort();
  return 0;
}
