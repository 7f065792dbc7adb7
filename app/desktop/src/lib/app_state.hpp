#pragma once
// The application state: one record registered once by the setup step, each
// store behind its own lock. Commands lock only the store they work on, for a
// short section, and never hold two of these locks at once.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "lumiko/core/analytics.hpp"
#include "lumiko/core/analytics_send.hpp"
#include "lumiko/core/live_feed.hpp"
#include "lumiko/core/node.hpp"
#include "lumiko/core/player.hpp"
#include "lumiko/core/poison_mutex.hpp"
#include "lumiko/core/preferences.hpp"
#include "lumiko/core/reports.hpp"
#include "lumiko/core/shows.hpp"
#include "lumiko/core/status.hpp"
#include "lib/user_texts.hpp"

namespace lumiko {

// The shows whose file is being written now, one write of a show at a time.
class ShowWrites {
 public:
  // Marks the show as written while it lives.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (owner_) owner_->release(id_);
    }

   private:
    friend class ShowWrites;
    Hold(ShowWrites& owner, std::string id) : owner_(&owner), id_(std::move(id)) {}
    ShowWrites* owner_;
    std::string id_;
  };

  // Waits until no other holder writes the show, then holds it.
  [[nodiscard]] Hold hold(const std::string& id) {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return !busy_.contains(id); });
    busy_.insert(id);
    return Hold(*this, id);
  }

 private:
  void release(const std::string& id) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(id);
    }
    ended_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  std::set<std::string> busy_;
};

struct AppState {
  std::shared_ptr<core::LiveFeed> live_feed;
  core::NodeSlot node_handle;
  core::NodeErrorSlot node_error;
  // Held only to look a show up or to change the index: a show's file work
  // runs without it (see ShowFile).
  core::PoisonMutex<core::ShowsStore> shows_store;
  ShowWrites show_writes;
  core::PoisonMutex<std::filesystem::path> fixtures_dir;
  std::shared_ptr<core::PoisonMutex<core::AnalyticsState>> analytics_state =
      std::make_shared<core::PoisonMutex<core::AnalyticsState>>();
  // The one thread that sends analytics events, and its bounded queue.
  std::shared_ptr<core::AnalyticsSender> analytics_sender = std::make_shared<core::AnalyticsSender>(analytics_state);
  std::filesystem::path stats_path;
  // The running crash-report client, or none. Locked before analytics_state, never after.
  core::PoisonMutex<std::shared_ptr<core::CrashClient>> crash_client;
  std::filesystem::path crash_report_path;
  // The UI error reports of this run, each sent once.
  core::UiErrorsSeen ui_errors_seen;
  core::PoisonMutex<core::Preferences> preferences;
  std::filesystem::path preferences_path;
  core::PoisonMutex<bool> pending_crash;
  // The DMX subscribers (a window, and what hosts its page) whose page asked for every frame. The wish is kept
  // while the window shows no stage, and is in force whenever it shows it.
  core::PoisonMutex<std::set<std::string>> every_frame_wished;
  std::atomic<bool> mini_pinned{false};
  // A tray host shows our icon now (written by the tray, on the event-loop thread).
  std::atomic<bool> tray_shown{false};
  core::PoisonMutex<bool> music_capture;
  // The loaded recording (playing, paused or finished), or none.
  core::PoisonMutex<std::unique_ptr<core::Player>> active_player;
  // The back end's texts for the user, in the language the main window's page last sent.
  core::PoisonMutex<UserTexts> user_texts;

  AppState(std::shared_ptr<core::LiveFeed> feed, core::ShowsStore shows, std::filesystem::path fixtures,
           std::filesystem::path stats, std::filesystem::path crash_report, core::Preferences prefs,
           std::filesystem::path prefs_path, bool pending)
      : live_feed(std::move(feed)),
        shows_store(std::move(shows)),
        fixtures_dir(std::move(fixtures)),
        stats_path(std::move(stats)),
        crash_report_path(std::move(crash_report)),
        preferences(std::move(prefs)),
        preferences_path(std::move(prefs_path)),
        pending_crash(pending),
        music_capture(false) {}
};

// The status record as it stands now; every store is read under its own lock,
// one after the other, and the record is built after they are all released.
core::Status build_status_snapshot(AppState& state);

// The active show's recordings folder, formed under the shows store's lock.
std::filesystem::path recordings_dir(AppState& state);

// Stops and unloads the player, if one is loaded; the frame store is left as
// it is.
void unload_player(AppState& state);

// Finishes a running recording with the time up to now (the exit step);
// the outcome is discarded.
void finish_running_recording(AppState& state);

// Starts (or restarts) the Art-Net node with the fixed settings; a failure is
// kept in node_error for the status record.
void start_node(AppState& state);

}  // namespace lumiko
