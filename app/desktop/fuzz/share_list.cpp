// libFuzzer target: the GDTF Share list readers on any text, as the proxy's
// answer and as list.json. Neither may crash; a list.json that reads must
// write back to a text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "gdtfshare/share_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lumiko::read_share_list_answer(std::span<const std::uint8_t>(data, size));
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto cache = lumiko::parse_list_cache(text)) {
    auto again = lumiko::parse_list_cache(lumiko::list_cache_text(*cache));
    if (!again || !(*again == *cache)) std::abort();
  }
  return 0;
}
