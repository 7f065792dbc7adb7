#include "platform/browser.hpp"

#include <glib.h>

namespace lumiko::platform {

std::expected<void, std::string> open_in_browser(std::string_view url) {
  std::string target(url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), target.data(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "cannot start xdg-open";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace lumiko::platform
