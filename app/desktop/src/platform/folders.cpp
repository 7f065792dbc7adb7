/*
 * Asks GLib for the user's folders and answers with an absolute path or a message. The data and
 * configuration lookups append the identifier to a base folder, and the Documents and Music
 * lookups go through special. No folder is created or checked for existence here, so callers may
 * get a path that isn't there yet.
 */
#include "platform/folders.hpp"

#include <glib.h>

namespace lumiko::platform {
namespace {

// A relative folder is refused like a missing one, since it would depend on the working folder.
// The result copies the text, which still belongs to GLib.
std::expected<std::filesystem::path, std::string> absolute_or_error(const char* dir, std::string_view what) {
  if (!dir || !*dir || !g_path_is_absolute(dir))
    return std::unexpected("cannot find the " + std::string(what) + " folder");
  return std::filesystem::path(dir);
}

std::expected<std::filesystem::path, std::string> special(GUserDirectory which, std::string_view what) {
  // The user's own folder list may have changed since GLib first read it.
  g_reload_user_special_dirs_cache();
  // Null when the folder isn't configured; absolute_or_error turns that into the message.
  const char* dir = g_get_user_special_dir(which);
  const char* home = g_get_home_dir();
  // xdg-user-dirs points unset folders at the home folder itself: that is no Documents folder.
  if (dir && home && std::string_view(dir) == std::string_view(home)) dir = nullptr;
  return absolute_or_error(dir, what);
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
  auto base = absolute_or_error(g_get_user_data_dir(), "application data");
  if (!base) return base;
  return *base / std::string(identifier);
}

std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier) {
  auto base = absolute_or_error(g_get_user_config_dir(), "application configuration");
  if (!base) return base;
  return *base / std::string(identifier);
}

std::expected<std::filesystem::path, std::string> documents_dir() {
  return special(G_USER_DIRECTORY_DOCUMENTS, "Documents");
}

std::expected<std::filesystem::path, std::string> music_dir() { return special(G_USER_DIRECTORY_MUSIC, "Music"); }

std::optional<std::filesystem::path> save_folder(const std::expected<std::filesystem::path, std::string>& documents,
                                                 const char* home) {
  if (documents) return *documents;
  // The home folder has to pass the same test as the others: null, empty or relative gives
  // nullopt.
  if (home && *home && g_path_is_absolute(home)) return std::filesystem::path(home);
  return std::nullopt;
}

std::optional<std::filesystem::path> save_folder() { return save_folder(documents_dir(), g_get_home_dir()); }

}  // namespace lumiko::platform
