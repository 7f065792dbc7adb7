#include "lumiko/core/json_store.hpp"

#include <cstdio>
#include <system_error>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/file_write.hpp"
#include "lumiko/core/write_guard.hpp"

namespace lumiko::core {

namespace fs = std::filesystem;

fs::path store_temporary_path(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension(".json.tmp");
  return temporary;
}

std::expected<void, Error> write_json_store(const fs::path& target, std::string_view text, StoreDurability durability) {
  if (auto guarded = guard_write_path(target); !guarded) return guarded;

  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(os_error(ec));
  }

  const bool flushed = durability == StoreDurability::flushed;
  const fs::path temporary = store_temporary_path(target);
  if (auto written = write_whole_file(temporary, text, flushed); !written) return written;
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(last_os_error());
  if (flushed) return sync_folder(folder.empty() ? fs::path(".") : folder);
  return {};
}

}  // namespace lumiko::core
