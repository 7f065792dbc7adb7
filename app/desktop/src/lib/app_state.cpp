/*
 * Builds the status record from the application state's stores and keeps the snapshots of shows
 * and player that the record reads without their locks. A guard from lock() calls publish as it is
 * released, so a snapshot changes only at the end of a holder's section. Players let go pass
 * through retire into a shared queue, from which a pool task or wait_retired takes them, and their
 * threads are waited for with no lock held.
 */
#include "lib/app_state.hpp"

#include "lib/memory_trim.hpp"
#include "lib/reports.hpp"
#include "lumiko/core/recorder.hpp"
#include "lumiko/core/recordings.hpp"

namespace lumiko {

core::Status build_status_snapshot(AppState& state) {
  core::StatusInputs in;
  // The node's figures and the frame store's source are read without waiting for the Art-Net threads, which take
  // their locks for every datagram: the record is built on the event loop, which must not wait out a flood.
  {
    std::lock_guard lock(state.node_handle.mutex);
    if (state.node_handle.node) in.node = core::snapshot_node_without_waiting(*state.node_handle.node);
  }
  {
    std::lock_guard lock(state.node_error.mutex);
    in.nodeError = state.node_error.error;
  }
  {
    std::lock_guard lock(state.live_feed->recorderMutex);
    // The cast gives null both for an empty slot and for another kind of recorder, and the record
    // then holds no recording.
    if (const auto* recorder = dynamic_cast<const core::Recorder*>(state.live_feed->recorder.get())) {
      in.recording = core::recorder_status(*recorder, state.live_feed->clock.now());
    }
  }
  if (const auto player = state.active_player.snapshot())
    in.playback = core::player_status(player->name, player->file, *player->state, player->duration);
  in.source = core::frame_source(*state.live_feed);
  {
    const auto shows = state.shows_store.snapshot();
    in.recordingsDir = core::path_text(shows->recordings_dir);
    in.shows = shows->index.shows;
    in.activeShow = shows->index.active;
    in.showsRev = shows->revision;
  }
  {
    auto analytics = state.analytics_state->lock();
    in.analyticsConsent = analytics->consent.consent;
    in.crashReportsConsent = analytics->consent.crashReports;
  }
  in.reportsEnabled = reports_enabled();
  // The guard is a temporary, so this lock lasts for this one statement only.
  in.pendingCrash = *state.pending_crash.lock();
  {
    auto prefs = state.preferences.lock();
    in.keepInMenuBar = prefs->keep_in_menu_bar;
    in.seenLive = prefs->seen_live;
    in.guide = prefs->guide;
    in.recordMusic = prefs->record_music;
    in.musicOffsetMs = prefs->music_offset_ms;
  }
  in.miniPinned = state.mini_pinned.load();
  in.trayShown = state.tray_shown.load();
  return core::build_status(std::move(in));
}

std::filesystem::path recordings_dir(AppState& state) { return state.shows_store.snapshot()->recordings_dir; }

// Publishing here means snapshot() is never null, which build_status_snapshot and recordings_dir
// rely on when they dereference it unchecked.
SharedShows::SharedShows(core::ShowsStore store) : store_(std::move(store)) { publish(*store_.lock()); }

void SharedShows::publish(const core::ShowsStore& store) {
  auto folder = core::active_show_recordings_dir(store);
  // Nothing is published when nothing changed, so a holder that only looked a show up leaves the
  // old snapshot in place. The cheap revision test comes first and the whole index is compared
  // last.
  if (const auto last = published_.load();
      last && last->revision == store.revision && last->recordings_dir == folder && last->index == store.index)
    return;
  published_.store(
      std::make_shared<const ShowsSnapshot>(ShowsSnapshot{store.index, store.revision, std::move(folder)}));
}

void SharedPlayer::publish(const std::unique_ptr<core::Player>& player) {
  const auto last = published_.load();
  if (!player) {
    if (last) published_.store(nullptr);
    return;
  }
  // The same state object means the same player. The snapshot shares that object, so readers see
  // its progress without a new snapshot.
  if (last && last->state == player->state) return;
  published_.store(
      std::make_shared<const PlayerSnapshot>(PlayerSnapshot{player->name, player->file, player->state, player->duration}));
}

void SharedPlayer::unload(platform::TaskRuntime& runtime) {
  std::unique_ptr<core::Player> player;
  {
    auto slot = lock();
    // Moving the player out empties the slot, so the guard publishes "none" at the end of this
    // block. The slow part follows after the lock is gone.
    player = std::move(*slot);
  }
  retire(std::move(player), runtime);
}

void SharedPlayer::retire(std::unique_ptr<core::Player> player, platform::TaskRuntime& runtime) {
  if (!player) return;
  // The stop is signalled before the player is queued, so it doesn't depend on when a pool thread
  // becomes free.
  player->state->quit();
  {
    std::lock_guard lock(retired_->mutex);
    retired_->left.push_back(std::move(player));
  }
  retired_->ended.notify_all();
  // The task holds the queue by shared pointer, so the queue outlives this object if need be. It
  // takes the oldest player, not necessarily this one, and does nothing if wait_retired was
  // faster.
  runtime.post_blocking([retired = retired_, &runtime] {
    if (end_one(*retired)) trim_memory_soon(runtime);
  });
}

bool SharedPlayer::end_one(Retired& retired) {
  std::unique_ptr<core::Player> player;
  {
    std::lock_guard lock(retired.mutex);
    if (retired.left.empty()) return false;
    player = std::move(retired.left.front());
    retired.left.pop_front();
    // Counted under the same lock as the removal; otherwise a waiter could find the queue empty
    // and ending at 0 while this thread still runs.
    ++retired.ending;
  }
  core::stop_player(std::move(player));
  {
    std::lock_guard lock(retired.mutex);
    --retired.ending;
  }
  retired.ended.notify_all();
  return true;
}

void SharedPlayer::wait_retired() {
  Retired& retired = *retired_;
  std::unique_lock lock(retired.mutex);
  ++retired.waiting;
  for (;;) {
    // A player no pool thread has taken up yet is waited for here.
    if (!retired.left.empty()) {
      // end_one locks the same mutex, so it must be free here. The loop then looks again, as more
      // players may have been queued meanwhile.
      lock.unlock();
      end_one(retired);
      lock.lock();
      continue;
    }
    if (retired.ending == 0) break;
    retired.ended.wait(lock);
  }
  --retired.waiting;
}

std::size_t SharedPlayer::waiting_for_retired() const {
  std::lock_guard lock(retired_->mutex);
  return retired_->waiting;
}

SharedPlayer::Retired::~Retired() {
  for (auto& player : left) core::stop_player(std::move(player));
}

void start_node(AppState& state) {
  core::start_node(state.node_handle, state.node_error, core::default_node_config(),
                   core::frame_callback_for(state.live_feed));
}

}  // namespace lumiko
