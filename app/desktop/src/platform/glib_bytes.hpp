#pragma once
// An answer's body handed to GLib without a copy: the GBytes owns the bytes
// and frees them with itself. Answers can be large (a venues file of up to
// 64 MiB), and they are handed over on the event-loop thread.
#include <glib.h>

#include <cstdint>
#include <vector>

namespace lumiko::platform {

inline GBytes* take_bytes(std::vector<std::uint8_t>&& body) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
}

}  // namespace lumiko::platform
