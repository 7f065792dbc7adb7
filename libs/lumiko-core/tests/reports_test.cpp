#include "lumiko/core/reports.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "report_server.hpp"

namespace lumiko::core {
namespace {

using nlohmann::json;
using testing::ReportServer;
using testing::split_envelope;

struct ScrubCase {
  const char* input;
  const char* output;
};

TEST(ScrubText, MasksHomeFoldersAndAddresses) {
  const ScrubCase cases[] = {
      {"C:\\Users\\someone\\AppData\\Roaming\\x.json", "C:\\~\\AppData\\Roaming\\x.json"},
      {"/home/someone/.config/x", "~/.config/x"},
      {"at /Users/someone/x.rs:12", "at ~/x.rs:12"},
      {"file:///home/someone/x", "file:///~/x"},
      {"D:/data/home/someone/x", "D:/data/~/x"},
      {"/root/x", "~/x"},
      {"/rootfs/x", "/rootfs/x"},
      {"/home/", "/home/"},
      {"see /home/someone: no access", "see ~"},
      {"/home/a/home/b", "~~"},
      {"connect 192.168.1.20:6454 failed", "connect <ip>:6454 failed"},
      {"(10.0.0.1).", "(<ip>)."},
      {"10.0.0.1.5", "10.0.0.1.5"},
      {"x1.2.3.4", "x1.2.3.4"},
      {"256.1.1.1", "256.1.1.1"},
      {"1.2.3.4567", "1.2.3.4567"},
      {"\\\\10.0.0.5\\share", "\\\\<ip>\\share"},
      {"C:\\USERS\\x\\y", "C:\\~\\y"},
      {"C:\\Users\\someone", "C:\\~"},
      {"C:\\Users\\", "C:\\Users\\"},
      {"C:\\Users\\First Last\\x", "C:\\~\\x"},
      {"C:\\\\Users\\\\someone\\\\x", "C:\\\\~\\\\x"},
      {"a1.2.3.4 and 1.2.3.4b", "a1.2.3.4 and 1.2.3.4b"},
      {"1.2.3.4", "<ip>"},
      {"", ""},
      {"no separators or digits", "no separators or digits"},
      {"010.001.1.1", "<ip>"},
      {"fe80::1 and ::1", "fe80::1 and ::1"},
      {"/homework/x /usersx/y", "/homework/x /usersx/y"},
      {"é/home/x/y", "é/~/y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scrub_text(c.input), c.output) << c.input;
    EXPECT_EQ(scrub_text(scrub_text(c.input)), c.output) << "twice: " << c.input;
  }
}

TEST(ScrubEvent, ScrubsTheListedTextsOnly) {
  json e = {
      {"server_name", "my-computer"},
      {"message", "/home/ann/x"},
      {"culprit", "/home/ann/x"},
      {"transaction", "10.1.1.1"},
      {"logentry", {{"message", "/home/ann/x"}}},
      {"exception",
       {{"values",
         {{{"type", "/home/ann/t"},
           {"value", "at /home/ann/x"},
           {"stacktrace",
            {{"frames", {{{"filename", "/home/ann/a.cpp"}, {"abs_path", "/home/ann/a.cpp"}, {"function", "/home/ann/f"}}}}}}}}}}},
      {"threads", {{"values", {{{"stacktrace", {{"frames", {{{"abs_path", "/root/b.cpp"}}}}}}}}}}},
      {"breadcrumbs", {{"values", {{{"message", "ip 10.0.0.1"}}}}}},
      {"extra", {{"a", "/home/ann/x"}, {"n", 5}}},
      {"user", {{"email", "ann@10.0.0.1"}}},
      {"tags", {{"path", "/home/ann/x"}}},
  };
  scrub_event(e);
  EXPECT_FALSE(e.contains("server_name"));
  EXPECT_EQ(e["message"], "~/x");
  EXPECT_EQ(e["culprit"], "/home/ann/x");
  EXPECT_EQ(e["transaction"], "<ip>");
  EXPECT_EQ(e["logentry"]["message"], "~/x");
  const auto& ex = e["exception"]["values"][0];
  EXPECT_EQ(ex["type"], "/home/ann/t");
  EXPECT_EQ(ex["value"], "at ~/x");
  EXPECT_EQ(ex["stacktrace"]["frames"][0]["filename"], "~/a.cpp");
  EXPECT_EQ(ex["stacktrace"]["frames"][0]["abs_path"], "~/a.cpp");
  EXPECT_EQ(ex["stacktrace"]["frames"][0]["function"], "/home/ann/f");
  EXPECT_EQ(e["threads"]["values"][0]["stacktrace"]["frames"][0]["abs_path"], "~/b.cpp");
  EXPECT_EQ(e["breadcrumbs"]["values"][0]["message"], "ip <ip>");
  EXPECT_EQ(e["extra"]["a"], "~/x");
  EXPECT_EQ(e["extra"]["n"], 5);
  EXPECT_EQ(e["user"]["email"], "ann@10.0.0.1");
  EXPECT_EQ(e["tags"]["path"], "/home/ann/x");
}

TEST(ParseStackFrame, ReadsTheKnownForms) {
  struct Case {
    const char* line;
    std::optional<json> frame;
  };
  const Case cases[] = {
      {"at render (app.js:10:5)",
       json{{"function", "render"}, {"abs_path", "app.js"}, {"lineno", 10}, {"colno", 5}, {"in_app", true}}},
      {"  at app.js:10:5  ", json{{"abs_path", "app.js"}, {"lineno", 10}, {"colno", 5}, {"in_app", true}}},
      {"render@app.js:10:5",
       json{{"function", "render"}, {"abs_path", "app.js"}, {"lineno", 10}, {"colno", 5}, {"in_app", true}}},
      {"at Foo.bar (C:\\Users\\someone\\x.js:3:7)",
       json{{"function", "Foo.bar"}, {"abs_path", "C:\\Users\\someone\\x.js"}, {"lineno", 3}, {"colno", 7},
            {"in_app", true}}},
      {"at f (lumiko://localhost/assets/a.js:+1:2)",
       json{{"function", "f"}, {"abs_path", "lumiko://localhost/assets/a.js"}, {"lineno", 1}, {"colno", 2},
            {"in_app", true}}},
      {"@app.js:1:2", json{{"abs_path", "app.js"}, {"lineno", 1}, {"colno", 2}, {"in_app", true}}},
      {"Error: boom", std::nullopt},
      {"at new Promise (<anonymous>)", std::nullopt},
      {"at app.js:10", std::nullopt},
      {"at :1:2", std::nullopt},
      {"at a.js:-1:2", std::nullopt},
      {"at a.js:+:2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stack_frame(c.line), c.frame) << c.line;
}

TEST(UiErrorEvent, KeepsTheFirstHundredFramesInnermostLast) {
  std::string stack = "Error: boom\r\n";
  for (int i = 1; i <= 150; ++i) stack += "    at f" + std::to_string(i) + " (app.js:" + std::to_string(i) + ":1)\r\n";
  const json e = ui_error_event("boom", stack, " \n ");
  const auto& frames = e["exception"]["values"][0]["stacktrace"]["frames"];
  ASSERT_EQ(frames.size(), 100u);
  EXPECT_EQ(frames.front()["function"], "f100");
  EXPECT_EQ(frames.back()["function"], "f1");
  EXPECT_EQ(e["level"], "error");
  EXPECT_EQ(e["platform"], "javascript");
  EXPECT_EQ(e["tags"]["kind"], "ui_error");
  EXPECT_FALSE(e["extra"].contains("componentStack"));
  EXPECT_EQ(e["event_id"].get<std::string>().size(), 32u);

  const json plain = ui_error_event("at /home/ann/x", "nothing here", "\n  in App");
  EXPECT_FALSE(plain["exception"]["values"][0].contains("stacktrace"));
  EXPECT_EQ(plain["message"], "at ~/x");
  EXPECT_EQ(plain["exception"]["values"][0]["value"], "at ~/x");
  EXPECT_EQ(plain["extra"]["componentStack"], "\n  in App");
}

TEST(CutScalars, CountsScalarValuesNotBytes) {
  EXPECT_EQ(cut_scalars("abcdef", 4), "abcd");
  EXPECT_EQ(cut_scalars("😀😀😀", 2), "😀😀");
  EXPECT_EQ(cut_scalars("éé", 5), "éé");
}

TEST(Diagnostics, ListsNodeUniversesAndScrubbedErrors) {
  Diagnostics d;
  d.os_version = "6.1.0";
  d.node_present = true;
  d.node_running = true;
  d.polls = 12;
  d.universes = {{0, 44}, {1, 0}};
  d.errors = {"no route to 192.168.1.2"};
  EXPECT_EQ(diagnostics_text(d),
            "lumiko 0.35.0\nSystem: linux 6.1.0 (x86_64)\nListening: own address\nArt-Net node: running, 12 polls\n"
            "Universes receiving DMX: 0 (44 fps), 1 (0 fps)\nError: no route to <ip>");
  Diagnostics none;
  none.os_version = "Unknown";
  none.shared_port = true;
  none.errors = {"port 6454 in use"};
  EXPECT_EQ(diagnostics_text(none),
            "lumiko 0.35.0\nSystem: linux Unknown (x86_64)\nListening: shared port\nArt-Net node: not running, 0 polls\n"
            "Universes receiving DMX: none\nError: port 6454 in use");
}

TEST(ProblemReportEvent, SetsUserOnlyForANonEmptyEmail) {
  json e = problem_report_event("It broke", std::optional<std::string_view>("  \t "), "diag");
  EXPECT_FALSE(e.contains("user"));
  EXPECT_EQ(e["level"], "info");
  EXPECT_EQ(e["tags"]["kind"], "user_report");
  EXPECT_EQ(e["extra"], json({{"diagnostics", "diag"}}));
  e = problem_report_event("It broke", std::optional<std::string_view>(" ann@example.org "), "diag");
  EXPECT_EQ(e["user"], json({{"email", "ann@example.org"}}));
}

TEST(Dsn, ParsesAndBuildsTheEndpoint) {
  auto d = parse_dsn("https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/4500000000000001");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(envelope_url(*d), "https://o1.ingest.example.io/api/4500000000000001/envelope/");
  EXPECT_EQ(auth_header(*d, 1.5),
            "Sentry sentry_key=0123456789abcdef0123456789abcdef, sentry_version=7, sentry_timestamp=1.500000, "
            "sentry_client=lumiko");
  auto s = parse_dsn("http://pub:sec@127.0.0.1:9000/sub/7");
  ASSERT_TRUE(s);
  EXPECT_EQ(envelope_url(*s), "http://127.0.0.1:9000/sub/api/7/envelope/");
  EXPECT_NE(auth_header(*s, 1).find(", sentry_secret=sec"), std::string::npos);
  for (const char* bad : {"", "not an address", "ftp://k@h/1", "https://h/1", "https://k@h/", "https://k@h/x",
                          "https://k@h:99999/1", "https://k@/1"})
    EXPECT_FALSE(parse_dsn(bad)) << bad;
}

TEST(Envelope, HeaderItemAndEventLines) {
  json e = new_event("info");
  e["message"] = "hi";
  auto bytes = serialize_envelope(e);
  ASSERT_TRUE(bytes);
  auto parts = split_envelope(*bytes);
  EXPECT_EQ(bytes->back(), '\n');
  const std::string id = e["event_id"];
  EXPECT_EQ(parts.header, "{\"event_id\":\"" + id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
                              id.substr(16, 4) + "-" + id.substr(20) + "\"}");
  EXPECT_EQ(parts.item_header, "{\"type\":\"event\",\"length\":" + std::to_string(parts.event.size()) + "}");
  EXPECT_EQ(json::parse(parts.event), e);

  json bad = new_event("info");
  bad["message"] = std::string("\xff\xfe");
  EXPECT_FALSE(serialize_envelope(bad));
}

TEST(SendEnvelope, PostsTheExactRequestAndScrubsAgain) {
  ReportServer server;
  json e = problem_report_event("at /home/ann/x from 10.0.0.7", std::optional<std::string_view>("ann@example.org"),
                                "lumiko 0.35.0");
  e["server_name"] = "ann-laptop";
  ASSERT_TRUE(send_envelope(server.dsn(), e));
  ASSERT_TRUE(server.wait_for(1));
  const auto r = server.requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/42/envelope/");
  EXPECT_EQ(r.headers.at("content-type"), "application/x-sentry-envelope");
  const std::string& auth = r.headers.at("x-sentry-auth");
  EXPECT_TRUE(auth.starts_with("Sentry sentry_key=0123456789abcdef0123456789abcdef, sentry_version=7, "
                               "sentry_timestamp="))
      << auth;
  EXPECT_TRUE(auth.ends_with(", sentry_client=lumiko")) << auth;
  EXPECT_EQ(r.body.find("/home/ann"), std::string::npos);
  EXPECT_EQ(r.body.find("10.0.0.7"), std::string::npos);
  EXPECT_EQ(r.body.find("ann-laptop"), std::string::npos);
  const auto parts = split_envelope(r.body);
  const json sent = json::parse(parts.event);
  EXPECT_EQ(sent["message"], "at ~/x from <ip>");
  EXPECT_EQ(sent["platform"], "native");
  EXPECT_EQ(sent["user"]["email"], "ann@example.org");
  EXPECT_TRUE(sent["contexts"].contains("os"));
  EXPECT_TRUE(sent["contexts"].contains("runtime"));
  EXPECT_TRUE(sent["contexts"].contains("device"));
  EXPECT_FALSE(sent.contains("environment"));
  EXPECT_FALSE(sent.contains("exception"));
  EXPECT_EQ(json::parse(parts.header)["event_id"].get<std::string>().size(), 36u);
}

TEST(SendEnvelope, FailuresAnswerTheirSentences) {
  EXPECT_EQ(send_envelope("nonsense", new_event("info")).error().rfind("invalid Sentry address: ", 0), 0u);
  ReportServer refusing(500);
  EXPECT_EQ(send_envelope(refusing.dsn(), new_event("info")).error(), kReportSendFailed);
  std::uint16_t closed_port;
  {
    ReportServer gone;
    closed_port = gone.port();
  }
  EXPECT_EQ(send_envelope("http://k@127.0.0.1:" + std::to_string(closed_port) + "/1", new_event("info")).error(),
            kReportSendFailed);
}

TEST(SendEnvelope, AStalledServerTimesOut) {
  ReportServer server;
  // Answered after 10 s: a send that outwaited its own 300 ms would get that answer.
  server.stall_for(std::chrono::seconds(10));
  auto r = send_envelope(server.dsn(), new_event("info"), SendOptions{std::chrono::milliseconds(300)});
  EXPECT_EQ(r.error(), kReportSendFailed);
  EXPECT_EQ(server.answered_after_stall(), 0u);
}

TEST(CrashClient, CompletesScrubsAndSendsInTheBackground) {
  ReportServer server;
  ClientOptions options;
  options.environment = "staging";
  auto client = CrashClient::create(server.dsn(), options);
  ASSERT_TRUE(client);
  json e = ui_error_event("failed at /home/ann/x", "", "");
  e["server_name"] = "ann-laptop";
  EXPECT_TRUE((*client)->capture(e));
  EXPECT_TRUE((*client)->flush(lumiko::core::testing::hang_bound));
  ASSERT_TRUE(server.wait_for(1));
  const json sent = json::parse(split_envelope(server.requests()[0].body).event);
  EXPECT_EQ(sent["environment"], "staging");
  EXPECT_EQ(sent["release"], "0.35.0");
  EXPECT_EQ(sent["message"], "failed at ~/x");
  EXPECT_EQ(sent["platform"], "javascript");
  EXPECT_FALSE(sent.contains("server_name"));
  (*client)->close(std::chrono::seconds(1));
  EXPECT_FALSE((*client)->can_send());
  EXPECT_FALSE((*client)->capture(ui_error_event("x", "", "")));
}

TEST(CrashClient, CloseDoesNotWaitForAStalledServer) {
  ReportServer server;
  // Held for 15 s, within the request's own 20 s time-out: a close that waited for it would see it answered.
  server.stall_for(std::chrono::seconds(15));
  auto client = CrashClient::create(server.dsn());
  ASSERT_TRUE(client);
  (*client)->capture(new_event("error"));
  ASSERT_TRUE(server.wait_for(1));
  EXPECT_FALSE((*client)->flush(std::chrono::milliseconds(100)));
  (*client)->close(std::chrono::milliseconds(300));
  EXPECT_EQ(server.answered_after_stall(), 0u) << "the close waited for the stalled server";
  // The aborted request ends at curl's next progress call; then the client's
  // sender thread is joined, so none of its state outlives the client.
  EXPECT_TRUE((*client)->flush(lumiko::core::testing::hang_bound));
  client->reset();
}

TEST(CrashClient, RefusesAnAddressThatDoesNotParse) { EXPECT_FALSE(CrashClient::create("https://nokey/1")); }

TEST(CurrentClient, IsRegisteredAndRemoved) {
  ReportServer server;
  auto client = CrashClient::create(server.dsn());
  ASSERT_TRUE(client);
  set_current_crash_client(*client);
  EXPECT_EQ(current_crash_client(), *client);
  set_current_crash_client(nullptr);
  EXPECT_EQ(current_crash_client(), nullptr);
}

}  // namespace
}  // namespace lumiko::core
