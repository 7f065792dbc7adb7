// The maker's service requests: tidying its messages, error replies for every
// code, and describe_plan / read_manual through the command table against the
// stand-in service (body, headers, caps, time-outs).
#include "service/service_requests.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "command_harness.hpp"
#include "service_fixture.hpp"

namespace {

using json = nlohmann::json;
using lumiko::ServerErrorReply;
using service_test::StandIn;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ServiceMessages, AreTidiedToOneLineOfAtMost300Characters) {
  EXPECT_EQ(lumiko::tidy_service_message("one\a two\n\nthree"), "one two three");
  EXPECT_EQ(lumiko::tidy_service_message(" \t\n "), std::nullopt);
  EXPECT_EQ(lumiko::tidy_service_message(""), std::nullopt);
  const std::string exactly(300, 'a');
  EXPECT_EQ(lumiko::tidy_service_message(exactly), exactly);
  // 400 characters (two bytes each) become 299 of them and an ellipsis.
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "\xC3\xA9";
  std::string cut;
  for (int i = 0; i < 299; ++i) cut += "\xC3\xA9";
  EXPECT_EQ(lumiko::tidy_service_message(long_text), cut + "\u2026");
}

TEST(ServiceErrors, EveryReplyGivesItsCodeMessageResetsAndDetail) {
  const std::string problem(lumiko::kServiceProblem);
  struct Case {
    const char* name;
    long status;
    std::string body;
    const char* own;
    ServerErrorReply out;
  };
  const std::string long_message(400, 'x');
  const Case cases[] = {
      {"503 with HTML", 503, "<html>down</html>", "noPlan", {"server", problem, std::nullopt, "HTTP 503"}},
      {"429 quota, no message, a date", 429, R"({"error":"quota","message":"","resets":"2027-01-05"})", "noFixture",
       {"quota", std::string(lumiko::kServiceTooMany), "2027-01-05", std::nullopt}},
      {"403 quota, a message, a 9-character reset", 403,
       R"({"error":"quota","message":"  Monthly\nlimit  ","resets":"2027-1-05"})", "noPlan",
       {"quota", "Monthly limit", std::nullopt, std::nullopt}},
      {"422 noPlan with three spaces, to describe", 422, R"({"error":"noPlan","message":"   "})", "noPlan",
       {"noPlan", "", std::nullopt, std::nullopt}},
      {"422 noPlan with three spaces, to read_manual", 422, R"({"error":"noPlan","message":"   "})", "noFixture",
       {"server", problem, std::nullopt, "HTTP 422 noPlan: "}},
      {"422 noFixture with a message", 422, R"({"error":"noFixture","message":"No table."})", "noFixture",
       {"noFixture", "No table.", std::nullopt, std::nullopt}},
      {"400 another code, a bell and line breaks", 400, "{\"error\":\"badInput\",\"message\":\"one\\u0007two\\n\\nthree\"}",
       "noPlan", {"server", "one two three", std::nullopt, "HTTP 400 badInput: one two three"}},
      {"400 another code, no message", 400, R"({"error":"badInput"})", "noPlan",
       {"server", std::string(lumiko::kServiceOutdated), std::nullopt, "HTTP 400 badInput: "}},
      {"500 quota: outside 400-499", 500, R"({"error":"quota","message":"m","resets":"2027-01-05"})", "noPlan",
       {"server", problem, std::nullopt, "HTTP 500 quota: m"}},
      {"a body without error", 422, R"({"message":"m"})", "noPlan", {"server", problem, std::nullopt, "HTTP 422"}},
      {"error not a text", 422, R"({"error":7})", "noPlan", {"server", problem, std::nullopt, "HTTP 422"}},
      {"trailing white space is fine", 422, "{\"error\":\"noPlan\",\"message\":\"m\"}\n \t", "noPlan",
       {"noPlan", "m", std::nullopt, std::nullopt}},
      {"trailing text is not", 422, R"({"error":"noPlan"} x)", "noPlan", {"server", problem, std::nullopt, "HTTP 422"}},
      {"a 400-character message", 418, R"({"error":"teapot","message":")" + long_message + R"("})", "noPlan",
       {"server", std::string(299, 'x') + "\u2026", std::nullopt, "HTTP 418 teapot: " + std::string(299, 'x') + "\u2026"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lumiko::error_from_reply(c.status, bytes(c.body), c.own), c.out) << c.name;

  EXPECT_EQ(lumiko::server_error_reply({"quota", "m", "2027-01-05", std::nullopt}).dump(),
            R"({"code":"quota","message":"m","resets":"2027-01-05"})");
  EXPECT_EQ(lumiko::server_error_reply({"server", "m", std::nullopt, "HTTP 503"}).dump(),
            R"({"code":"server","message":"m","detail":"HTTP 503"})");
}

class ServiceCommands : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-service-commands");
    state = std::make_shared<lumiko::ServiceState>();
    state->ca_file = StandIn::get().ca();
    state->describe.timeout = 10s;
    state->read_manual.timeout = 10s;
    app->manage(state);
  }
  void service(const std::string& how = "") { state->base_url = StandIn::get().url(how); }

  std::shared_ptr<lumiko::ServiceState> state;
};

TEST_F(ServiceCommands, PostTheRequestWrappedAndAnswerTheServicesObject) {
  REQUIRE_STAND_IN();
  // Two slashes at the end of the base still give one before the path. The
  // echo holds no "fixture", so the command refuses it; the stand-in kept the request.
  service("t-echo//");
  const json request = {{"text", "Ch 1 dimmer"}, {"images", json::array()}, {"b", {{"z", 1}, {"a", 2}}}};
  EXPECT_EQ(call("read_manual", {{"request", request}}).status, 422);
  const json seen = StandIn::get().requests().back();
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["path"], "/t-echo/v1/manual");
  EXPECT_EQ(seen["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(seen["headers"]["User-Agent"], "lumiko/0.35.0");
  // Compact, every object's members in byte order of their keys.
  EXPECT_EQ(seen["body"],
            R"({"appVersion":"0.35.0","request":{"b":{"a":2,"z":1},"images":[],"text":"Ch 1 dimmer"}})");

  service();
  auto read = call("read_manual", {{"request", {{"text", "a par"}}}});
  ASSERT_EQ(read.status, 200) << read.text;
  EXPECT_EQ(read.body["manufacturer"], "Stand-in Lights");
  EXPECT_EQ(read.body["fixture"]["name"], "Stand-in Par 7");
  auto cannot = call("read_manual", {{"request", {{"text", "cannot"}}}});
  ASSERT_EQ(cannot.status, 200) << "a null fixture is the member all the same";
  EXPECT_TRUE(cannot.body["fixture"].is_null());
  EXPECT_EQ(cannot.body["cannot"], "  The photo shows a price list, not a DMX table.  ");
  auto plan = call("describe_plan", {{"request", {{"text", "uplights"}}}});
  ASSERT_EQ(plan.status, 200);
  EXPECT_EQ(plan.text, R"({"plan":null})");

  EXPECT_EQ(error("read_manual", {{"request", {{"text", "noFixture"}}}}),
            json::parse(R"({"code":"noFixture","message":"No DMX table in what was sent."})"));
  EXPECT_EQ(error("read_manual", {{"request", {{"text", "quota"}}}}),
            json::parse(R"({"code":"quota","message":"You've read 20 manuals this month.","resets":"2027-01-05"})"));
  EXPECT_EQ(error("describe_plan", {{"request", {{"text", "noPlan"}}}}),
            json::parse(R"({"code":"noPlan","message":""})"));
}

TEST_F(ServiceCommands, DescribeAnswersReachThePageAsTheyCame) {
  REQUIRE_STAND_IN();
  service();
  const std::string problem(lumiko::kServiceProblem);
  struct Case {
    const char* sentence;
    int status;
    json body;  // the plan's first step's op, or the error answered
  };
  const Case cases[] = {
      {"8 uplights along the back wall", 200, "add_lights"},
      {"which wall?", 200, "ask"},
      {"nothing at all", 200, nullptr},  // no steps, the service's reason
      {"noPlan", 422, {{"code", "noPlan"}, {"message", ""}}},
      {"noPlan:lumiko can't juggle.", 422, {{"code", "noPlan"}, {"message", "lumiko can't juggle."}}},
      {"over quota", 422, {{"code", "quota"}, {"message", std::string(lumiko::kServiceTooMany)}, {"resets", "2027-01-05"}}},
      {"outage", 422, {{"code", "server"}, {"message", problem}, {"detail", "HTTP 503"}}},
      {"size 65536", 200, "add_lights"},
      {"size 65537", 422, {{"code", "server"}, {"message", problem}}},
  };
  for (const auto& c : cases) {
    auto answer = call("describe_plan", {{"request", {{"sentence", c.sentence}, {"language", "en"}}}});
    ASSERT_EQ(answer.status, c.status) << c.sentence << ": " << answer.text;
    if (c.status != 200)
      EXPECT_EQ(answer.body, c.body) << c.sentence;
    else if (c.body.is_null())
      EXPECT_EQ(answer.body["plan"]["steps"], json::array()) << c.sentence;
    else
      EXPECT_EQ(answer.body["plan"]["steps"][0]["op"], c.body) << c.sentence;
  }
  // The sentence went out inside the request as it was given.
  const json seen = json::parse(StandIn::get().requests().back()["body"].get<std::string>());
  EXPECT_EQ(seen["request"]["sentence"], "size 65537");
}

TEST_F(ServiceCommands, RepliesAreCappedAndFailuresNamed) {
  REQUIRE_STAND_IN();
  const json problem = {{"code", "server"}, {"message", std::string(lumiko::kServiceProblem)}};
  const json offline = {{"code", "offline"}, {"message", std::string(lumiko::kServiceOffline)}};
  struct Case {
    const char* how;
    const char* command;
    json answer;  // the error answered, or null for a success
  };
  const Case cases[] = {
      {"t-pad-65536", "describe_plan", nullptr},  // {"plan": null} padded to exactly the cap
      {"t-pad-65537", "describe_plan", problem},
      {"t-pad-524288", "read_manual", nullptr},
      {"t-pad-524289", "read_manual", problem},
      {"t-grow-65537", "describe_plan", problem},
      {"t-html", "read_manual", problem},
      {"t-status-200-x", "describe_plan", problem},  // {"error": "x"}: no "plan"
      {"t-status-503", "read_manual", {{"code", "server"}, {"message", problem["message"]}, {"detail", "HTTP 503"}}},
      {"t-redirect-302", "read_manual", {{"code", "server"}, {"message", problem["message"]}, {"detail", "HTTP 302"}}},
  };
  for (const auto& c : cases) {
    service(c.how);
    if (c.answer.is_null())
      EXPECT_EQ(ok(c.command, {{"request", {{"text", "a par"}}}}).contains(c.command[0] == 'd' ? "plan" : "fixture"),
                true)
          << c.how;
    else
      EXPECT_EQ(error(c.command, {{"request", json::object()}}), c.answer) << c.how;
  }

  // Nothing listening, plain HTTP, a certificate nobody signed: offline.
  state->base_url = "https://127.0.0.1:1";
  EXPECT_EQ(error("describe_plan", {{"request", 1}}), offline);
  state->base_url = "http://127.0.0.1:" + std::to_string(StandIn::get().port());
  EXPECT_EQ(error("describe_plan", {{"request", 1}}), offline);
  service();
  state->ca_file.clear();
  EXPECT_EQ(error("read_manual", {{"request", 1}}), offline);
}

TEST_F(ServiceCommands, OnlyTheWholeExchangeIsTimedNeverAPause) {
  REQUIRE_STAND_IN();
  // A service that thinks for a while before its body is waited for…
  service("t-pause-1500");
  state->read_manual.timeout = 10s;
  auto read = call("read_manual", {{"request", {{"text", "a par"}}}});
  EXPECT_EQ(read.status, 200) << read.text;
  // …and one that never answers ends with the command's time-out.
  service("t-stall-head");
  state->describe.timeout = 800ms;
  EXPECT_EQ(error("describe_plan", {{"request", json::object()}})["code"], "offline");
}

// A call to the service may wait minutes: each of its lanes keeps two calls
// behind the running one and refuses more at once.
TEST_F(ServiceCommands, EachLaneKeepsTwoCallsWaiting) {
  REQUIRE_STAND_IN();
  service("t-stall-head");
  state->describe.timeout = 800ms;
  state->read_manual.timeout = 800ms;
  for (const char* command : {"describe_plan", "read_manual"}) {
    std::vector<Pending> held;
    for (int i = 0; i < 3; ++i) held.push_back(start(command, {{"request", json::object()}}));
    const Reply refused = finish(start(command, {{"request", json::object()}}));
    EXPECT_EQ(refused.status, 422) << command << ": " << refused.text;
    EXPECT_EQ(refused.body, "Too many requests are waiting. Try again in a few minutes.") << command;
    for (const auto& call : held) EXPECT_EQ(finish(call).body["code"], "offline") << command;
  }
}

TEST_F(ServiceCommands, AnAnswerThatStopsAfterItsHeadIsGivenUp) {
  REQUIRE_STAND_IN();
  // The stand-in sends a head and 16 of 64 bytes, then nothing for two minutes: the command ends at the pause,
  // so it hangs up while the stand-in still says nothing. Its whole exchange's time would outlast that silence.
  service("t-stall");
  state->body_stall = 300ms;
  state->describe.timeout = 1h;
  EXPECT_EQ(error("describe_plan", {{"request", json::object()}})["code"], "offline");
  // The stand-in notes how its silence ended once it notices.
  json stall;
  while ((stall = StandIn::get().requests().back().value("stall", json())).is_null())
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(stall, "hung up");
}

}  // namespace
