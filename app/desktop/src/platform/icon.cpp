/*
 * Makes a square RGBA window icon from a set of PNGs using gdk-pixbuf. make_window_icon decodes
 * the candidates, keeps the best fit, scales it and lays it out as blue, green, red, alpha;
 * finish_icon_pixels then settles the alpha and swaps the colour order. Failures come back as an
 * empty optional, and a PNG that can't be decoded is merely passed over.
 */
#include "platform/icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

namespace lumiko::platform {

int asked_icon_size(int system_size) { return system_size > 0 ? system_size : 32; }

int system_icon_size() {
  // The size of dialog icons: a static table, usable before the display opens.
  gint width = 0, height = 0;
  // The 0 given on failure is what asked_icon_size turns into 32.
  if (!gtk_icon_size_lookup(GTK_ICON_SIZE_DIALOG, &width, &height)) return 0;
  return std::min(width, height);
}

PixelsResult finish_icon_pixels(std::vector<std::uint8_t> bgra, const std::function<PixelsResult()>& read_mask) {
  const std::size_t pixels = bgra.size() / 4;
  bool has_alpha = false;
  // One pixel with non-zero alpha is enough to trust the picture's own alpha, and the mask is then
  // never read.
  for (std::size_t i = 0; i < pixels && !has_alpha; ++i) has_alpha = bgra[i * 4 + 3] != 0;
  if (!has_alpha) {
    auto mask = read_mask();
    if (!mask) return std::unexpected(mask.error());
    // A mask shorter than the picture is read only as far as it goes; the pixels beyond it keep
    // alpha 0.
    const std::size_t n = std::min(pixels, mask->size() / 4);
    for (std::size_t i = 0; i < n; ++i) bgra[i * 4 + 3] = (*mask)[i * 4] == 0 ? 255 : 0;
  }
  for (std::size_t i = 0; i < pixels; ++i) std::swap(bgra[i * 4], bgra[i * 4 + 2]);
  return bgra;
}

namespace {

struct PixbufDeleter {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

Pixbuf decode_png(const IconPng& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool ok =
      gdk_pixbuf_loader_write(loader, png.data, png.size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf, so a reference of our own is needed for it to outlive the loader.
  if (pixbuf) g_object_ref(pixbuf);
  // A loader must be closed before its last reference goes, also when writing to it failed.
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return Pixbuf(pixbuf);
}

}  // namespace

std::optional<RgbaImage> make_window_icon(std::span<const IconPng> pngs, int size) {
  // The upper bound keeps the pixel buffer at 64 MiB or less (4096 x 4096 x 4 bytes).
  if (pngs.empty() || size <= 0 || size > 4096) return std::nullopt;
  // Decode each candidate's header cheaply by decoding it; the icons are tiny.
  Pixbuf best;
  for (const IconPng& png : pngs) {
    Pixbuf p = decode_png(png);
    if (!p) continue;
    const int side = std::min(gdk_pixbuf_get_width(p.get()), gdk_pixbuf_get_height(p.get()));
    if (!best) {
      best = std::move(p);
      continue;
    }
    const int best_side = std::min(gdk_pixbuf_get_width(best.get()), gdk_pixbuf_get_height(best.get()));
    // Below the asked size, larger wins; once at or above it, only a smaller one that still
    // reaches it does. For 48, sides of 32, 128 and 64 pick 32, then 128, then 64.
    const bool better = best_side < size ? side > best_side : (side >= size && side < best_side);
    if (better) best = std::move(p);
  }
  if (!best) return std::nullopt;
  Pixbuf scaled(gdk_pixbuf_scale_simple(best.get(), size, size, GDK_INTERP_HYPER));
  if (!scaled || gdk_pixbuf_get_bits_per_sample(scaled.get()) != 8) return std::nullopt;

  // Colour pixels as blue, green, red, alpha; a picture without alpha is fully
  // covered by its mask.
  const int channels = gdk_pixbuf_get_n_channels(scaled.get());
  const bool alpha = gdk_pixbuf_get_has_alpha(scaled.get());
  if (channels < 3) return std::nullopt;
  const int stride = gdk_pixbuf_get_rowstride(scaled.get());
  const guchar* src = gdk_pixbuf_read_pixels(scaled.get());
  const auto side = static_cast<std::size_t>(size);
  std::vector<std::uint8_t> bgra(side * side * 4);
  for (std::size_t y = 0; y < side; ++y) {
    // Rows may end in padding, so each start comes from the stride and not from width times
    // channels.
    const guchar* row = src + y * static_cast<std::size_t>(stride);
    for (std::size_t x = 0; x < side; ++x) {
      const guchar* px = row + x * static_cast<std::size_t>(channels);
      std::uint8_t* out = &bgra[(y * side + x) * 4];
      out[0] = px[2];
      out[1] = px[1];
      out[2] = px[0];
      // Zero everywhere makes finish_icon_pixels ask for the mask, and the all-zero mask below
      // then turns each pixel opaque.
      out[3] = alpha ? px[3] : 0;
    }
  }
  auto rgba = finish_icon_pixels(std::move(bgra),
                                 [&]() -> PixelsResult { return std::vector<std::uint8_t>(side * side * 4, 0); });
  if (!rgba) return std::nullopt;
  return RgbaImage{std::move(*rgba), static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size)};
}

std::optional<RgbaImage> make_default_window_icon() {
  return make_window_icon(packaging_icons(), asked_icon_size(system_icon_size()));
}

}  // namespace lumiko::platform
