/*
 * Starts a separate opener program with a URL as its one argument. open_url goes through
 * open_url_with and blocks until the child exits, while open_in_browser returns once the child is
 * started.
 */
#include "platform/browser.hpp"

#include <glib.h>

#include "platform/glib_error.hpp"

namespace lumiko::platform {

std::expected<void, std::string> open_url_with(const std::string& program, std::string_view url) {
  // GLib takes null-terminated, non-const argument strings, and a string_view promises neither,
  // hence the copy.
  std::string target(url);
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), target.data(), nullptr};
  GError* error = nullptr;
  gint wait_status = 0;
  // The opener inherits the standard streams and the environment; its exit
  // status is read and set aside.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN);
  if (!g_spawn_sync(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, nullptr, &wait_status, &error))
    return std::unexpected(take_message(error, "cannot start the browser opener"));
  return {};
}

std::expected<void, std::string> open_url(std::string_view url) { return open_url_with("xdg-open", url); }

std::expected<void, std::string> open_in_browser(std::string_view url) {
  std::string target(url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), target.data(), nullptr};
  GError* error = nullptr;
  // No child id is requested: without the do-not-reap flag GLib collects the ended child itself.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
    return std::unexpected(take_message(error, "cannot start xdg-open"));
  return {};
}

}  // namespace lumiko::platform
