/*
 * Reorders RGBA pixels into A, R, G, B bytes, giving an empty result when the data's length isn't
 * width times height times four.
 */
#include "platform/tray.hpp"

namespace lumiko::platform {

std::vector<std::uint8_t> argb32_pixels(const RgbaImage& image) {
  std::vector<std::uint8_t> out;
  const std::size_t pixels = std::size_t(image.width) * image.height;
  if (image.rgba.size() != pixels * 4) return out;
  out.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* in = &image.rgba[i * 4];
    std::uint8_t* to = &out[i * 4];
    // 10, 20, 30, 255 becomes 255, 10, 20, 30.
    to[0] = in[3];
    to[1] = in[0];
    to[2] = in[1];
    to[3] = in[2];
  }
  return out;
}

}  // namespace lumiko::platform
