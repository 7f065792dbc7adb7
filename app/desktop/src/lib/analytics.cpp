/*
 * Turns the app's current state into analytics batches, for the pump, a periodic heartbeat and the
 * end of the run. Each path works out the activity first, builds its batch under the analytics
 * lock, and sends only after releasing it, so sending doesn't hold up others that need the lock.
 */
#include "lib/analytics.hpp"

#include <pthread.h>

#include <mutex>

#include <stdexcept>
#include <system_error>
#include <thread>

#include "lib/app_state.hpp"
#include "lib/build_settings.hpp"
#include "lumiko/core/analytics_send.hpp"

namespace lumiko {

namespace {

std::mutex g_address_mutex;
std::optional<std::string> g_address_for_tests;

}  // namespace

void set_analytics_address_for_tests(std::string address) {
  std::lock_guard lock(g_address_mutex);
  g_address_for_tests = std::move(address);
}

std::optional<core::AnalyticsEndpoint> analytics_endpoint() {
  std::string base;
  {
    std::lock_guard lock(g_address_mutex);
    // An address set for tests replaces the built-in one even when it is empty, which then yields
    // no endpoint.
    base = g_address_for_tests.value_or(build_settings::kAnalyticsAddress);
  }
  if (base.empty()) return std::nullopt;
  return core::AnalyticsEndpoint{base, build_settings::kAnalyticsProjectKey};
}

core::Activity current_activity(AppState& state) {
  core::ActivityInputs in;
  in.source = core::frame_source(*state.live_feed);
  in.lastFrameAt = core::last_frame_at(*state.live_feed);
  in.now = state.live_feed->clock.now();
  // The player is asked only for a replay that has already delivered a frame; otherwise
  // `playerPlaying` keeps its default.
  if (in.source == core::FrameSource::replay && in.lastFrameAt) {
    if (const auto player = state.active_player.snapshot()) in.playerPlaying = player->state->view().playing;
  }
  {
    std::lock_guard lock(state.node_error.mutex);
    in.nodeError = state.node_error.error;
  }
  return core::activity_from_word(core::activity_state(in));
}

void record_pump_activity(AppState& state) {
  const core::Activity activity = current_activity(state);
  core::Batch batch;
  {
    auto analytics = state.analytics_state->lock();
    batch = core::record_activity(*analytics, activity, core::analytics_now());
  }
  state.analytics_sender->send(std::move(batch));
}

// Linux allows 16 bytes for a thread name including the closing null, and refuses longer ones; a
// 20-byte label keeps its first 15 bytes.
std::string linux_thread_name(const std::string& label) { return label.substr(0, 15); }

void spawn_heartbeat_thread(std::shared_ptr<AppState> state) {
  try {
    std::thread([state] {
      pthread_setname_np(pthread_self(), linux_thread_name(kHeartbeatThreadLabel).c_str());
      // Sleeping comes first, so the first heartbeat follows one full interval after the start.
      // The loop has no exit, and the detached thread's copy of `state` keeps the app state alive.
      for (;;) {
        std::this_thread::sleep_for(kHeartbeatInterval);
        const core::Activity activity = current_activity(*state);
        core::Batch batch;
        {
          auto analytics = state->analytics_state->lock();
          batch = core::heartbeat_batch(*analytics, activity, core::analytics_now());
        }
        state->analytics_sender->send(std::move(batch));
      }
    }).detach();
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("spawn ") + kHeartbeatThreadLabel + " thread: " + e.what());
  }
}

bool flush_analytics_at_exit(AppState& state, std::chrono::milliseconds limit) {
  const core::Activity activity = current_activity(state);
  core::EndOfRun end;
  {
    auto analytics = state.analytics_state->lock();
    end = core::end_of_run(*analytics, activity, core::analytics_now());
  }
  // The last batch goes straight to `exit_flush` with the endpoint from `end_of_run` and the
  // caller's time limit, not through `analytics_sender`.
  return core::exit_flush(std::move(end.batch), end.endpoint, limit);
}

}  // namespace lumiko
