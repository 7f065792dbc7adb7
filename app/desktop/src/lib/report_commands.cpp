// Consent to crash reports, the pending crash report, problem reports and the
// UI's error reports.
#include <filesystem>

#include "lib/app_state.hpp"
#include "lib/blocking.hpp"
#include "lib/handlers.hpp"
#include "lib/reports.hpp"
#include "lumiko/core/consent.hpp"
#include "lumiko/core/fault_hook.hpp"
#include "lumiko/core/reports.hpp"
#include "lumiko/core/unicode_text.hpp"

namespace lumiko {
namespace {

// The two limits act differently: UI error texts beyond 4000 are cut, while a problem description
// beyond 5000 is refused.
constexpr std::size_t kUiTextLimit = 4000;
constexpr std::size_t kDescriptionLimit = 5000;

CommandResult null_or_error(const std::expected<void, std::string>& sent) {
  if (!sent) return std::unexpected(nlohmann::json(sent.error()));
  return nlohmann::json(nullptr);
}

struct UiErrorArgs {
  std::string message;
  std::string stack;
  std::string component_stack;
};

// message and stack must be given; a missing componentStack becomes an empty text. Cutting happens
// here, so the repeat check in cmd_report_ui_error sees the cut texts, and two errors that differ
// only beyond the cut count as the same one.
std::expected<UiErrorArgs, std::string> ui_error_args(const platform::InvokeCall& call) {
  auto message = arg<std::string>(call, "message");
  if (!message) return std::unexpected(message.error());
  auto stack = arg<std::string>(call, "stack");
  if (!stack) return std::unexpected(stack.error());
  auto component = optional_arg<std::string>(call, "componentStack");
  if (!component) return std::unexpected(component.error());
  return UiErrorArgs{core::cut_scalars(*message, kUiTextLimit), core::cut_scalars(*stack, kUiTextLimit),
                     core::cut_scalars(component->value_or(""), kUiTextLimit)};
}

}  // namespace

CommandResult cmd_set_crash_reports_consent(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(consent, arg<bool>(c.call, "consent"));
  {
    // The lock is held across copy, save and replacement, so no other change slips in between. The
    // answer in memory changes only after the save succeeded; a failed write leaves the old one in
    // force.
    auto analytics = state->analytics_state->lock();
    core::Consent next = analytics->consent;
    next.crashReports = consent;
    if (auto saved = core::save_consent(state->stats_path, next); !saved)
      return std::unexpected(nlohmann::json(saved.error()));
    analytics->consent = std::move(next);
  }
  // The block above has to end first: setup_crash_reporting takes the analytics lock itself and
  // would otherwise wait for this handler forever. It runs on the pool because closing a client
  // may take up to two seconds.
  auto set_up = command_on_blocking_pool(c, [state]() -> CommandResult {
    setup_crash_reporting(*state);
    return nlohmann::json(nullptr);
  });
  if (!set_up) return set_up;
  return status_reply(*state);
}

CommandResult cmd_send_pending_crash(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  const std::filesystem::path path = state->crash_report_path;
  // The file is removed only after the send succeeded. A failed send keeps both the file and the
  // pending flag, so the page can try again or discard the report.
  auto sent = command_on_blocking_pool(c, [path]() -> CommandResult {
    auto event = core::read_pending_crash(path);
    if (!event) return std::unexpected(nlohmann::json("There is no crash report to send."));
    if (auto r = core::send_envelope(crash_report_address(), std::move(*event)); !r)
      return std::unexpected(nlohmann::json(r.error()));
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return nlohmann::json(nullptr);
  });
  if (!sent) return sent;
  *state->pending_crash.lock() = false;
  return status_reply(*state);
}

CommandResult cmd_discard_pending_crash(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  std::error_code ignored;
  // A file that is already gone is no error, so discarding twice gives the same answer.
  std::filesystem::remove(state->crash_report_path, ignored);
  *state->pending_crash.lock() = false;
  return status_reply(*state);
}

CommandResult cmd_send_problem_report(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(description, arg<std::string>(c.call, "description"));
  LUMIKO_TRY(email, optional_arg<std::string>(c.call, "email"));
  // Trimmed before it is measured: 4990 characters followed by 30 spaces pass, and a text of
  // nothing but spaces counts as empty.
  std::string trimmed = core::trim_white_space(description);
  if (trimmed.empty() || core::count_scalars(trimmed) > kDescriptionLimit)
    return std::unexpected(nlohmann::json("Describe the problem in up to 5000 characters."));
  // Collected before the job goes to the pool, so the report describes the program at the time of
  // the call and the job needs no access to the state.
  const std::string diagnostics = core::diagnostics_text(diagnostics_of(build_status_snapshot(*state)));
  return command_on_blocking_pool(
      c, [trimmed = std::move(trimmed), email = std::move(email), diagnostics]() -> CommandResult {
        // The view points into the email the lambda owns, which outlives the send. Without an
        // email it stays nullopt.
        std::optional<std::string_view> given;
        if (email) given = *email;
        return null_or_error(
            core::send_envelope(crash_report_address(), core::problem_report_event(trimmed, given, diagnostics)));
      });
}

CommandResult cmd_report_ui_error(Cmd& c) {
  LUMIKO_TRY(args, ui_error_args(c.call));
  auto client = core::current_crash_client();
  // This comes before the repeat check: an error that can't be sent now isn't marked as seen, so
  // it can still be reported once a client is running.
  if (!client || !client->can_send()) return nlohmann::json(false);
  // A page that fails in a loop reports its error once a run.
  if (auto state = c.app.state<AppState>(); state && !state->ui_errors_seen.first_time(args.message, args.stack))
    return nlohmann::json(false);
  return nlohmann::json(client->capture(core::ui_error_event(args.message, args.stack, args.component_stack)));
}

// Sends straight to the address, needing neither a running client nor a first occurrence, and a
// failed send reaches the page as an error instead of false.
CommandResult cmd_send_ui_crash(Cmd& c) {
  LUMIKO_TRY(args, ui_error_args(c.call));
  return command_on_blocking_pool(c, [args = std::move(args)]() -> CommandResult {
    auto event = core::ui_error_event(args.message, args.stack, args.component_stack);
    // This event doesn't go through the crash client, so the release is filled in here.
    event["release"] = core::kReportRelease;
    return null_or_error(core::send_envelope(crash_report_address(), std::move(event)));
  });
}

}  // namespace lumiko
