#include "lib/app_state.hpp"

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
    if (const auto* recorder = dynamic_cast<const core::Recorder*>(state.live_feed->recorder.get())) {
      in.recording = core::recorder_status(*recorder, state.live_feed->clock.now());
    }
  }
  {
    auto player = state.active_player.lock();
    if (*player) in.playback = core::player_status(**player);
  }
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

SharedShows::SharedShows(core::ShowsStore store) : store_(std::move(store)) { publish(*store_.lock()); }

void SharedShows::publish(const core::ShowsStore& store) {
  auto folder = core::active_show_recordings_dir(store);
  if (const auto last = published_.load();
      last && last->revision == store.revision && last->recordings_dir == folder && last->index == store.index)
    return;
  published_.store(
      std::make_shared<const ShowsSnapshot>(ShowsSnapshot{store.index, store.revision, std::move(folder)}));
}

void start_node(AppState& state) {
  core::start_node(state.node_handle, state.node_error, core::default_node_config(),
                   core::frame_callback_for(state.live_feed));
}

}  // namespace lumiko
