// Feeds arbitrary bytes to the autoloop file reader and the slot analysis; a
// file the reader accepts must be written back byte for byte by the send
// engine's writer, with its movement blocks' offsets where the bytes hold them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "lumiko/soundswitch_send/autoloop_writer.hpp"

using namespace lumiko::soundswitch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, size);
  const auto parsed = parse_autoloop_file(file);
  if (!parsed) return 0;
  const auto written = encode_autoloop_file(*parsed);
  if (!written) std::abort();
  const auto& bytes = written->bytes;
  if (bytes.size() != size || !std::equal(bytes.begin(), bytes.end(), data)) std::abort();
  for (std::size_t n = 0; n < written->movement_offsets.size(); ++n) {
    const auto number = read_u32(file, written->movement_offsets[n]);
    if (!number || *number != (0x80000000u | static_cast<std::uint32_t>(n + 1))) std::abort();
  }
  if (written->section_ranges.size() != parsed->sections.size() || written->main_end > size) std::abort();
  static const FactoryCatalogue catalogue = build_factory_catalogue({});
  const std::string name = "Dynamic Autoloop 1";
  const auto analysed = read_project_autoloops(1, file, SlotIndexEntry{name, parsed->bars}, catalogue);
  if (!analysed || analysed->fingerprint.size() != 64) std::abort();
  return 0;
}
