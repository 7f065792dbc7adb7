#pragma once
// The application state: one record registered once by the setup step, each
// store behind its own lock. Commands lock only the store they work on, for a
// short section, and never hold two of these locks at once.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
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
#include "platform/runtime.hpp"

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
    ++waiting_[id];
    ended_.wait(lock, [&] { return !busy_.contains(id); });
    if (--waiting_[id] == 0) waiting_.erase(id);
    busy_.insert(id);
    return Hold(*this, id);
  }

  // How many wait to hold the show now (tests line their steps up by it).
  std::size_t waiting(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(id);
    return it == waiting_.end() ? 0 : it->second;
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
  std::map<std::string, std::size_t> waiting_;
};

// The shows store's index as it stood when the store was last let go.
struct ShowsSnapshot {
  core::ShowsIndex index;
  std::uint64_t revision = 0;
  std::filesystem::path recordings_dir;  // the active show's
};

// The shows store behind its lock, and a snapshot of its index that readers
// take without the lock. A holder that changed the index publishes the new
// snapshot before it lets the lock go, so the status record never waits for a
// holder and sees each change as soon as the change is made.
// The lock of a value whose owner keeps a snapshot of it for readers that never
// wait: letting the lock go, the holder has the owner publish the value as it
// left it. A holder that faulted poisons the lock, and what it left is not
// published.
template <class Owner, class T>
class PublishingGuard {
 public:
  PublishingGuard(const PublishingGuard&) = delete;
  PublishingGuard& operator=(const PublishingGuard&) = delete;
  ~PublishingGuard() {
    if (std::uncaught_exceptions() == exceptions_at_lock_) owner_.publish(*value_);
  }

  T& operator*() const { return *value_; }
  T* operator->() const { return &*value_; }

 private:
  friend Owner;
  PublishingGuard(Owner& owner, core::PoisonMutex<T>& mutex)
      : owner_(owner), value_(mutex.lock()), exceptions_at_lock_(std::uncaught_exceptions()) {}

  Owner& owner_;
  typename core::PoisonMutex<T>::Guard value_;
  int exceptions_at_lock_;
};

class SharedShows {
 public:
  using Guard = PublishingGuard<SharedShows, core::ShowsStore>;

  explicit SharedShows(core::ShowsStore store);
  SharedShows(const SharedShows&) = delete;
  SharedShows& operator=(const SharedShows&) = delete;

  // Locks the store (throws PoisonedLock when an earlier holder faulted).
  [[nodiscard]] Guard lock() { return Guard(*this, store_); }
  // The index as the last holder left it; never waits for the lock.
  std::shared_ptr<const ShowsSnapshot> snapshot() const { return published_.load(); }

 private:
  friend Guard;
  // Called with the lock held, so snapshots are published in the order of the changes.
  void publish(const core::ShowsStore& store);

  core::PoisonMutex<core::ShowsStore> store_;
  std::atomic<std::shared_ptr<const ShowsSnapshot>> published_;
};

// What the status record and the activity word read of the loaded player, taken without the player slot's lock.
struct PlayerSnapshot {
  std::string name;
  std::string file;
  std::shared_ptr<core::PlayerState> state;
  std::uint32_t duration = 0;
};

// The player slot behind its lock, a snapshot of it that readers take without the lock, and the players let go
// whose threads have not ended yet. A player's thread frees its recording as it ends, which for a large one takes a
// while: neither the slot nor the event loop is held for that. A player is taken out under the lock and told to
// stop at once (it sends nothing more), and its thread is waited for on the blocking pool; a new player starts only
// once every player let go has ended, so no frame of an old one reaches the new one's frame store and two
// recordings are never held together.
class SharedPlayer {
 public:
  using Guard = PublishingGuard<SharedPlayer, std::unique_ptr<core::Player>>;

  SharedPlayer() = default;
  SharedPlayer(const SharedPlayer&) = delete;
  SharedPlayer& operator=(const SharedPlayer&) = delete;

  // Locks the slot (throws PoisonedLock when an earlier holder faulted).
  [[nodiscard]] Guard lock() { return Guard(*this, slot_); }
  // The loaded player as the last holder left the slot, or none; never waits for the lock.
  std::shared_ptr<const PlayerSnapshot> snapshot() const { return published_.load(); }

  // Takes the loaded player out, if there is one, and lets it go.
  void unload(platform::TaskRuntime& runtime);
  // Lets a player go: it is told to stop now, and its thread is waited for on the blocking pool.
  void retire(std::unique_ptr<core::Player> player, platform::TaskRuntime& runtime);
  // Waits until the thread of every player let go has ended (waiting for it here when the pool has not yet).
  void wait_retired();
  // How many wait in wait_retired now (tests line their steps up by it).
  std::size_t waiting_for_retired() const;

 private:
  // The players let go whose threads have not been waited for, and how many are being waited for now.
  struct Retired {
    mutable std::mutex mutex;
    std::condition_variable ended;
    std::deque<std::unique_ptr<core::Player>> left;
    std::size_t ending = 0;
    std::size_t waiting = 0;
    ~Retired();
  };
  friend Guard;
  // Waits for the thread of one player let go, if one is left; false when none was.
  static bool end_one(Retired& retired);
  // Called with the lock held, so snapshots are published in the order of the changes.
  void publish(const std::unique_ptr<core::Player>& player);

  core::PoisonMutex<std::unique_ptr<core::Player>> slot_;
  std::atomic<std::shared_ptr<const PlayerSnapshot>> published_;
  std::shared_ptr<Retired> retired_ = std::make_shared<Retired>();
};

struct AppState {
  std::shared_ptr<core::LiveFeed> live_feed;
  core::NodeSlot node_handle;
  core::NodeErrorSlot node_error;
  // Held only to look a show up or to change the index: a show's file work
  // runs without it (see ShowFile), and the status record reads its snapshot.
  SharedShows shows_store;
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
  // The loaded recording (playing, paused or finished), or none; the status reads its snapshot.
  SharedPlayer active_player;
  // How a player's thread is started (tests hold a thread's end to see who waits for it).
  core::ThreadStarter player_threads = core::start_player_thread;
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
// The shows come from the store's snapshot, without its lock.
core::Status build_status_snapshot(AppState& state);

// The active show's recordings folder, from the shows store's snapshot.
std::filesystem::path recordings_dir(AppState& state);

// Finishes a running recording with the time up to now (the exit step);
// the outcome is discarded.
void finish_running_recording(AppState& state);

// Starts (or restarts) the Art-Net node with the fixed settings; a failure is
// kept in node_error for the status record.
void start_node(AppState& state);

}  // namespace lumiko
