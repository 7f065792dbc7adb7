// Crash-report consent, the pending crash report, problem reports and UI
// error reports through the command table, against a stand-in report server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "command_harness.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/reports.hpp"
#include "lumiko/core/consent.hpp"
#include "lumiko/core/fault_hook.hpp"
#include "lumiko/core/text_file.hpp"
#include "report_server.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace core = lumiko::core;
using core::testing::ReportServer;
using core::testing::split_envelope;

namespace {

// Every test runs its own report server and app folder. The server is a member, so it already
// listens when SetUp asks for its address and outlives the closing of crash reporting in TearDown.
class ReportCommandsTest : public CommandHarness {
 protected:
  void SetUp() override {
    // Set before the app opens, so that nothing in the app can start with another address.
    lumiko::set_crash_report_address_for_tests(server.dsn());
    open_app("lumiko-report-commands");
    state = manage_app_state();
    ASSERT_TRUE(state);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when state may still be null. The short
    // limit keeps an unanswered report from holding up each test.
    if (state) lumiko::close_crash_reporting(*state, std::chrono::milliseconds(100));
    CommandHarness::TearDown();
  }

  // Parses the event part of the i-th request's envelope. at() throws when that request has not
  // arrived, so tests wait for it on the server first.
  json event(std::size_t i) { return json::parse(split_envelope(server.requests().at(i).body).event); }
  // A pending crash is two things, the file and the flag in the state, and both are set here. The
  // temporary stream closes at the end of its statement, so the file is complete before the flag
  // says so.
  void put_pending(const std::string& message) {
    std::ofstream(dir / "crash-report.json") << core::fault_event(message, json::array()).dump();
    *state->pending_crash.lock() = true;
  }

  ReportServer server;
  std::shared_ptr<lumiko::AppState> state;
};

TEST_F(ReportCommandsTest, ReportsAreEnabledOnlyWithAnAddressThatParses) {
  EXPECT_EQ(ok("get_status")["reportsEnabled"], true);
  lumiko::set_crash_report_address_for_tests("");
  EXPECT_EQ(ok("get_status")["reportsEnabled"], false);
  lumiko::set_crash_report_address_for_tests(server.dsn());
}

TEST_F(ReportCommandsTest, ConsentStartsAndStopsTheClient) {
  // Null is the third answer beside true and false: the question has not been answered yet. UI
  // errors are then dropped, as after a no.
  EXPECT_EQ(ok("get_status")["crashReportsConsent"], nullptr);
  EXPECT_EQ(ok("report_ui_error", {{"message", "m"}, {"stack", ""}}), false);

  json status = ok("set_crash_reports_consent", {{"consent", true}});
  EXPECT_EQ(status["crashReportsConsent"], true);
  // Read back from the file, which shows that the answer was saved and not just kept in memory.
  EXPECT_EQ(core::deserialize_consent(dir / "stats.json").crashReports, true);
  auto first = core::current_crash_client();
  ASSERT_TRUE(first);
  // Saying yes again saves again and keeps the running client.
  ok("set_crash_reports_consent", {{"consent", true}});
  EXPECT_EQ(core::current_crash_client(), first);

  EXPECT_EQ(ok("report_ui_error", {{"message", "bad /home/ann/x"}, {"stack", "at f (a.js:1:2)"}}), true);
  // The command returns true before the server need have seen the report, so event(0) is read only
  // after this wait.
  ASSERT_TRUE(server.wait_for(1));
  const json e = event(0);
  EXPECT_EQ(e["tags"]["kind"], "ui_error");
  // The home folder is cut to ~ before sending, which keeps the user's name out of the report.
  EXPECT_EQ(e["message"], "bad ~/x");
  EXPECT_EQ(e["release"], "0.35.0");
  EXPECT_TRUE(e.contains("environment"));

  EXPECT_EQ(ok("set_crash_reports_consent", {{"consent", false}})["crashReportsConsent"], false);
  EXPECT_EQ(core::current_crash_client(), nullptr);
  EXPECT_EQ(ok("report_ui_error", {{"message", "m"}, {"stack", ""}}), false);
  ok("set_crash_reports_consent", {{"consent", true}});
  EXPECT_NE(core::current_crash_client(), first);
}

TEST_F(ReportCommandsTest, AFailedConsentSaveChangesNothing) {
  fs::create_directories(dir / "stats.json");  // a folder where the file should be
  // The failed save must leave both the answer in memory and the client untouched; otherwise
  // reports could go out on a consent that the next start would not find.
  const json reply = error("set_crash_reports_consent", {{"consent", true}});
  EXPECT_TRUE(reply.is_string());
  EXPECT_EQ(ok("get_status")["crashReportsConsent"], nullptr);
  EXPECT_EQ(core::current_crash_client(), nullptr);
  EXPECT_EQ(error("set_crash_reports_consent", {{"consent", "yes"}}),
            "invalid args `consent` for command `set_crash_reports_consent`: invalid type: string \"yes\", expected a "
            "boolean");
}

TEST_F(ReportCommandsTest, SendingThePendingCrash) {
  EXPECT_EQ(error("send_pending_crash"), "There is no crash report to send.");
  put_pending("fault in /home/ann/x");
  EXPECT_EQ(ok("get_status")["pendingCrash"], true);
  // Consent is still unanswered here: sending the pending crash is a request of its own and needs
  // no yes to crash reports.
  json status = ok("send_pending_crash");
  EXPECT_EQ(status["pendingCrash"], false);
  // The file goes once the report is sent, so the same crash is not offered again.
  EXPECT_FALSE(fs::exists(dir / "crash-report.json"));
  ASSERT_TRUE(server.wait_for(1));
  const json e = event(0);
  EXPECT_EQ(e["exception"]["values"][0]["value"], "fault in ~/x");
  EXPECT_EQ(e["level"], "fatal");
}

TEST_F(ReportCommandsTest, APendingCrashThatCannotBeSentStays) {
  ReportServer refusing(500);
  // Changed after the app opened, and the send below still fails on this server: the command uses
  // the address current at the time of the call.
  lumiko::set_crash_report_address_for_tests(refusing.dsn());
  put_pending("x");
  EXPECT_EQ(error("send_pending_crash"), core::kReportSendFailed);
  EXPECT_TRUE(fs::exists(dir / "crash-report.json"));
  EXPECT_EQ(ok("get_status")["pendingCrash"], true);
  EXPECT_EQ(ok("discard_pending_crash")["pendingCrash"], false);
  EXPECT_FALSE(fs::exists(dir / "crash-report.json"));
  // The refusing server ends with this test body, so the address goes back to the one that lives
  // through TearDown.
  lumiko::set_crash_report_address_for_tests(server.dsn());
}

TEST_F(ReportCommandsTest, ARemovedPendingReportStaysPendingUntilDiscarded) {
  put_pending("x");
  fs::remove(dir / "crash-report.json");
  // The flag alone is not enough to send. The failed attempt leaves it set, and discarding clears
  // it even with no file to delete.
  EXPECT_EQ(error("send_pending_crash"), "There is no crash report to send.");
  EXPECT_EQ(ok("get_status")["pendingCrash"], true);
  EXPECT_EQ(ok("discard_pending_crash")["pendingCrash"], false);
}

TEST_F(ReportCommandsTest, ProblemReports) {
  const std::string refusal = "Describe the problem in up to 5000 characters.";
  // White space alone counts as no description. The email may be null, as here, or left out, as in
  // the next call.
  EXPECT_EQ(error("send_problem_report", {{"description", " \n\t "}, {"email", nullptr}}), refusal);
  EXPECT_EQ(error("send_problem_report", {{"description", std::string(5001, 'x')}}), refusal);
  EXPECT_EQ(server.requests().size(), 0u);
  // 5000 characters outside the basic plane, with spaces around them, are within the limit.
  std::string wide;
  // Each of these is one character but four bytes in UTF-8, so the text is 20000 bytes long: the
  // limit counts characters, after the outer spaces are trimmed.
  for (int i = 0; i < 5000; ++i) wide += "😀";
  EXPECT_EQ(ok("send_problem_report", {{"description", "  " + wide + "  "}, {"email", "   "}}), nullptr);
  EXPECT_EQ(ok("send_problem_report",
               {{"description", "Beams vanish with /home/ann/show at 192.168.0.9"}, {"email", " ann@example.org "}}),
            nullptr);
  ASSERT_TRUE(server.wait_for(2));
  const json plain = event(0);
  // An email of spaces alone counts as none, so the event has no user at all.
  EXPECT_FALSE(plain.contains("user"));
  EXPECT_EQ(plain["message"], wide);
  const json e = event(1);
  EXPECT_EQ(e["message"], "Beams vanish with ~/show at <ip>");
  EXPECT_EQ(e["user"], json({{"email", "ann@example.org"}}));
  EXPECT_EQ(e["level"], "info");
  EXPECT_EQ(e["tags"], json({{"kind", "user_report"}}));
  const std::string diagnostics = e["extra"]["diagnostics"];
  EXPECT_TRUE(diagnostics.starts_with("lumiko 0.35.0\nSystem: linux ")) << diagnostics;
  EXPECT_NE(diagnostics.find("\nListening: own address\n"), std::string::npos) << diagnostics;
  EXPECT_EQ(e["extra"].size(), 1u);
  // Unlike a UI error, a problem report carries no environment, and its extra holds the
  // diagnostics alone.
  EXPECT_FALSE(e.contains("environment"));
}

TEST_F(ReportCommandsTest, TheUiCrashIsSentWhateverTheAnswer) {
  ok("set_crash_reports_consent", {{"consent", false}});
  std::string long_message(4100, 'm');
  EXPECT_EQ(ok("send_ui_crash", {{"message", long_message}, {"stack", "at render (lumiko://localhost/a.js:3:4)"},
                                 {"componentStack", "\n    in App"}}),
            nullptr);
  ASSERT_TRUE(server.wait_for(1));
  const json e = event(0);
  // The 4100 characters are cut to 4000 in both places where the message appears.
  EXPECT_EQ(e["message"].get<std::string>().size(), 4000u);
  EXPECT_EQ(e["exception"]["values"][0]["value"].get<std::string>().size(), 4000u);
  EXPECT_EQ(e["release"], "0.35.0");
  EXPECT_EQ(e["platform"], "javascript");
  EXPECT_EQ(e["extra"]["componentStack"], "\n    in App");
  EXPECT_EQ(e["exception"]["values"][0]["stacktrace"]["frames"][0]["function"], "render");
  EXPECT_EQ(error("send_ui_crash", {{"message", "m"}}),
            "invalid args `stack` for command `send_ui_crash`: command send_ui_crash missing required key stack");
}

TEST_F(ReportCommandsTest, AStalledServerDoesNotHoldTheExit) {
  // Held for 15 s, within the request's own 20 s time-out: an exit that waited for it would see it answered.
  server.stall_for(std::chrono::seconds(15));
  ok("set_crash_reports_consent", {{"consent", true}});
  EXPECT_EQ(ok("report_ui_error", {{"message", "m"}, {"stack", ""}}), true);
  // The request counts as soon as it has arrived, though its answer is still held back, so the
  // exit below begins with a send under way.
  ASSERT_TRUE(server.wait_for(1));
  lumiko::close_crash_reporting(*state);
  EXPECT_EQ(server.answered_after_stall(), 0u) << "the exit waited for the stalled server";
  EXPECT_EQ(core::current_crash_client(), nullptr);
}

// The resident memory of this process, in bytes.
std::uint64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // What follows the six characters of the label is like "  2000 kB": stoull skips the blanks and
  // stops at the unit, and 2000 * 1024 gives 2048000 bytes.
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

TEST_F(ReportCommandsTest, ASilentServiceHoldsAFewDozenReportsAtMost) {
  server.stall(true);
  ok("set_crash_reports_consent", {{"consent", true}});
  const std::string stack(4000, 's');
  const std::uint64_t before = resident_bytes();
  // Each report differs (its number); ten thousand of them, some 12 KB each with their envelope.
  for (int i = 0; i < 10000; ++i) {
    // The number in front matters: equal reports are dropped as repeats and would never fill the
    // queue.
    ok("report_ui_error", {{"message", std::to_string(i) + std::string(4000, 'm')}, {"stack", stack}});
  }
  const std::uint64_t grown = resident_bytes() - std::min(before, resident_bytes());
  // Keeping all ten thousand would take some 120 MB, three times this bound, while a few dozen
  // need well under 1 MB.
  EXPECT_LT(grown, 40u * 1024 * 1024) << "resident memory grew by " << grown << " bytes";
  lumiko::close_crash_reporting(*state);
}

TEST_F(ReportCommandsTest, AnErrorThatRepeatsIsReportedOnceARun) {
  ok("set_crash_reports_consent", {{"consent", true}});
  EXPECT_EQ(ok("report_ui_error", {{"message", "boom"}, {"stack", "at f (a.js:1:2)"}}), true);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(ok("report_ui_error", {{"message", "boom"}, {"stack", "at f (a.js:1:2)"}}), false);
  // Another stack (or another message) is another error.
  EXPECT_EQ(ok("report_ui_error", {{"message", "boom"}, {"stack", "at g (a.js:9:9)"}}), true);
  ASSERT_TRUE(server.wait_for(2));
  // This wait has to run out: it gives a wrongly sent repeat 300 ms to arrive before the count is
  // checked.
  EXPECT_FALSE(server.wait_for(3, std::chrono::milliseconds(300)));
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
