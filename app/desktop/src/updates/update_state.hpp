#pragma once
// The update state: one per process, made by the setup step and reached by the
// update commands and the exit step through the registered state.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/core/poison_mutex.hpp"
#include "platform/app.hpp"
#include "platform/updater.hpp"

namespace lumiko {

// A verified update file held in memory for the update it was downloaded for.
struct DownloadedUpdate {
  platform::UpdateRecord update;
  std::vector<std::uint8_t> bytes;
};

// What the last check found and what was downloaded for it. A downloaded
// update is only ever held for the version in `found`.
struct UpdateCache {
  std::optional<platform::UpdateRecord> found;
  std::optional<DownloadedUpdate> downloaded_update;
};

struct UpdateState {
  std::filesystem::path skipped_path;  // skipped-update.txt in the data folder
  core::PoisonMutex<UpdateCache> cache;
  bool enabled = false;  // the declared configuration has an updater entry
  std::atomic<bool> downloading{false};
  std::atomic<bool> installing{false};  // claimed by restart_to_update or the exit step
  // Opens an address in the default browser (the what's-new page).
  std::function<std::expected<void, std::string>(std::string_view url)> open_url;

  UpdateState(std::filesystem::path skipped, bool enabled_in);
};

// The version kept in skipped-update.txt: the file's text without white space
// at both ends; none for a missing, unreadable, non-UTF-8 or blank file.
std::optional<std::string> read_skipped_version(const std::filesystem::path& path);

// Puts the newly found update (or none) into the cache; keeps a downloaded
// update only when it is for exactly that version, and answers whether it did.
bool replace_cached_update(UpdateCache& cache, std::optional<platform::UpdateRecord> found);

// The release notes of a manifest as the UI reads them, the empty list when
// the manifest's "releaseNotes" is missing or malformed anywhere.
nlohmann::ordered_json release_notes_of(const nlohmann::json& manifest);

// Whether `offered` is a newer version than `current` (semantic versions).
std::expected<bool, std::string> is_newer_version(std::string_view offered, std::string_view current);

// The exit step: installs an update that was downloaded and not yet
// installed, unless an install was already claimed. Failures are dropped.
void install_pending_update(platform::App& app);

}  // namespace lumiko
