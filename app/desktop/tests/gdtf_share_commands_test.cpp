// The GDTF Share commands through the command table against the stand-in
// proxy: the list from the network, from the cache and conditionally, the
// downloads, every error code, and the site opener.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "command_harness.hpp"
#include "gdtfshare/share_list.hpp"
#include "gdtfshare/share_state.hpp"
#include "service_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using service_test::StandIn;
using namespace std::chrono_literals;

class GdtfShareCommands : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-gdtf-share-commands");
    state = std::make_shared<lumiko::GdtfShareState>();
    state->folder = dir / "gdtf-share";
    state->limits.connection.ca_file = StandIn::get().ca();
    // Long enough that a stand-in slowed by a busy machine is not taken for a
    // silent one; the case that waits for the silence shortens it.
    state->limits.connection.stall_timeout = 10s;
    state->limits.list_timeout = 10s;
    state->limits.download_timeout = 10s;
    state->clock = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); };
    app->manage(state);
  }
  // Points the commands at the stand-in, under a first path segment when given.
  void proxy(const std::string& how = "") { state->base_url = StandIn::get().url(how); }

  // The requests the stand-in saw since the last call.
  json seen() {
    json requests = StandIn::get().requests();
    StandIn::get().reset();
    return requests;
  }

  static std::vector<std::uint64_t> rids(const json& list) {
    std::vector<std::uint64_t> out;
    for (const auto& row : list["fixtures"]) out.push_back(row["rid"].get<std::uint64_t>());
    return out;
  }
  std::string list_file() const {
    std::ifstream in(state->list_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::shared_ptr<lumiko::GdtfShareState> state;
  std::int64_t now = 1767225600;
};

TEST_F(GdtfShareCommands, TheListComesFromTheProxyThenFromTheCacheThenConditionally) {
  REQUIRE_STAND_IN();
  proxy();
  (void)seen();
  EXPECT_EQ(ok("gdtf_share_status"), json::parse(R"({"listFetchedAt":null})"));

  // No cache: fetched, readable rows kept in the proxy's order, saved compact.
  auto first = call("gdtf_share_list", {{"refresh", false}});
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(rids(first.body), (std::vector<std::uint64_t>{101, 102, 103, 104}));
  EXPECT_TRUE(first.text.starts_with(R"({"fetchedAt":1767225600,"fixtures":[{"rid":101,"uuid":)")) << first.text;
  EXPECT_EQ(first.body["fixtures"][3]["fixture"], "second") << "the last of two same-named members";
  EXPECT_FALSE(first.body["fixtures"][2].contains("name")) << "a null name is no name";
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/v1/list");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "lumiko/0.35.0");
  EXPECT_FALSE(requests[0]["headers"].contains("If-None-Match"));
  EXPECT_TRUE(list_file().starts_with(R"({"format":2,"fetchedAt":1767225600,"etag":"W/\"list-1\"","fixtures":[)"));
  EXPECT_EQ(ok("gdtf_share_status"), json::parse(R"({"listFetchedAt":1767225600})"));

  // A usable cache answers without a request, however old.
  now += 400 * 86400;
  auto cached = call("gdtf_share_list", {{"refresh", false}});
  ASSERT_EQ(cached.status, 200);
  EXPECT_EQ(cached.body, first.body);
  EXPECT_TRUE(seen().empty());

  // A refresh is conditional: 304 keeps rows and entity tag, with a new time.
  const std::string before = list_file();
  auto unchanged = call("gdtf_share_list", {{"refresh", true}});
  ASSERT_EQ(unchanged.status, 200) << unchanged.text;
  EXPECT_EQ(unchanged.body["fetchedAt"], now);
  EXPECT_EQ(unchanged.body["fixtures"], first.body["fixtures"]);
  requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["If-None-Match"], "W/\"list-1\"");
  auto saved = lumiko::read_list_cache(state->list_path());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->fetched_at, now);
  EXPECT_EQ(saved->etag, "W/\"list-1\"");
  EXPECT_NE(list_file(), before);

  // The proxy's list changed: the new rows and entity tag are stored.
  proxy("t-list-2");
  auto changed = call("gdtf_share_list", {{"refresh", true}});
  ASSERT_EQ(changed.status, 200) << changed.text;
  EXPECT_EQ(rids(changed.body), (std::vector<std::uint64_t>{201}));
  EXPECT_EQ(lumiko::read_list_cache(state->list_path())->etag, "W/\"list-2\"");
  EXPECT_EQ(ok("gdtf_share_status"), json({{"listFetchedAt", now}}));

  // A damaged list.json is no list at all.
  std::ofstream(state->list_path(), std::ios::app) << ",";
  EXPECT_EQ(ok("gdtf_share_status"), json::parse(R"({"listFetchedAt":null})"));
  (void)seen();
}

TEST_F(GdtfShareCommands, ADamagedEntityTagIsLeftOutAndTheFileMended) {
  REQUIRE_STAND_IN();
  proxy();
  fs::create_directories(state->folder);
  // Written by hand (or damaged): an entity tag with a line break.
  std::ofstream(state->list_path()) << R"({"format":2,"fetchedAt":1,"etag":"W/\"list-1\"\r\nX-Evil: 1","fixtures":[]})";
  (void)seen();
  for (int round = 0; round < 2; ++round) {
    auto refreshed = call("gdtf_share_list", {{"refresh", true}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.text;
    EXPECT_EQ(rids(refreshed.body), (std::vector<std::uint64_t>{101, 102, 103, 104}));
    auto requests = seen();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"].contains("If-None-Match"), round == 1) << "the mended file's tag is sent again";
    EXPECT_FALSE(requests[0]["headers"].contains("X-Evil"));
  }
}

TEST_F(GdtfShareCommands, AListWithoutEntityTagIsStoredWithoutOneAndRefreshedWhole) {
  REQUIRE_STAND_IN();
  proxy("t-list-noetag");
  (void)seen();
  ASSERT_EQ(call("gdtf_share_list", {{"refresh", true}}).status, 200);
  EXPECT_EQ(list_file().find("etag"), std::string::npos);
  ASSERT_EQ(call("gdtf_share_list", {{"refresh", true}}).status, 200);
  auto requests = seen();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1]["headers"].contains("If-None-Match"));

  // An entity tag that isn't a valid header value is not kept either.
  proxy("t-list-badetag");
  ASSERT_EQ(call("gdtf_share_list", {{"refresh", true}}).status, 200);
  EXPECT_EQ(list_file().find("etag"), std::string::npos);
  (void)seen();
}

TEST_F(GdtfShareCommands, AFailedRefreshAnswersItsErrorAndKeepsTheFile) {
  REQUIRE_STAND_IN();
  state->limits.list_cap = 4096;
  struct Case {
    const char* how;  // the proxy's first path segment
    const char* code;
    const char* message;
    std::chrono::milliseconds stall = 10s;
  };
  const Case cases[] = {
      {"t-status-503", "unavailable", "GDTF Share can't be reached right now."},
      {"t-status-429", "busy", "Too many requests to GDTF Share at once. Wait a minute, then try again."},
      {"t-status-413", "tooBig", "GDTF Share's list of fixtures is too big for lumiko."},
      {"t-status-500-notFound", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 500)."},
      {"t-status-304", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 304)."},
      {"t-redirect-302", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (a redirect)."},
      {"t-redirect-308", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (a redirect)."},
      {"t-html", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (not JSON)."},
      {"t-big-4097", "tooBig", "GDTF Share's list of fixtures is too big for lumiko."},
      {"t-grow-5000", "tooBig", "GDTF Share's list of fixtures is too big for lumiko."},
      {"t-stall", "offline", "lumiko's GDTF Share server can't be reached.", 400ms},
  };
  for (const auto& c : cases) {
    state->limits.connection.stall_timeout = c.stall;
    // Without a cache: the 304 of a proxy without a condition is refused too.
    fs::remove_all(state->folder);
    proxy(c.how);
    auto failed = call("gdtf_share_list", {{"refresh", false}});
    EXPECT_EQ(failed.status, 422) << c.how << ": " << failed.text;
    EXPECT_EQ(failed.text, json({{"code", c.code}, {"message", c.message}}).dump()) << c.how;
    EXPECT_FALSE(fs::exists(state->list_path())) << c.how;
  }
  // With a cache, a failed refresh answers the error, not the old list.
  proxy();
  ASSERT_EQ(call("gdtf_share_list", {{"refresh", true}}).status, 200);
  const std::string kept = list_file();
  state->base_url = "https://127.0.0.1:1/";  // nothing listens there
  auto offline = call("gdtf_share_list", {{"refresh", true}});
  EXPECT_EQ(offline.status, 422);
  EXPECT_EQ(offline.body["code"], "offline");
  EXPECT_EQ(list_file(), kept);
  state->base_url = "http://127.0.0.1:" + std::to_string(StandIn::get().port()) + "/";
  EXPECT_EQ(call("gdtf_share_list", {{"refresh", true}}).body["code"], "offline") << "HTTPS only";
  (void)seen();
}

TEST_F(GdtfShareCommands, ADownloadAnswersTheDescriptionOrWhyNot) {
  REQUIRE_STAND_IN();
  if (!fs::exists(service_test::gdtf_samples())) GTEST_SKIP() << "no GDTF samples at " << service_test::gdtf_samples();
  proxy();
  (void)seen();
  auto bmfl = call("gdtf_share_download", {{"rid", 101}});
  ASSERT_EQ(bmfl.status, 200) << bmfl.text.substr(0, 200);
  ASSERT_TRUE(bmfl.body.is_string());
  EXPECT_NE(bmfl.body.get<std::string>().find("FixtureTypeID=\"318121E5-FC80-4567-B337-A50CE967F7C9\""),
            std::string::npos);
  // A description whose XML is broken is still the file's description: the UI's converter judges it.
  auto broken = call("gdtf_share_download", {{"rid", 103}});
  ASSERT_EQ(broken.status, 200);
  EXPECT_TRUE(broken.body.get<std::string>().starts_with("<?xml"));
  (void)call("gdtf_share_download", {{"rid", 0}});
  auto requests = seen();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2]["path"], "/v1/files/0");

  struct Case {
    const char* how;
    std::uint64_t rid;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"", 0, "notFound", "This fixture isn't in GDTF Share anymore."},
      {"", 105, "server", "lumiko's GDTF Share server gave an answer lumiko can't use (not a GDTF file)."},
      {"t-html", 101, "server", "lumiko's GDTF Share server gave an answer lumiko can't use (not a GDTF file)."},
      {"", 106, "notGdtf", "this file isn't a GDTF file (it has no description.xml)"},
      {"t-status-502-notGdtf", 101, "notGdtf", "GDTF Share sent a file that isn't a GDTF fixture."},
      {"t-status-502-NotGdtf", 101, "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 502)."},
      {"t-status-404", 101, "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 404)."},
  };
  for (const auto& c : cases) {
    proxy(c.how);
    auto failed = call("gdtf_share_download", {{"rid", c.rid}});
    EXPECT_EQ(failed.status, 422) << c.how << " " << c.rid;
    EXPECT_EQ(failed.text, json({{"code", c.code}, {"message", c.message}}).dump()) << c.how << " " << c.rid;
  }
  proxy();
  state->limits.file_cap = 140317;  // allWorking.gdtf is 140,318 bytes
  EXPECT_EQ(call("gdtf_share_download", {{"rid", 102}}).text,
            json({{"code", "tooBig"}, {"message", "This GDTF file is too big for lumiko."}}).dump());
  state->limits.file_cap = 140318;
  EXPECT_EQ(call("gdtf_share_download", {{"rid", 102}}).status, 200);
  EXPECT_FALSE(fs::exists(state->folder)) << "downloads write nothing";
  (void)seen();
}

// A download whose caller has gone (its dialog closed, its page gone) ends its transfer, and one whose caller went
// while it waited never starts: a later download, of another dialog, never waits behind them.
TEST_F(GdtfShareCommands, AnAbandonedDownloadEndsItsTransferAndHoldsNoLaterOne) {
  REQUIRE_STAND_IN();
  if (!fs::exists(service_test::gdtf_samples())) GTEST_SKIP() << "no GDTF samples at " << service_test::gdtf_samples();
  proxy();
  (void)seen();
  // The first file's server sends a little, then nothing for two minutes; only the whole exchange's time (longer
  // than that silence, shorter than a hang) would end it otherwise.
  StandIn::get().force("/v1/files/101", {{"stall", true}});
  state->limits.connection.stall_timeout = 5min;
  state->limits.download_timeout = 5min;
  const auto request_of = [](const json& requests, const std::string& path) {
    for (const auto& r : requests)
      if (r["path"] == path) return r;
    return json();
  };

  auto closed = std::make_shared<std::atomic<bool>>(false);
  auto first = start_until_gone("gdtf_share_download", {{"rid", 101}}, closed);
  ASSERT_TRUE(lumiko::core::testing::eventually(
      [&] { return !request_of(StandIn::get().requests(), "/v1/files/101").is_null(); }, 20ms));
  // behind it: a call whose caller goes while it waits, and the reopened dialog's download
  auto left = std::make_shared<std::atomic<bool>>(false);
  auto waiting = start_until_gone("gdtf_share_download", {{"rid", 103}}, left);
  auto later = start("gdtf_share_download", {{"rid", 102}});
  left->store(true);
  closed->store(true);

  // The stand-in hears the hang-up while it still says nothing.
  json stall;
  ASSERT_TRUE(lumiko::core::testing::eventually(
      [&] { return !(stall = request_of(StandIn::get().requests(), "/v1/files/101").value("stall", json())).is_null(); },
      50ms));
  EXPECT_EQ(stall, "hung up");
  const Reply answered = finish(later);
  EXPECT_EQ(answered.status, 200) << answered.text.substr(0, 200);
  // (an answer other than that one, cut short)
  const auto gone = [](const Reply& r) { return r.body == "the caller has gone" ? r.body : json(r.text.substr(0, 100)); };
  EXPECT_EQ(gone(finish(first)), "the caller has gone");
  EXPECT_EQ(gone(finish(waiting)), "the caller has gone");
  std::vector<std::string> paths;
  for (const auto& r : seen()) paths.push_back(r["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"/v1/files/101", "/v1/files/102"})) << "the abandoned call never began";
}

TEST_F(GdtfShareCommands, TheSiteOpensInTheBrowser) {
  std::vector<std::string> opened;
  std::mutex m;
  state->open_url = [&](std::string_view url) -> std::expected<void, std::string> {
    std::lock_guard lock(m);
    opened.emplace_back(url);
    return {};
  };
  EXPECT_EQ(ok("gdtf_share_open_site"), json(nullptr));
  EXPECT_EQ(opened, std::vector<std::string>{"https://gdtf-share.com/"});
  state->open_url = [](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected(std::string("xdg-open is missing"));
  };
  EXPECT_EQ(error("gdtf_share_open_site"), json("Couldn't open the browser: xdg-open is missing"));
}

}  // namespace
