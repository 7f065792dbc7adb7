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

// Checks the name, makes the id and the folder, lists the show at the end of
// the index and, when `stage` is given, stores it as the first document. The
// new show is not yet active: the caller activates it.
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

// The number of recordings in a listed show's recordings folder, as counted
// by `count_in` (the recordings library's listing of that folder).
std::expected<std::size_t, Error> count_show_recordings(
    const ShowsStore& store, std::string_view id,
    const std::function<std::size_t(const std::filesystem::path& folder)>& count_in);

}  // namespace lumiko::core
