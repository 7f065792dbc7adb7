/*
 * Answers the page's update commands, from checking for an update to installing it and restarting.
 * A check puts the record it found into the cache of UpdateState, a download stores that record
 * with its bytes there, and the restart installs what was stored, so the three have to come in
 * this order. The cache is reached through its lock, which is not held during the check or the
 * download. Two atomic flags turn away a second download or install while one is under way.
 */
#include "updates/update_commands.hpp"

#include <algorithm>
#include <mutex>

#include "lib/app_state.hpp"
#include "lib/blocking.hpp"
#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/write_guard.hpp"
#include "updates/update_state.hpp"

namespace lumiko {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// The maker's what's-new page; the language goes into its "lang" query.
constexpr std::string_view kWhatsNewPage = "https://lumiko.app/whats-new";

// Shared by the download, when no check has left a record, and the restart, when no download is
// stored.
constexpr std::string_view kNothingToInstall = "There is no update to install. Check for updates first.";

// The text is copied into the answer, so a view of a short-lived string may be passed.
CommandResult refuse(std::string_view text) { return std::unexpected(json(std::string(text))); }

// Accepts 1 to 64 characters out of ASCII letters, digits, dot, hyphen and plus: "1.4.0-beta+2"
// passes, "1.4 0" and "1/4" do not. The ranges are spelled out so that the result does not depend
// on the locale.
bool valid_version_text(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  for (char ch : v) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                    ch == '-' || ch == '+';
    if (!ok) return false;
  }
  return true;
}

// Builds the updater from the settings registered at start.
std::expected<std::shared_ptr<platform::Updater>, std::string> build_updater(Cmd& c) {
  auto plugin = c.app.state<platform::UpdaterPlugin>();
  if (!plugin || !plugin->build) return std::unexpected(std::string("The updater is not set up in this program."));
  auto updater = plugin->build();
  if (!updater) return std::unexpected(updater.error());
  // Shared ownership lets a pool task keep its own hold on the updater.
  return std::shared_ptr<platform::Updater>(std::move(*updater));
}

// A recorder that exists means a recording runs; it is looked at under the recorder's mutex. A
// missing app state or live feed counts as no recording.
bool recording_runs(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state || !state->live_feed) return false;
  std::lock_guard lock(state->live_feed->recorderMutex);
  return state->live_feed->recorder != nullptr;
}

}  // namespace

CommandResult cmd_updates_enabled(Cmd& c) {
  LUMIKO_TRY(state, c.state<UpdateState>("state"));
  return state->enabled;
}

// The cache is touched last, so a refusal at an earlier step leaves a downloaded update in place.
CommandResult cmd_skip_update_version(Cmd& c) {
  LUMIKO_TRY(state, c.state<UpdateState>("state"));
  LUMIKO_TRY(version, arg<std::string>(c.call, "version"));
  if (!valid_version_text(version)) return refuse("invalid version");
  if (auto guarded = core::guard_write_path(state->skipped_path); !guarded) return refuse(guarded.error().message);
  // With an error code a failure becomes a refusal instead of an exception; a folder that already
  // exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(state->skipped_path.parent_path(), ec);
  if (ec) return refuse(core::os_error(ec).message);
  // Written whole through a temporary file, so a failed write keeps the earlier choice.
  if (auto written = core::write_atomic(state->skipped_path, version); !written) return refuse(written.error().message);
  // An update of the skipped version that was already downloaded is dropped, so
  // that quitting does not install it after all.
  {
    // Comparing and dropping happen under one lock. The match is on the exact text, and only the
    // download goes; the found record stays.
    auto cache = state->cache.lock();
    if (cache->downloaded_update && cache->downloaded_update->update.version == version)
      cache->downloaded_update.reset();
  }
  return nullptr;
}

// The language must equal a list entry exactly: "pt-BR" is taken, "pt" and "EN" are refused. As
// only these fixed words reach the query, it needs no escaping.
CommandResult cmd_open_whats_new_page(Cmd& c) {
  LUMIKO_TRY(state, c.state<UpdateState>("state"));
  LUMIKO_TRY(language, arg<std::string>(c.call, "language"));
  static constexpr std::string_view kLanguages[] = {"en", "de", "es", "fr", "it", "pt-BR"};
  if (std::find(std::begin(kLanguages), std::end(kLanguages), language) == std::end(kLanguages))
    return refuse("invalid language");
  const std::string url = std::string(kWhatsNewPage) + "?lang=" + language;
  auto open = state->open_url;
  if (!open) return refuse("Couldn't open the browser: there is no browser opener");
  auto opened = on_blocking_pool(c, [open, url] { return open(url); });
  // Two results are nested: the outer one is the pool's, the inner one the opener's own.
  if (!opened) return refuse(opened.error());
  if (!*opened) return refuse("Couldn't open the browser: " + opened->error());
  return nullptr;
}

// Null means there is nothing to offer: updates are off, none was found, or an automatic check
// found the skipped version.
CommandResult cmd_check_for_update(Cmd& c) {
  LUMIKO_TRY(state, c.state<UpdateState>("state"));
  LUMIKO_TRY(manual, arg<bool>(c.call, "manual"));
  if (!state->enabled) return nullptr;
  auto updater = build_updater(c);
  if (!updater) return refuse(updater.error());
  auto checked = on_blocking_pool(c, [u = *updater] { return u->check(); });
  if (!checked) return refuse(checked.error());
  if (!*checked) return refuse(checked->error());
  std::optional<platform::UpdateRecord> found = std::move(**checked);
  if (!found) {
    replace_cached_update(*state->cache.lock(), std::nullopt);
    return nullptr;
  }
  // With "1.4.0" skipped and found again, an automatic check answers null, while a manual one
  // still offers it.
  if (!manual) {
    if (auto skipped = read_skipped_version(state->skipped_path); skipped && *skipped == found->version) {
      replace_cached_update(*state->cache.lock(), std::nullopt);
      return nullptr;
    }
  }
  ordered info = ordered::object();
  info["version"] = found->version;
  info["currentVersion"] = found->current_version;
  info["notes"] = found->notes;
  info["releaseNotes"] = release_notes_of(found->manifest);
  // Comes after the other fields are filled, as the record is moved away here. The lock is a
  // temporary that lasts to the end of the statement, so the whole replacement runs under it.
  const bool ready = replace_cached_update(*state->cache.lock(), std::move(found));
  info["ready"] = ready;
  return info;
}

CommandResult cmd_download_update(Cmd& c) {
  LUMIKO_TRY(state, c.state<UpdateState>("state"));
  // Setting the flag and reading its old value is one step, so of two calls at once only one goes
  // on. The refused call returns before Release exists and so leaves the other's flag set.
  if (state->downloading.exchange(true)) return refuse("The update is already downloading.");
  // Every answer from here on clears the flag first.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  } release{state->downloading};

  // Works on a copy so that the lock is let go before the long download, and checks and skips can
  // go on meanwhile.
  std::optional<platform::UpdateRecord> copy = state->cache.lock()->found;
  if (!copy) return refuse(kNothingToInstall);
  auto updater = build_updater(c);
  if (!updater) return refuse(updater.error());

  platform::App& app = c.app;
  auto downloaded = on_blocking_pool(c, [u = *updater, update = *copy, &app] {
    std::uint64_t count = 0;
    return u->download(update, [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
      // Chunks are sizes, the page gets the running sum: 1000 then 500 is reported as 1000, then
      // 1500. An unknown total is sent as null.
      count += chunk;
      ordered progress = ordered::object();
      progress["downloaded"] = count;
      progress["total"] = total ? ordered(*total) : ordered(nullptr);
      app.emit("lumiko://update-progress", progress);
    });
  });
  if (!downloaded) return refuse(downloaded.error());
  if (!*downloaded) return refuse(downloaded->error());

  // Held from the version check to the store, so no check can swap the record in between. After a
  // swap to another version the bytes are dropped and the answer is null.
  auto cache = state->cache.lock();
  if (!cache->found || cache->found->version != copy->version) return nullptr;  // a check replaced it meanwhile
  cache->downloaded_update = DownloadedUpdate{std::move(*copy), std::move(**downloaded)};
  return cache->downloaded_update->update.version;
}

CommandResult cmd_restart_to_update(Cmd& c) {
  LUMIKO_TRY(state, c.state<UpdateState>("state"));
  if (state->installing.exchange(true)) return refuse("An update is already installing.");
  // Clears the flag so that a later try can start. The refusal above does not use it, because
  // there the flag belongs to the other call.
  auto give_up = [&](std::string_view text) {
    state->installing.store(false);
    return refuse(text);
  };
  if (recording_runs(c.app)) return give_up("Stop the recording before updating.");
  {
    // Held through the install, so that a check, skip or download cannot change the stored update
    // while its bytes are in use.
    auto cache = state->cache.lock();
    if (!cache->downloaded_update) return give_up(kNothingToInstall);
    auto updater = build_updater(c);
    if (!updater) return give_up(updater.error());
    if (auto installed = (*updater)->install(cache->downloaded_update->update, cache->downloaded_update->bytes);
        !installed)
      return give_up(installed.error());
  }
  // An orderly exit, then the new program starts; `installing` stays set so the
  // exit step does not install a second time.
  platform::App& app = c.app;
  // Posted to the loop, so the restart does not run inside this handler.
  app.loop().post([&app] { app.restart(); });
  return nullptr;
}

}  // namespace lumiko
