/*
 * Keeps the crash client in step with the stored consent, and gathers what a problem report says
 * about the program. Setup and closing hold the crash_client lock from start to end, so they can't
 * overlap. The address sits behind a mutex of its own, and a test override wins over the built-in
 * one.
 */
#include "lib/reports.hpp"

#include <mutex>
#include <optional>
#include <variant>

#include "lib/app_state.hpp"
#include "lib/build_settings.hpp"
#include "lumiko/core/fault_hook.hpp"

namespace lumiko {
namespace {

std::mutex g_address_mutex;
std::optional<std::string> g_address_for_tests;

}  // namespace

std::string crash_report_address() {
  std::lock_guard lock(g_address_mutex);
  return g_address_for_tests.value_or(build_settings::kCrashReportDsn);
}

void set_crash_report_address_for_tests(std::string address) {
  std::lock_guard lock(g_address_mutex);
  g_address_for_tests = std::move(address);
}

bool reports_enabled() { return core::parse_dsn(crash_report_address()).has_value(); }

void setup_crash_reporting(AppState& state) {
  auto client = state.crash_client.lock();
  bool wanted = false;
  {
    auto analytics = state.analytics_state->lock();
    wanted = analytics->consent.crashReports == true;
  }
  // The remaining two cases change nothing: a wanted client that runs is kept, and an unwanted one
  // that doesn't exist needs no work. Repeated calls are therefore harmless.
  if (wanted && !*client) {
    core::ClientOptions options;
    options.environment = core::environment_from_process();
    auto created = core::CrashClient::create(crash_report_address(), options);
    if (!created) return;  // an address that does not parse: no client, no message
    core::install_fault_hook();
    core::set_current_crash_client(*created);
    *client = std::move(*created);
  } else if (!wanted && *client) {
    // Withdrawn before it is closed, so code asking for the current client no longer gets one that
    // is shutting down.
    core::set_current_crash_client(nullptr);
    (*client)->close(std::chrono::seconds(2));
    client->reset();
  }
}

void close_crash_reporting(AppState& state, std::chrono::milliseconds limit) {
  auto client = state.crash_client.lock();
  if (!*client) return;
  core::set_current_crash_client(nullptr);
  (*client)->close(limit);
  client->reset();
}

core::Diagnostics diagnostics_of(const core::Status& status) {
  core::Diagnostics d;
  d.os_version = core::os_version_text();
  d.shared_port = std::holds_alternative<core::BindShared>(status.config.bind);
  if (status.node) {
    d.node_present = true;
    d.node_running = status.node->running;
    d.polls = status.node->polls;
    for (const auto& u : status.node->universes) d.universes.push_back({u.portAddress, u.fps});
    d.errors = status.node->errors;
  }
  // Added after the node's own errors, and also when there is no node, so a node that failed to
  // start still shows its reason.
  if (status.nodeError) d.errors.push_back(status.nodeError->message);
  return d;
}

}  // namespace lumiko
