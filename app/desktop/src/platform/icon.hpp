#pragma once
// The default window icon: the packaging icons carried inside the program,
// decoded into one RGBA image at the system icon size. Any failure leaves the
// icon absent; windows do without.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumiko::platform {

struct RgbaImage {
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, red, green, blue, alpha; top row first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct IconPng {
  const unsigned char* data;
  std::size_t size;
};

// The packaging icons built into the program, smallest first.
std::span<const IconPng> packaging_icons();

// The icon size the desktop uses for windows, in pixels.
int system_icon_size();

// The size asked for: the system's, or 32 when it reports none.
int asked_icon_size(int system_size);

using PixelsResult = std::expected<std::vector<std::uint8_t>, std::string>;

// Turns colour pixels (4 bytes a pixel: blue, green, red, alpha; top row first)
// into RGBA in place. When no pixel carries alpha, the alpha comes from the mask
// pixels read_mask answers: opaque where a mask pixel's first byte is 0, clear
// elsewhere. Fails only when the mask is needed and can't be read.
PixelsResult finish_icon_pixels(std::vector<std::uint8_t> bgra, const std::function<PixelsResult()>& read_mask);

// Decodes the PNG nearest the asked size (the smallest not smaller, else the
// largest), scales it to size x size and converts it.
std::optional<RgbaImage> make_window_icon(std::span<const IconPng> pngs, int size);

// make_window_icon over the packaging icons at the system icon size.
std::optional<RgbaImage> make_default_window_icon();

}  // namespace lumiko::platform
