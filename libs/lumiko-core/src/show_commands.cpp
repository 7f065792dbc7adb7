/*
 * Switches, adds, renames and deletes shows, keeping the saved index and the folders in step. An
 * index change is made on a copy and goes through save_shows_index, which takes it into the store
 * only once the file is written, so a failed write leaves the store's index as it was. Deleting
 * runs as plan, check, unlist and remove, in that order, joined by one ShowRemoval; the check and
 * the removal work from it alone, without the store.
 */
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
  // With no source and no stage, only the folder is made and listed, without a show.json.
  return make_new_show(store, name, std::nullopt, stage);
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
    // The id stays, since it names the show's folders: "intro" renamed to "Finale" still lives in
    // intro.
    if (show.id == id) show.name = *trimmed;
  }
  return save_shows_index(store, std::move(index));
}

std::expected<ShowRemoval, Error> plan_show_removal(const ShowsStore& store, std::string_view id,
                                                    bool delete_recordings) {
  if (!find_show(store, id)) return std::unexpected(no_show_error(id));
  // Compares ids instead of counting entries, because unlist_show erases every entry with this id.
  const bool another = std::ranges::any_of(store.index.shows, [&](const ShowInfo& show) { return show.id != id; });
  if (!another) return std::unexpected(make_error("This is the only show; make another before deleting it."));
  ShowRemoval removal{std::string(id), show_folder(store, id), std::nullopt};
  if (delete_recordings) removal.recordings = show_recordings_folder(store, id);
  return removal;
}

std::expected<void, Error> check_show_removal(const ShowRemoval& removal) {
  // A folder that holds something the write guard protects is refused before
  // anything changes.
  if (auto removable = check_removable(removal.folder); !removable) return removable;
  if (removal.recordings) {
    if (auto removable = check_removable(*removal.recordings); !removable) return removable;
  }
  return {};
}

namespace {

// Moves a folder to a hidden name beside it; where it can't be moved it stays
// and is removed where it is.
void move_aside(fs::path& folder) {
  std::error_code ec;
  // The link itself is looked at, so a dangling one is moved too.
  if (!fs::exists(fs::symlink_status(folder, ec))) return;
  for (int n = 0; n < 100; ++n) {
    // For "intro" this tries ".intro.removing-0", then "-1" and so on while the names are taken.
    fs::path aside = folder.parent_path() / ("." + folder.filename().string() + ".removing-" + std::to_string(n));
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    fs::rename(folder, aside, ec);
    // The caller's path follows the move, so remove_show_folders deletes the folder under its new
    // name.
    if (!ec) folder = std::move(aside);
    return;
  }
}

}  // namespace

std::expected<void, Error> unlist_show(ShowsStore& store, ShowRemoval& removal) {
  // The store may have changed while the folders were checked.
  auto planned = plan_show_removal(store, removal.id, removal.recordings.has_value());
  if (!planned) return std::unexpected(planned.error());
  ShowsIndex index = store.index;
  std::erase_if(index.shows, [&](const ShowInfo& show) { return show.id == removal.id; });
  // front() exists because the plan above found a show with another id.
  if (index.active == removal.id) index.active = index.shows.front().id;
  // Saved before any folder moves: if the write fails, the show is still listed with its folders
  // in place.
  if (auto saved = save_shows_index(store, std::move(index)); !saved) return saved;
  move_aside(removal.folder);
  if (removal.recordings) move_aside(*removal.recordings);
  return {};
}

std::expected<void, Error> remove_show_folders(const ShowRemoval& removal) {
  if (auto gone = remove_folder(removal.folder); !gone) return gone;
  if (removal.recordings) {
    std::error_code ec;
    // A show without a recordings folder still counts as removed.
    if (fs::exists(*removal.recordings, ec)) {
      if (auto gone = remove_folder(*removal.recordings); !gone) return gone;
    }
  }
  return {};
}

std::expected<void, Error> delete_show(ShowsStore& store, std::string_view id, bool delete_recordings) {
  auto removal = plan_show_removal(store, id, delete_recordings);
  if (!removal) return std::unexpected(removal.error());
  if (auto checked = check_show_removal(*removal); !checked) return checked;
  if (auto unlisted = unlist_show(store, *removal); !unlisted) return unlisted;
  // An error here comes after the show has left the index, so it stays unlisted.
  return remove_show_folders(*removal);
}

std::expected<std::size_t, Error> count_show_recordings(
    const ShowsStore& store, std::string_view id, const std::function<std::size_t(const fs::path& folder)>& count_in) {
  if (!find_show(store, id)) return std::unexpected(no_show_error(id));
  // The folder is passed on without a look at whether it exists; count_in has to cope with that.
  return count_in(show_recordings_folder(store, id));
}

}  // namespace lumiko::core
