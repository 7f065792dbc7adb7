#include "lumiko/core/show_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "lumiko/core/remove_folder.hpp"
#include "lumiko/core/show_names.hpp"
#include "lumiko/core/write_guard.hpp"

namespace lumiko::core {

namespace fs = std::filesystem;

std::expected<void, Error> activate_show(ShowsStore& store, std::string_view id) {
  if (!find_show(store, id)) return std::unexpected(no_show_error(id));
  ShowsIndex index = store.index;
  index.active = std::string(id);
  return save_shows_index(store, std::move(index));
}

std::expected<ShowInfo, Error> create_show(ShowsStore& store, std::string_view name,
                                           const std::optional<nlohmann::json>& stage) {
  auto trimmed = check_show_name(name);
  if (!trimmed) return std::unexpected(trimmed.error());
  ShowInfo info{show_id_from_name(store, *trimmed), std::move(*trimmed)};

  std::error_code ec;
  fs::create_directories(show_folder(store, info.id), ec);
  if (ec) return std::unexpected(os_error(ec));
  if (auto saved = add_show_to_index(store, info); !saved) return std::unexpected(saved.error());
  if (stage) {
    if (auto saved = save_show_file(store, info.id, *stage); !saved) return std::unexpected(saved.error());
  }
  return info;
}

std::expected<ShowInfo, Error> duplicate_show(ShowsStore& store, std::string_view id, std::string_view name) {
  return duplicate_show_files(store, id, name);
}

std::expected<void, Error> rename_show(ShowsStore& store, std::string_view id, std::string_view name) {
  if (!find_show(store, id)) return std::unexpected(no_show_error(id));
  auto trimmed = check_show_name(name);
  if (!trimmed) return std::unexpected(trimmed.error());
  ShowsIndex index = store.index;
  for (ShowInfo& show : index.shows) {
    if (show.id == id) show.name = *trimmed;
  }
  return save_shows_index(store, std::move(index));
}

std::expected<void, Error> delete_show(ShowsStore& store, std::string_view id, bool delete_recordings) {
  if (!find_show(store, id)) return std::unexpected(no_show_error(id));
  const bool another = std::ranges::any_of(store.index.shows, [&](const ShowInfo& show) { return show.id != id; });
  if (!another) return std::unexpected(make_error("This is the only show; make another before deleting it."));

  // A folder that holds something the write guard protects is refused before
  // anything changes.
  if (auto removable = check_removable(show_folder(store, id)); !removable) return removable;
  const fs::path recordings = show_recordings_folder(store, id);
  if (delete_recordings) {
    if (auto removable = check_removable(recordings); !removable) return removable;
  }

  ShowsIndex index = store.index;
  std::erase_if(index.shows, [&](const ShowInfo& show) { return show.id == id; });
  if (index.active == id) index.active = index.shows.front().id;
  // Copied before the save: `id` may refer to the entry that the save replaces.
  const std::string removed(id);
  if (auto saved = save_shows_index(store, std::move(index)); !saved) return saved;

  if (auto gone = remove_folder(show_folder(store, removed)); !gone) return gone;
  if (delete_recordings) {
    std::error_code ec;
    if (fs::exists(recordings, ec)) {
      if (auto gone = remove_folder(recordings); !gone) return gone;
    }
  }
  return {};
}

std::expected<std::size_t, Error> count_show_recordings(
    const ShowsStore& store, std::string_view id, const std::function<std::size_t(const fs::path& folder)>& count_in) {
  if (!find_show(store, id)) return std::unexpected(no_show_error(id));
  return count_in(show_recordings_folder(store, id));
}

}  // namespace lumiko::core
