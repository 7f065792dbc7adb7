/*
 * Writes JSON text to its place on disk, making missing parent folders first, and moves a damaged
 * store aside under a new name. Both functions ask guard_write_path before they touch a path and
 * pass its error on.
 */
#include "lumiko/core/json_store.hpp"

#include <cstdio>
#include <string>
#include <system_error>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/write_guard.hpp"

namespace lumiko::core {

namespace fs = std::filesystem;

std::expected<void, Error> write_json_store(const fs::path& target, std::string_view text, StoreDurability durability) {
  if (auto guarded = guard_write_path(target); !guarded) return guarded;

  const fs::path folder = target.parent_path();
  // A bare file name has no parent folder to make.
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(os_error(ec));
  }
  ReplaceOptions options;
  options.flush = durability == StoreDurability::flushed;
  return write_replacing(target, text, options);
}

std::expected<void, Error> set_aside_damaged(const fs::path& file, std::string_view stem, const WallClock& clock) {
  if (auto guarded = guard_write_path(file); !guarded) return guarded;
  // Stem "state" at Unix second 1700000000 becomes state.broken-1700000000.json. It stays in the
  // same folder, since rename can't cross file systems.
  const fs::path aside =
      file.parent_path() / (std::string(stem) + ".broken-" + std::to_string(unix_seconds(clock())) + ".json");
  if (auto guarded = guard_write_path(aside); !guarded) return guarded;
  if (::rename(file.c_str(), aside.c_str()) != 0) return std::unexpected(last_os_error());
  return {};
}

}  // namespace lumiko::core
