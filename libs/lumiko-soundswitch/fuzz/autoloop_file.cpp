// Feeds arbitrary bytes to the autoloop file reader and the slot analysis; a
// file the reader accepts must be written back byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "../tests/autoloop_file_writer.hpp"
#include "lumiko/soundswitch/autoloop_analysis.hpp"

using namespace lumiko::soundswitch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, size);
  const auto parsed = parse_autoloop_file(file);
  if (!parsed) return 0;
  const auto written = testing::write_autoloop(*parsed);
  if (written.size() != size || !std::equal(written.begin(), written.end(), data)) std::abort();
  static const FactoryCatalogue catalogue = build_factory_catalogue({});
  const std::string name = "Dynamic Autoloop 1";
  const auto analysed = read_project_autoloops(1, file, SlotIndexEntry{name, parsed->bars}, catalogue);
  if (!analysed || analysed->fingerprint.size() != 64) std::abort();
  return 0;
}
