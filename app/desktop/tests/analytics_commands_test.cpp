// The analytics answer, the usage report and usage actions through the
// command table, the pump's observation and the exit flush, against a
// stand-in analytics service on 127.0.0.1.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <thread>

#include "command_harness.hpp"
#include "lib/analytics.hpp"
#include "lib/app_state.hpp"
#include "lumiko/core/analytics_send.hpp"
#include "lumiko/core/reports.hpp"
#include "lumiko/core/text_file.hpp"
#include "report_server.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace core = lumiko::core;
using core::testing::ReportServer;

namespace {

// Each test gets its own report server and app state. Commands go through the harness's ok and
// error, the posts they cause land in the server, and the tests then read both the posts and the
// locked analytics state.
class AnalyticsCommandsTest : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-analytics-commands");
    state = manage_app_state();
    ASSERT_TRUE(state);
    // Set before any command runs, so that every post of the test goes to the port this server was
    // given.
    state->analytics_state->lock()->endpoint =
        core::AnalyticsEndpoint{"http://127.0.0.1:" + std::to_string(server.port()) + "/", "phc_stand_in"};
  }

  // Throws when fewer than i + 1 requests have arrived, since posts are sent in the background;
  // wait for the count with wait_for first.
  json body(std::size_t i) { return json::parse(server.requests().at(i).body); }

  // Several values are chosen to be altered on the way out: a repeated and two unwanted profiles,
  // more custom lights than lights, a line break in the GPU name and a screen height beyond the
  // limit.
  const json usage = {{"fixtureProfiles", {"generic/rgb-par", "user/mine", "Bad/Id", "generic/rgb-par"}},
                      {"customLights", 9},
                      {"lights", 4},
                      {"movingHeads", true},
                      {"language", "en_US.UTF-8"},
                      {"gpu", "llvmpipe\n(LLVM 15)"},
                      {"screenWidth", 2560},
                      {"screenHeight", 30000}};

  // Declared before the state, so it is destroyed after this fixture's reference to the state is
  // let go.
  ReportServer server;
  std::shared_ptr<lumiko::AppState> state;
};

TEST_F(AnalyticsCommandsTest, TheAnswerShowsInTheStatus) {
  // Null means the question has not been answered yet, which is distinct from the false checked
  // further down.
  EXPECT_EQ(ok("get_status")["analyticsConsent"], nullptr);
  json status = ok("set_analytics_consent", {{"consent", true}});
  EXPECT_EQ(status["analyticsConsent"], true);
  EXPECT_EQ(status["crashReportsConsent"], nullptr);
  // Reads the saved file rather than the reply, to show that the answer reached the disk with a
  // new install id.
  const core::Consent given = core::deserialize_consent(dir / "stats.json");
  ASSERT_TRUE(given.installId);
  EXPECT_EQ(given.installId->size(), 32u);
  EXPECT_EQ(given.revision, 1u);

  EXPECT_EQ(ok("set_analytics_consent", {{"consent", false}})["analyticsConsent"], false);
  EXPECT_EQ(ok("get_status")["analyticsConsent"], false);
  // Withdrawing the consent erases the install id but keeps the revision at 1. The comparison is
  // byte for byte, so it also fixes the key order, the indentation and the absence of a final line
  // break.
  EXPECT_EQ(*core::read_file_bytes(dir / "stats.json"),
            "{\n  \"consent\": false,\n  \"installId\": null,\n  \"revision\": 1,\n  \"crashReports\": null\n}");

  EXPECT_EQ(error("set_analytics_consent", {{"consent", "yes"}}),
            "invalid args `consent` for command `set_analytics_consent`: invalid type: string \"yes\", expected a "
            "boolean");
}

TEST_F(AnalyticsCommandsTest, AFailedSaveAnswersItsTextAndKeepsTheAnswer) {
  // A directory in the file's place makes the save fail whatever rights the test runs with.
  fs::create_directories(dir / "stats.json");
  const json reply = error("set_analytics_consent", {{"consent", true}});
  ASSERT_TRUE(reply.is_string());
  EXPECT_NE(reply.get<std::string>().find("(os error"), std::string::npos) << reply;
  // The answer in memory must not run ahead of the file: after the failed save it is still
  // unanswered.
  EXPECT_EQ(ok("get_status")["analyticsConsent"], nullptr);
}

TEST_F(AnalyticsCommandsTest, TheUsageReportStartsTheSession) {
  ok("set_analytics_consent", {{"consent", true}});
  EXPECT_EQ(ok("report_usage", {{"usage", usage}}), nullptr);
  ASSERT_TRUE(server.wait_for(1));
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.path, "/capture/");
  const json start = body(0);
  std::string install_id, session_id;
  {
    // The ids are made at run time, so they are copied out for the comparison below. The guard
    // ends with the block, which frees the lock before further commands and the pump's
    // observation.
    auto analytics = state->analytics_state->lock();
    install_id = *analytics->consent.installId;
    session_id = analytics->session->session_id;
  }
  // Shows the cleaning of the usage values. The height 30000 is cut to 20000, the 9 custom lights
  // to the 4 lights there are, the language loses its dot and its digit, and the GPU name its line
  // break. Of the four profiles one "generic/rgb-par" is left.
  const json expected_properties = {{"$process_person_profile", false},
                                    {"$lib", "lumiko"},
                                    {"$session_id", session_id},
                                    {"$app_version", "0.35.0"},
                                    {"$os", "Linux"},
                                    {"$os_version", core::os_version_text()},
                                    {"arch", core::build_arch()},
                                    {"$screen_width", 2560},
                                    {"$screen_height", 20000},
                                    {"language", "en_USUTF-"},
                                    {"gpu", "llvmpipe(LLVM 15)"},
                                    {"lights", 4},
                                    {"custom_lights", 4},
                                    {"fixture_profiles", {"generic/rgb-par"}},
                                    {"moving_heads", true},
                                    {"source", "live"},
                                    {"dmx_receiving", false},
                                    {"replay_playing", false}};
  EXPECT_EQ(start["api_key"], "phc_stand_in");
  EXPECT_EQ(start["event"], "session_start");
  EXPECT_EQ(start["distinct_id"], install_id);
  EXPECT_EQ(start["properties"], expected_properties);
  ASSERT_TRUE(start["timestamp"].is_string());
  EXPECT_EQ(start["timestamp"].get<std::string>().back(), 'Z');

  // Live DMX arrives: the pump's next observation reports it.
  const std::array<std::uint8_t, 3> frame{255, 0, 0};
  core::on_dmx_frame(*state->live_feed, 0, frame);
  // Called directly in place of a running pump, so the moment of the observation is fixed.
  lumiko::record_pump_activity(*state);
  ASSERT_TRUE(server.wait_for(2));
  EXPECT_EQ(body(1)["event"], "dmx_received");
  EXPECT_EQ(body(1)["properties"]["dmx_receiving"], true);

  // An action joins the session.
  EXPECT_EQ(ok("track_usage", {{"event", {{"event", "fixture_added"}, {"quantity", 2}}}}), nullptr);
  ASSERT_TRUE(server.wait_for(3));
  EXPECT_EQ(body(2)["event"], "fixture_added");
  EXPECT_EQ(body(2)["properties"]["quantity"], 2);
  // The same session id as in the first post shows that the action did not open a session of its
  // own.
  EXPECT_EQ(body(2)["properties"]["$session_id"], session_id);
}

TEST_F(AnalyticsCommandsTest, WithoutConsentNothingIsKeptOrSent) {
  EXPECT_EQ(ok("report_usage", {{"usage", usage}}), nullptr);
  EXPECT_EQ(ok("track_usage", {{"event", {{"event", "renderer_start_failed"}}}}), nullptr);
  const std::array<std::uint8_t, 1> frame{1};
  // Live input alone must not open a session either, so the pump's observation is tried without
  // consent too.
  core::on_dmx_frame(*state->live_feed, 0, frame);
  lumiko::record_pump_activity(*state);
  {
    // Both stay empty, so a later yes has no earlier usage to send. The guard is released before
    // the next command.
    auto analytics = state->analytics_state->lock();
    EXPECT_FALSE(analytics->usage);
    EXPECT_FALSE(analytics->session);
  }
  ok("set_analytics_consent", {{"consent", false}});
  // An empty usage object reads without error, so each of its fields may be left out.
  EXPECT_EQ(ok("report_usage", {{"usage", json::object()}}), nullptr);
  // With no session there is nothing to send, and the flush counts as finished.
  EXPECT_TRUE(lumiko::flush_analytics_at_exit(*state));
  // A post that must not happen can only be shown by waiting; 300 ms is the time allowed for one
  // to turn up.
  EXPECT_FALSE(server.wait_for(1, std::chrono::milliseconds(300)));
}

TEST_F(AnalyticsCommandsTest, ArgumentsThatDoNotRead) {
  struct Case {
    std::string command;
    json args;
    std::string text;
  };
  // The number cases differ in their text: -1 is a whole number outside the range and names the
  // range, while 1.5 is not whole and gets the shorter text. Fields are also checked per event, so
  // `quantity` is unknown to one event and required by another.
  const Case cases[] = {
      {"report_usage", {{"usage", {{"lights", -1}}}},
       "invalid args `usage` for command `report_usage`: `lights`: expected a whole number from 0 to 4294967295"},
      {"report_usage", {{"usage", {{"lights", 1.5}}}},
       "invalid args `usage` for command `report_usage`: `lights`: expected a whole number"},
      {"report_usage", {{"usage", {{"gpu", nullptr}}}},
       "invalid args `usage` for command `report_usage`: `gpu`: expected a text"},
      {"track_usage", {{"event", {{"event", "renderer_start_failed"}, {"quantity", 1}}}},
       "invalid args `event` for command `track_usage`: unknown field `quantity`"},
      {"track_usage", {{"event", {{"event", "describe_plan"}, {"outcome", "perhaps"}, {"steps", 1}}}},
       "invalid args `event` for command `track_usage`: `outcome`: unknown variant `perhaps`, expected one of "
       "`applied`, `discarded`, `asked`, `no_plan`, `failed`"},
      {"track_usage", {{"event", {{"event", "fixture_added"}}}},
       "invalid args `event` for command `track_usage`: missing field `quantity`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.text) << c.args.dump();
  const json missing = error("report_usage", json::object());
  EXPECT_NE(missing.get<std::string>().find("invalid args `usage` for command `report_usage`"), std::string::npos);
}

TEST_F(AnalyticsCommandsTest, AStalledServiceDoesNotHoldTheExitPastItsLimit) {
  server.stall(true);
  ok("set_analytics_consent", {{"consent", true}});
  ok("report_usage", {{"usage", usage}});
  // Makes sure the first post is already stuck at the server before the exit begins.
  ASSERT_TRUE(server.wait_for(1));
  // Each exit post gives up after 2 s of its own, so with the exit's default
  // limit (also 2 s) either may end first; a shorter limit shows the exit goes
  // on without the stalled post.
  EXPECT_FALSE(lumiko::flush_analytics_at_exit(*state, std::chrono::milliseconds(300)));
  // The closing event still reaches the server although the flush answered false, so it does not
  // queue behind the stalled post.
  ASSERT_TRUE(server.wait_for(2));
  EXPECT_EQ(body(1)["event"], "session_end");
  auto analytics = state->analytics_state->lock();
  // The session is closed and the usage cleared even when the flush ran out of time.
  EXPECT_FALSE(analytics->session);
  EXPECT_FALSE(analytics->usage);
}

TEST(AnalyticsThreads, TheHeartbeatNameFitsLinux) {
  // Linux takes 15 characters and a closing zero for a thread name and refuses longer ones, so the
  // label is cut to its first 15. The 11 characters of "lumiko pump" stay whole.
  EXPECT_EQ(lumiko::linux_thread_name(lumiko::kHeartbeatThreadLabel), "lumiko heartbea");
  EXPECT_EQ(lumiko::linux_thread_name("lumiko pump"), "lumiko pump");
}

// Threads of this process now.
std::size_t thread_count() {
  std::size_t n = 0;
  // Linux lists one directory here for each thread of the process.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(AnalyticsCommandsTest, AStalledServiceHoldsOneSendingThread) {
  server.stall(true);
  ok("set_analytics_consent", {{"consent", true}});
  ok("report_usage", {{"usage", usage}});
  ASSERT_TRUE(server.wait_for(1));
  // Counted once the first post is under way, so the sending thread is normally part of the number
  // already.
  const std::size_t before = thread_count();
  for (int i = 0; i < 4000; ++i) ok("track_usage", {{"event", {{"event", "fixture_added"}, {"quantity", 1}}}});
  EXPECT_LE(thread_count(), before + 1);
  // While the one post hangs, the queue fills to its limit and the rest of the 4000 actions are
  // dropped. This bounds memory as well as threads.
  EXPECT_GE(state->analytics_sender->dropped(), 4000u - core::kAnalyticsQueueLimit);
}

}  // namespace
