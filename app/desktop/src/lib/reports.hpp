#pragma once
// Crash reporting in the shell: the crash-report address, the client that
// follows the stored crash-report answer, and the diagnostics of problem reports.
#include <chrono>
#include <string>

#include "lumiko/core/reports.hpp"
#include "lumiko/core/status.hpp"

namespace lumiko {

struct AppState;

// The crash-report address: the one built into the program.
std::string crash_report_address();
// Test seam: test programs point reports at a stand-in server. The shipped
// program never calls it, so nothing outside the build changes the address.
void set_crash_report_address_for_tests(std::string address);
// Whether reports can be sent at all: the address parses.
bool reports_enabled();

// Starts, keeps or closes the client according to the stored answer. Takes
// the crash_client lock, then briefly the analytics lock.
void setup_crash_reporting(AppState& state);

// The exit step: closes a running client, waiting at most `limit` for the
// events still queued.
void close_crash_reporting(AppState& state, std::chrono::milliseconds limit = std::chrono::seconds(2));

// What a problem report says about the program, from the status record.
core::Diagnostics diagnostics_of(const core::Status& status);

}  // namespace lumiko
