// The analytics answer and the UI's usage report and actions.
#include "lib/analytics.hpp"
#include "lib/app_state.hpp"
#include "lib/args.hpp"
#include "lib/handlers.hpp"
#include "lumiko/core/analytics_send.hpp"

namespace lumiko {
namespace {

// Reads an object argument with its own record reader, answering the bridge's argument error.
template <class Read>
auto record_arg(Cmd& c, std::string_view key, Read read) -> std::expected<typename decltype(read(
                                                                              nlohmann::json()))::value_type,
                                                                          std::string> {
  // arg reads the value as plain JSON, and its error already names key and command, so it passes
  // on unchanged. The record reader's error is a bare description and is wrapped below.
  auto raw = arg<nlohmann::json>(c.call, key);
  if (!raw) return std::unexpected(raw.error());
  auto value = read(*raw);
  if (!value) return std::unexpected(invalid_args(key, c.call.command, value.error()));
  return std::move(*value);
}

// Builds the events under the analytics lock and hands them to the sending thread.
template <class Build>
void observe(AppState& state, Build build) {
  // The activity is gathered before the analytics lock is taken, because current_activity takes
  // locks of its own and no two of the state's locks may be held at once.
  const core::Activity activity = current_activity(state);
  core::Batch batch;
  {
    // This block ends the lock before the batch is sent, so the hand-over never runs under it.
    auto analytics = state.analytics_state->lock();
    batch = build(*analytics, activity, core::analytics_now());
  }
  state.analytics_sender->send(std::move(batch));
}

}  // namespace

// The lock is let go before the reply is made: build_status_snapshot takes the same lock to read
// the consent back.
CommandResult cmd_set_analytics_consent(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(consent, arg<bool>(c.call, "consent"));
  {
    auto analytics = state->analytics_state->lock();
    if (auto applied = core::apply_analytics_consent(*analytics, consent, state->stats_path); !applied)
      return std::unexpected(nlohmann::json(applied.error()));
  }
  return status_reply(*state);
}

CommandResult cmd_report_usage(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(usage, record_arg(c, "usage", core::read_usage));
  // The report is moved out of usage, so build may run only once; observe calls it once, before it
  // returns.
  observe(*state, [&](core::AnalyticsState& analytics, const core::Activity& activity, core::AnalyticsTime now) {
    return core::record_usage_report(analytics, std::move(usage), activity, now);
  });
  return nlohmann::json(nullptr);
}

CommandResult cmd_track_usage(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(action, record_arg(c, "event", core::read_action));
  observe(*state, [&](core::AnalyticsState& analytics, const core::Activity& activity, core::AnalyticsTime now) {
    return core::track_action(analytics, action, activity, now);
  });
  return nlohmann::json(nullptr);
}

}  // namespace lumiko
