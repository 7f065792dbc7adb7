// Strings and the container header: a string that reads must be written back
// to exactly the bytes it was read from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/container.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/utf16_string.hpp"

using namespace lumiko::soundswitch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, size);
  // Tries up to eight starting offsets, odd ones included; empty input tries none.
  for (std::size_t offset = 0; offset < size && offset < 8; ++offset) {
    const auto read = read_utf16_string(bytes, offset);
    if (!read) continue;
    std::vector<std::uint8_t> written;
    write_utf16_string(written, read->text);
    // The end counts from the start of the data: offset 3 and end 13 mean 10 bytes. Comparing
    // sizes first keeps memcmp within what was read.
    if (written.size() != read->end - offset || std::memcmp(written.data(), data + offset, written.size()) != 0) {
      std::abort();
    }
  }
  // These results are dropped; the calls only have to return on any input.
  SequentialReader reader(bytes);
  (void)reader.string("a fuzzed name");
  (void)check_container_header(bytes);
  (void)read_file_version(bytes, {2, 3});

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto id = parse_guid(text)) {
    // Compares ids, not texts, so an accepted spelling that differs from guid_text's still passes.
    if (parse_guid(guid_text(*id)) != id) std::abort();
  }
  return 0;
}
