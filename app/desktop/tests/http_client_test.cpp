// The one request operation against the stand-in HTTPS server: headers, every
// status with its ETag and body, redirects only when asked, the size cap before
// and while reading, HTTPS only, certificate checks, the time limits, and a
// request its caller cancels.
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "hang_bound.hpp"
#include "service_fixture.hpp"

namespace {

using lumiko::platform::HttpError;
using lumiko::platform::HttpOptions;
using lumiko::platform::HttpRequest;
using lumiko::platform::http_request;
using service_test::StandIn;
using namespace std::chrono_literals;
using json = nlohmann::json;

HttpOptions options() {
  HttpOptions o;
  o.ca_file = StandIn::get().ca();
  o.total_timeout = 20s;
  o.user_agent = "lumiko/0.35.0";
  return o;
}

HttpRequest get(const std::string& path) {
  HttpRequest r;
  r.url = StandIn::get().url(path);
  return r;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(HttpClient, SendsTheCallersHeadersAndBody) {
  REQUIRE_STAND_IN();
  HttpRequest r = get("t-echo/v1/manual");
  r.method = "POST";
  // A tab is a control character that HTTP allows inside a header value, so it has to arrive
  // unchanged, unlike the characters the next test refuses.
  r.headers = {{"Content-Type", "application/json"}, {"X-Tab", "a\tb"}};
  // The keys are out of alphabetical order on purpose: json sorts object keys, so a body parsed
  // and written again would come back as {"a":2,"b":1} and fail the comparison below.
  r.body = R"({"b":1,"a":2})";
  auto reply = http_request(r, options());
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_EQ(reply->status, 200);
  const json seen = json::parse(text(reply->body));
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["path"], "/v1/manual");
  EXPECT_EQ(seen["body"], R"({"b":1,"a":2})");
  EXPECT_EQ(seen["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(seen["headers"]["User-Agent"], "lumiko/0.35.0");
  EXPECT_EQ(seen["headers"]["X-Tab"], "a\tb");
  EXPECT_FALSE(seen["headers"].contains("Expect")) << "no 100-continue round trip";

  auto plain = http_request(get("t-echo/v1/list"), options());
  ASSERT_TRUE(plain);
  EXPECT_EQ(json::parse(text(plain->body))["method"], "GET");
}

TEST(HttpClient, RefusesAHeaderValueThatCouldSplitTheRequest) {
  REQUIRE_STAND_IN();
  // CR LF, a bare LF, bytes outside ASCII and a NUL. The last value needs its explicit length of
  // 3: built from the pointer alone it would end at the NUL and become the valid value "a".
  for (const std::string& value : {std::string("W/\"a\"\r\nX-Evil: 1"), std::string("a\nb"),
                                  std::string("caf\xC3\xA9"), std::string("a\0b", 3)}) {
    HttpRequest r = get("t-echo/v1/list");
    r.headers = {{"If-None-Match", value}};
    auto reply = http_request(r, options());
    ASSERT_FALSE(reply) << value;
    EXPECT_EQ(reply.error().kind, HttpError::Kind::setup);
  }
}

// An HTTP error status is still a successful reply here: 404 and 503 arrive as values, not as an
// HttpError, so a caller has to look at the status itself.
TEST(HttpClient, AnswersEveryStatusWithItsBody) {
  REQUIRE_STAND_IN();
  struct Case {
    const char* path;
    long status;
    const char* body;
  };
  // The path spells out the answer: t-status-404-notFound gives status 404 and the error word
  // notFound in a JSON body, while t-status-500 has no word and gives an empty body.
  const Case cases[] = {
      {"t-status-201-made/v1/list", 201, R"({"error": "made"})"},
      {"t-status-204/v1/list", 204, ""},
      {"t-status-404-notFound/v1/files/1", 404, R"({"error": "notFound"})"},
      {"t-status-429-busy/v1/list", 429, R"({"error": "busy"})"},
      {"t-status-500/v1/list", 500, ""},
      {"t-status-503-down/v1/manual", 503, R"({"error": "down"})"},
  };
  for (const auto& c : cases) {
    auto reply = http_request(get(c.path), options());
    ASSERT_TRUE(reply) << c.path << ": " << reply.error().message;
    EXPECT_EQ(reply->status, c.status) << c.path;
    EXPECT_EQ(text(reply->body), c.body) << c.path;
  }
}

TEST(HttpClient, TakesAnETagOnlyWhenItIsAValidHeaderValue) {
  REQUIRE_STAND_IN();
  auto with = http_request(get("v1/list"), options());
  ASSERT_TRUE(with);
  EXPECT_EQ(with->etag, "W/\"list-1\"");
  // An unusable tag costs only the tag: the request still succeeds with 200, and etag is empty
  // just as when the server sends none.
  auto bad = http_request(get("t-list-badetag/v1/list"), options());
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 200);
  EXPECT_EQ(bad->etag, std::nullopt);
  auto none = http_request(get("t-list-noetag/v1/list"), options());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->etag, std::nullopt);
  // A conditional request: 304 with no body.
  HttpRequest again = get("v1/list");
  again.headers = {{"If-None-Match", "W/\"list-1\""}};
  auto same = http_request(again, options());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_TRUE(same->body.empty());
}

TEST(HttpClient, FollowsRedirectsOnlyWhenAsked) {
  REQUIRE_STAND_IN();
  for (long code : {301L, 302L, 307L, 308L}) {
    const std::string path = "t-redirect-" + std::to_string(code) + "/v1/list";
    // With max_redirects left at its default, the redirect itself is the reply, with its own
    // status.
    auto kept = http_request(get(path), options());
    ASSERT_TRUE(kept) << code;
    EXPECT_EQ(kept->status, code);
    HttpOptions follow = options();
    follow.max_redirects = 5;
    auto followed = http_request(get(path), follow);
    ASSERT_TRUE(followed) << code;
    EXPECT_EQ(followed->status, 200) << code;
    EXPECT_EQ(followed->etag, "W/\"list-1\"") << "the ETag of the last answer";
  }
}

TEST(HttpClient, CapsTheBodyBeforeAndWhileReading) {
  REQUIRE_STAND_IN();
  struct Case {
    const char* path;
    std::uint64_t cap;
    bool taken;
  };
  // The number in the path is the body's size, and the cap is inclusive: 5000 bytes pass a cap of
  // 5000 and are refused at 4999.
  const Case cases[] = {
      {"t-big-5000/v1/list", 5000, true},    // announced, exactly the cap
      {"t-big-5000/v1/list", 4999, false},   // announced one byte over: refused before reading
      {"t-grow-70000/v1/list", 70000, true},  // no length announced, exactly the cap
      {"t-grow-70000/v1/list", 69999, false},  // grows past the cap while read
  };
  for (const auto& c : cases) {
    HttpOptions o = options();
    o.max_bytes = c.cap;
    auto reply = http_request(get(c.path), o);
    if (c.taken) {
      ASSERT_TRUE(reply) << c.path << " " << c.cap << ": " << reply.error().message;
      // Holds because each accepted case has a body of exactly its cap; a case with a smaller body
      // would need its own expected size.
      EXPECT_EQ(reply->body.size(), c.cap);
    } else {
      ASSERT_FALSE(reply) << c.path << " " << c.cap;
      EXPECT_EQ(reply.error().kind, HttpError::Kind::too_large) << c.path;
      EXPECT_EQ(reply.error().status, 200) << "the head had arrived";
    }
  }
}

TEST(HttpClient, GoesOnlyOverHttpsWithACheckedCertificate) {
  REQUIRE_STAND_IN();
  HttpRequest plain;
  // Same port and path as the HTTPS requests, so only the scheme differs.
  plain.url = "http://127.0.0.1:" + std::to_string(StandIn::get().port()) + "/v1/list";
  auto refused = http_request(plain, options());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::transport);

  HttpOptions system_store = options();
  system_store.ca_file.clear();
  auto untrusted = http_request(get("v1/list"), system_store);
  ASSERT_FALSE(untrusted) << "a certificate no authority signed";
  EXPECT_EQ(untrusted.error().kind, HttpError::Kind::transport);

  // The trusted certificate, but for another name: it names only 127.0.0.1.
  HttpRequest other_name;
  other_name.url = "https://localhost:" + std::to_string(StandIn::get().port()) + "/v1/list";
  auto wrong_host = http_request(other_name, options());
  ASSERT_FALSE(wrong_host);
  EXPECT_EQ(wrong_host.error().kind, HttpError::Kind::transport);
}

TEST(HttpClient, GivesUpOnSilenceOnlyWhenAskedAndAlwaysAtTheTotalLimit) {
  REQUIRE_STAND_IN();
  HttpOptions watchful = options();
  // Silence counts both in the middle of a body (t-stall) and before any head has come
  // (t-stall-head); the two requests below cover one each.
  watchful.stall_timeout = 300ms;
  auto stalled = http_request(get("t-stall/v1/list"), watchful);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, HttpError::Kind::stalled);
  auto silent_head = http_request(get("t-stall-head/v1/list"), watchful);
  ASSERT_FALSE(silent_head);
  EXPECT_EQ(silent_head.error().kind, HttpError::Kind::stalled);

  // Without a stall limit a pause longer than it is waited out (libcurl looks
  // at an idle transfer about once a second, so the pause is longer than that)…
  HttpOptions patient = options();
  auto paused = http_request(get("t-pause-2000/v1/list"), patient);
  ASSERT_TRUE(paused) << paused.error().message;
  EXPECT_EQ(paused->status, 200);
  // The same 2000 ms pause that was just waited out now exceeds the 300 ms limit.
  auto cut_short = http_request(get("t-pause-2000/v1/list"), watchful);
  ASSERT_FALSE(cut_short);
  EXPECT_EQ(cut_short.error().kind, HttpError::Kind::stalled);

  // …and the total limit ends what never answers.
  patient.total_timeout = 700ms;
  // Running into the total limit is reported as transport, not stalled, so the kind tells the two
  // limits apart.
  auto never = http_request(get("t-stall-head/v1/manual"), patient);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().kind, HttpError::Kind::transport);
}

// A request its caller no longer waits for ends at once, its connection closed, however patient its limits.
TEST(HttpClient, EndsATransferItsCallerCancels) {
  REQUIRE_STAND_IN();
  // The test above asks for the same t-stall path, and stall() below takes the first matching
  // record: a leftover one would trigger the cancel before this request had arrived.
  StandIn::get().reset();
  HttpOptions patient = options();
  // With an hour to spare and no stall limit set, the cancel is what has to end the transfer.
  patient.total_timeout = 1h;
  // Atomic because the helper thread sets it while the transfer reads it through the callback. The
  // callback holds a reference, so the flag must outlive both requests.
  std::atomic<bool> cancel = false;
  patient.cancelled = [&] { return cancel.load(); };
  auto whole = http_request(get("v1/list"), patient);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->status, 200) << "asked, and not cancelled";

  // The stand-in sends a head and 16 of 64 bytes, then nothing for two minutes.
  const auto stall = [] {
    // Gives null while no such request is recorded, "silent" once it is recorded without an
    // outcome, and after that the outcome itself.
    for (const auto& r : StandIn::get().requests())
      if (r["path"] == "/t-stall/v1/list") return r.value("stall", json("silent"));
    return json();
  };
  std::thread caller([&] {
    lumiko::core::testing::eventually([&] { return !stall().is_null(); }, 20ms);
    cancel = true;
  });
  auto cancelled = http_request(get("t-stall/v1/list"), patient);
  // Joined before the first ASSERT: a failing one returns from the test, and destroying a thread
  // that is still joinable ends the process.
  caller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, HttpError::Kind::cancelled);
  json outcome;
  lumiko::core::testing::eventually([&] { return (outcome = stall()) != "silent"; }, 50ms);
  EXPECT_EQ(outcome, "hung up") << "while the stand-in still says nothing";
}

TEST(HttpClient, ResolvesPathsAgainstABaseAddress) {
  using lumiko::platform::resolve_url;
  struct Case {
    const char* base;
    const char* relative;
    const char* out;
  };
  // Standard URL resolution: whatever follows the base's last slash is replaced. So /proxy/ keeps
  // its folder, /proxy without the slash loses it, and an empty relative path gives the base back.
  // Plain http resolves too; http_request is what refuses it.
  const Case cases[] = {
      {"https://proxy.example/", "v1/list", "https://proxy.example/v1/list"},
      {"https://proxy.example/proxy/", "v1/files/12", "https://proxy.example/proxy/v1/files/12"},
      {"https://proxy.example/proxy", "v1/list", "https://proxy.example/v1/list"},
      {"https://proxy.example:8443/a/b/", "", "https://proxy.example:8443/a/b/"},
      {"http://plain.example/", "v1/list", "http://plain.example/v1/list"},
  };
  for (const auto& c : cases) {
    auto out = resolve_url(c.base, c.relative);
    ASSERT_TRUE(out) << c.base << " " << c.relative << ": " << out.error();
    EXPECT_EQ(*out, c.out);
  }
  // In order: empty, no scheme or host, plain words, a scheme without a host, and a space inside
  // the host.
  for (const char* bad : {"", "/v1/list", "no scheme", "https://", "https://exa mple/"})
    EXPECT_FALSE(resolve_url(bad)) << bad;
}

}  // namespace
