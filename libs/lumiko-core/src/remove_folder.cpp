/*
 * Deletes a folder tree, asking the write guard about the folder and the entries below it first,
 * so that a refusal comes before anything is removed.
 */
#include "lumiko/core/remove_folder.hpp"

#include <cerrno>
#include <system_error>

#include "lumiko/core/write_guard.hpp"

namespace lumiko::core {

namespace fs = std::filesystem;

std::expected<void, Error> check_removable(const fs::path& folder) {
  if (auto guarded = guard_write_path(folder); !guarded) return guarded;
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  // symlink_status does not follow links, so a link, like a plain file, has no entries to check.
  if (ec || !fs::is_directory(status)) return {};
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (auto guarded = guard_write_path(it->path()); !guarded) return guarded;
  }
  if (ec) return std::unexpected(os_error(ec));
  return {};
}

std::expected<void, Error> remove_folder(const fs::path& folder) {
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (ec) return std::unexpected(os_error(ec));
  // remove_all counts a missing path as success, so absence is reported here.
  if (!fs::exists(status)) return std::unexpected(os_error(ENOENT));
  if (auto removable = check_removable(folder); !removable) return removable;
  fs::remove_all(folder, ec);
  if (ec) return std::unexpected(os_error(ec));
  return {};
}

}  // namespace lumiko::core
