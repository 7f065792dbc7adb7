#include "lumiko/core/analytics_send.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "report_server.hpp"

namespace lumiko::core {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::ReportServer;

const std::string kInstall = "00112233445566778899aabbccddeeff";

json body(const std::string& event, const std::string& id = kInstall) {
  return {{"api_key", "phc_k"}, {"event", event}, {"distinct_id", id}, {"properties", {{"$lib", "lumiko"}}},
          {"timestamp", "2026-01-01T00:00:00Z"}};
}

SharedAnalytics shared_state(const ReportServer& server, bool on = true) {
  auto state = std::make_shared<PoisonMutex<AnalyticsState>>();
  auto s = state->lock();
  s->consent = on ? Consent{true, kInstall, 1, std::nullopt} : Consent{false, std::nullopt, 1, std::nullopt};
  s->endpoint = AnalyticsEndpoint{"http://127.0.0.1:" + std::to_string(server.port()), "phc_k"};
  return state;
}

std::vector<std::string> events_of(ReportServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) out.push_back(json::parse(r.body)["event"].get<std::string>());
  return out;
}

TEST(AnalyticsSend, PostsTheBodyToCapture) {
  ReportServer server;
  const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string bases[] = {host, host + "/", host + "///"};
  for (const auto& base : bases) {
    const json b = body("session_start");
    ASSERT_TRUE(post_capture(base, b, testing::hang_bound)) << base;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/capture/");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    EXPECT_EQ(r.headers.count("user-agent"), 0u);
    EXPECT_EQ(r.body,
              "{\"api_key\":\"phc_k\",\"distinct_id\":\"" + kInstall +
                  "\",\"event\":\"session_start\",\"properties\":{\"$lib\":\"lumiko\"},"
                  "\"timestamp\":\"2026-01-01T00:00:00Z\"}");
  }
  EXPECT_EQ(capture_url("https://events.example.org//"), "https://events.example.org/capture/");
}

TEST(AnalyticsSend, FailuresAreNamed) {
  ReportServer failing(500);
  auto answered = post_capture("http://127.0.0.1:" + std::to_string(failing.port()), body("x"), 5s);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), "HTTP status 500");
  EXPECT_FALSE(post_capture("http://127.0.0.1:1", body("x"), 5s));
}

TEST(AnalyticsSend, AFailedBodyDoesNotStopTheBatch) {
  ReportServer server(500);
  auto state = shared_state(server);
  const AnalyticsEndpoint endpoint = *state->lock()->endpoint;
  analytics_send_thread({body("a"), body("b"), body("c")}, endpoint, state);
  EXPECT_EQ(events_of(server), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(AnalyticsSend, NothingLeavesWithoutConsent) {
  ReportServer server;
  auto refused = shared_state(server, false);
  const AnalyticsEndpoint endpoint = *refused->lock()->endpoint;
  analytics_send_thread({body("a"), body("b")}, endpoint, refused);
  EXPECT_TRUE(server.requests().empty());

  // A new install id (or none) stops the batch at the first body of the old one.
  auto on = shared_state(server);
  analytics_send_thread({body("a"), body("b", "ffffffffffffffffffffffffffffffff"), body("c")}, endpoint, on);
  EXPECT_EQ(events_of(server), (std::vector<std::string>{"a"}));

  // Consent taken back while the batch waits: the rest is not sent.
  on->lock()->consent = Consent{false, std::nullopt, 1, std::nullopt};
  analytics_send_thread({body("d")}, endpoint, on);
  on->lock()->endpoint.reset();
  on->lock()->consent = Consent{true, kInstall, 1, std::nullopt};
  analytics_send_thread({body("e")}, endpoint, on);
  EXPECT_EQ(events_of(server), (std::vector<std::string>{"a"}));
}

TEST(AnalyticsSend, TheSenderSendsInOrderOnOneThread) {
  ReportServer server;
  auto state = shared_state(server);
  AnalyticsSender sender(state);
  sender.send({body("a"), body("b")});
  sender.send({body("c")});
  ASSERT_TRUE(server.wait_for(3));
  EXPECT_EQ(events_of(server), (std::vector<std::string>{"a", "b", "c"}));

  // Nothing is queued without events or without an endpoint.
  sender.send({});
  state->lock()->endpoint.reset();
  sender.send({body("d")});
  EXPECT_TRUE(sender.idle_within(testing::hang_bound));
  EXPECT_EQ(server.requests().size(), 3u);
}

// Threads of this process now.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(AnalyticsSend, AStalledServiceHoldsOneThreadAndABoundedQueue) {
  ReportServer server;
  server.stall(true);
  auto state = shared_state(server);
  const std::size_t before = thread_count();
  {
    // The stalled request outlasts the test however slowly the machine runs it: the first batch stays under way.
    auto owned = std::make_unique<AnalyticsSender>(state, kAnalyticsQueueLimit, std::chrono::minutes(30));
    AnalyticsSender& sender = *owned;
    // 16 callers, 250 batches each, as a page that reports every click would.
    std::vector<std::thread> callers;
    for (int t = 0; t < 16; ++t) {
      callers.emplace_back([&, t] {
        for (int i = 0; i < 250; ++i) sender.send({body("e" + std::to_string(t) + "-" + std::to_string(i))});
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_LE(thread_count(), before + 1);
    // The first batch is under way; all but the newest ones that fit were dropped.
    EXPECT_GE(sender.dropped(), 4000u - 1 - kAnalyticsQueueLimit);
    EXPECT_FALSE(sender.idle_within(100ms));
    // Leaving abandons the stalled request instead of waiting for its own time-out (half an hour: a sender that
    // waited for it would hold the test past its time-out).
    owned.reset();
  }
  EXPECT_EQ(thread_count(), before);
  EXPECT_LE(server.requests().size(), 1u);

  // A batch larger than the whole queue keeps its newest events.
  ReportServer answering;
  auto live = shared_state(answering);
  AnalyticsSender sender(live, 2);
  server.stall(false);
  sender.send({body("x"), body("y"), body("z")});
  ASSERT_TRUE(answering.wait_for(2));
  EXPECT_EQ(events_of(answering), (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(sender.dropped(), 1u);
}

TEST(AnalyticsSend, AThreadThatCannotStartDropsTheBatch) {
  ReportServer server;
  auto state = shared_state(server);
  SendThreadStarter refusing = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
  };
  EXPECT_NO_THROW(EXPECT_FALSE(exit_flush({body("a")}, state->lock()->endpoint, 2s, refusing)));
  EXPECT_TRUE(server.requests().empty());
}

TEST(AnalyticsSend, TheExitFlush) {
  ReportServer server;
  const AnalyticsEndpoint endpoint{"http://127.0.0.1:" + std::to_string(server.port()), "phc_k"};
  EXPECT_TRUE(exit_flush({body("session_end")}, endpoint, testing::hang_bound));
  EXPECT_EQ(events_of(server), (std::vector<std::string>{"session_end"}));
  int started = 0;
  SendThreadStarter counting = [&](std::function<void()>) { ++started; };
  EXPECT_TRUE(exit_flush({}, endpoint, 2s, counting));
  EXPECT_TRUE(exit_flush({body("x")}, std::nullopt, 2s, counting));
  EXPECT_EQ(started, 0);
}

TEST(AnalyticsSend, AStalledServiceHoldsTheExitAtMostTwoSeconds) {
  // The sender is a thread the test can join once the stand-in is gone, so the
  // thread the exit leaves behind ends (and frees its TLS state) before the test does.
  std::thread sender;
  std::atomic<bool> sent{false};
  {
    ReportServer server;
    server.stall(true);
    const AnalyticsEndpoint endpoint{"http://127.0.0.1:" + std::to_string(server.port()), "phc_k"};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(exit_flush({body("a"), body("b"), body("c")}, endpoint, kExitFlushLimit,
                            [&](std::function<void()> work) {
                              sender = std::thread([&sent, work = std::move(work)] {
                                work();
                                sent = true;
                              });
                            }));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The wait lasts its limit and ends short of the three bodies' own time-outs: the sender is still held by the
    // stalled service when the exit goes on.
    EXPECT_GE(waited, kExitFlushLimit - 100ms);
    EXPECT_FALSE(sent);
  }
  if (sender.joinable()) sender.join();
}

}  // namespace
}  // namespace lumiko::core
