#pragma once
// An answer's body handed to GLib without a copy: the GBytes owns the bytes
// and frees them with itself. Answers can be large (a venues file of up to
// 64 MiB), and they are handed over on the event-loop thread.
#include <glib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/http.hpp"

namespace lumiko::platform {

// `sent` goes with the bytes.
inline GBytes* take_bytes(std::vector<std::uint8_t>&& body, std::shared_ptr<void> sent = nullptr) {
  struct Owned {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<void> sent;
  };
  auto* owned = new Owned{std::move(body), std::move(sent)};
  return g_bytes_new_with_free_func(
      owned->bytes.data(), owned->bytes.size(), [](gpointer p) { delete static_cast<Owned*>(p); }, owned);
}

// Takes an answer's body and each part of its tail out of it as GBytes of their
// own, in order, none of them copied, to be handed to the connection's writer:
// the answer's `keep` is let go here, its `sent` goes with every part. Empty parts are left out (libsoup
// refuses an empty piece of a body). The caller unrefs each.
inline std::vector<GBytes*> take_parts(Response& r) {
  std::vector<GBytes*> parts;
  parts.reserve(1 + r.tail.size());
  if (!r.body.empty()) parts.push_back(take_bytes(std::move(r.body), r.sent));
  for (auto& part : r.tail)
    if (!part.empty()) parts.push_back(take_bytes(std::move(part), r.sent));
  r.tail.clear();
  r.keep.reset();
  r.sent.reset();
  return parts;
}

}  // namespace lumiko::platform
