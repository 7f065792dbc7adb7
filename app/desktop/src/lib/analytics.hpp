#pragma once
// Usage analytics in the shell: the configured service, the activity that
// the pump, the heartbeat, the usage commands and the exit step observe, and
// the hand-over of their events to the sending thread.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "lumiko/core/analytics.hpp"

namespace lumiko {

struct AppState;

// The analytics service from the build settings; none when the build has no address.
std::optional<core::AnalyticsEndpoint> analytics_endpoint();

// Only for test programs: the analytics service's address in place of the built-in one.
void set_analytics_address_for_tests(std::string address);

// The node's and the player's activity now (frames, player and node error
// locks, one at a time).
core::Activity current_activity(AppState& state);

// One observation (the pump's status tick): events built under the analytics
// lock, queued for the sending thread.
void record_pump_activity(AppState& state);

// The heartbeat: every 600 s, one observation plus "heartbeat" while DMX
// arrives or a replay plays. The thread runs until the process ends.
inline constexpr auto kHeartbeatInterval = std::chrono::seconds(600);
// Its label (the thread's name is its first 15 bytes, all Linux keeps).
inline constexpr const char* kHeartbeatThreadLabel = "lumiko heartbeat";
void spawn_heartbeat_thread(std::shared_ptr<AppState> state);

// A thread's name for `label`: its first 15 bytes, all that Linux keeps.
std::string linux_thread_name(const std::string& label);

// The exit step: ends the session and waits at most `limit` for its last
// events to leave. True when they left in time (or there were none).
bool flush_analytics_at_exit(AppState& state, std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace lumiko
