// libFuzzer target: the GDTF archive reader over any bytes. Every input gives
// a description or a GdtfFileError; nothing crashes, leaks or reads out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumiko/core/gdtf_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto out = lumiko::core::read_gdtf_description_bytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!out) (void)lumiko::core::gdtf_error_message(out.error());
  return 0;
}
