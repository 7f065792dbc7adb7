#pragma once

// The store side of the show commands. Each function runs with the shows
// store's lock held by the caller and does only the store's steps; the caller
// keeps the steps that touch other locks: the recording check before a show
// change, stopping playback and clearing the frame store after an
// activation, and after deleting the active show also restarting the node.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumiko/core/error.hpp"
#include "lumiko/core/shows.hpp"

namespace lumiko::core {

// Makes a listed show the active one and saves the index, also when it
// already is active (the revision rises either way).
std::expected<void, Error> activate_show(ShowsStore& store, std::string_view id);

// Checks the name and the room for one more show, makes the id and the
// folder, stores `stage` (when given) as the first document and lists the show
// at the end of the index (the steps of NewShow, all with the store). The new
// show is not yet active: the caller activates it.
std::expected<ShowInfo, Error> create_show(ShowsStore& store, std::string_view name,
                                           const std::optional<nlohmann::json>& stage);

// Copies a show under a new name (not yet active); see duplicate_show_files.
std::expected<ShowInfo, Error> duplicate_show(ShowsStore& store, std::string_view id, std::string_view name);

// Changes a show's display name; the id, its folder and its recordings stay.
std::expected<void, Error> rename_show(ShowsStore& store, std::string_view id, std::string_view name);

// Unlists a show (the first remaining show becomes active when it was the
// active one), then removes its folder and, with `delete_recordings`, its
// recordings folder. Refuses the only show, and, with the write guard's text
// and before anything changes, a folder to remove that holds anything the
// guard protects (a SoundSwitch project). A failure while removing folders
// is reported after the show has left the index: the caller tells from
// find_show() whether the show is gone and then cleans up as for a delete.
std::expected<void, Error> delete_show(ShowsStore& store, std::string_view id, bool delete_recordings);

// The same in steps, so that a caller holds the store only for the quick ones
// (a show's folders may hold many thousands of files).
struct ShowRemoval {
  std::string id;
  std::filesystem::path folder;
  std::optional<std::filesystem::path> recordings;  // with delete_recordings
};
// Quick, with the store: the show must be listed and not the only one.
std::expected<ShowRemoval, Error> plan_show_removal(const ShowsStore& store, std::string_view id,
                                                    bool delete_recordings);
// Slow, without the store: the write guard's check of the folders to remove.
std::expected<void, Error> check_show_removal(const ShowRemoval& removal);
// Quick, with the store: unlists the show and moves its folders aside under
// hidden names (a show made next under the same name starts afresh); the
// removal then names the folders where they now are.
std::expected<void, Error> unlist_show(ShowsStore& store, ShowRemoval& removal);
// Slow, without the store: removes the folders.
std::expected<void, Error> remove_show_folders(const ShowRemoval& removal);

// The number of recordings in a listed show's recordings folder, as counted
// by `count_in` (the recordings library's listing of that folder).
std::expected<std::size_t, Error> count_show_recordings(
    const ShowsStore& store, std::string_view id,
    const std::function<std::size_t(const std::filesystem::path& folder)>& count_in);

}  // namespace lumiko::core
