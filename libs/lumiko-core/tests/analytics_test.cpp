/*
 * Checks how an analytics state turns usage reports, ticks and actions into batches of events,
 * with the times handed in by the tests so that nothing has to wait. A usage report is stored and
 * starts the session; ticks, heartbeats and actions then work on that session, and the end of the
 * run closes it. Many tests drive one state step by step, so the order of their calls matters: the
 * session's start, the last activity seen and the marks for events already sent carry over from
 * one line to the next. Other tests cover timestamps, ids, the consent file, and the reading and
 * filtering of input.
 */
#include "lumiko/core/analytics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumiko/core/poison_mutex.hpp"
#include "lumiko/core/reports.hpp"
#include "lumiko/core/text_file.hpp"
#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::TempFolder;

const std::string kInstallId = "00112233445566778899aabbccddeeff";

// One tick is 100 ns, so 5'000'000 ticks are half a second. The parts are simply added to midnight
// of the day, which lets a test name a time one tick before a limit.
AnalyticsTime at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, std::int64_t ticks = 0) {
  const std::chrono::sys_days day = std::chrono::year{y} / mo / d;
  return AnalyticsTime{day} + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s) +
         AnalyticsTicks(ticks);
}

// Random bytes that count up from a seed, so ids are known in advance.
RandomFill counting_random(std::uint8_t seed = 0) {
  // The counter is shared by copies of the returned function, so a copied state goes on with the
  // sequence instead of repeating it. It wraps from 255 to 0.
  auto next = std::make_shared<std::uint8_t>(seed);
  return [next](std::span<std::uint8_t> out) -> std::expected<void, int> {
    for (auto& b : out) b = (*next)++;
    return {};
  };
}

// Consent, id and endpoint are all present, but there is no usage report and no session yet: a
// test must record a report before ticks or actions can give events.
AnalyticsState analytics_on_state() {
  AnalyticsState s;
  s.consent = Consent{true, kInstallId, 1, std::nullopt};
  s.endpoint = AnalyticsEndpoint{"https://events.example.org", "phc_test_key"};
  s.random = counting_random();
  return s;
}

// The second flag brings dmx_received and the third replay_started; the last field is the reason
// the node failed to start, if it did. NodeFailuresOncePerKindAndSession sets both flags with the
// first one false and gets both events.
const Activity kIdle{};
const Activity kLive{false, true, false, std::nullopt};
const Activity kReplay{true, false, true, std::nullopt};

// Keeps the batch's order, so comparing the result checks the order of events as well as their
// number.
std::vector<std::string> names(const Batch& batch) {
  std::vector<std::string> out;
  for (const auto& b : batch) out.push_back(b["event"].get<std::string>());
  return out;
}

using Names = std::vector<std::string>;

// Every value here passes the usage filter unchanged (one custom light out of three, a screen
// below the size cap), so tests can expect the same values in the event bodies.
Usage some_usage() {
  Usage u;
  u.fixtureProfiles = {"maker/par-64"};
  u.lights = 3;
  u.customLights = 1;
  u.movingHeads = true;
  u.language = "de-DE";
  u.gpu = "Mesa Intel(R) UHD";
  u.screenWidth = 1920;
  u.screenHeight = 1080;
  return u;
}

TEST(Analytics, TimeStamps) {
  struct Case {
    AnalyticsTime time;
    std::optional<std::string> text;
  };
  // Trailing zeros of the fraction are dropped, and only years 0 to 9999 have a text. The 1969
  // case lies 0.75 s before the epoch: its seconds must round down to -1, leaving .25, where
  // cutting toward zero would give a wrong second.
  const Case cases[] = {
      {at(2026, 3, 4, 5, 6, 1, 5'000'000), "2026-03-04T05:06:01.5Z"},
      {at(2026, 3, 4, 5, 6, 1), "2026-03-04T05:06:01Z"},
      {at(2026, 12, 31, 23, 59, 59, 9'999'999), "2026-12-31T23:59:59.9999999Z"},
      {at(2026, 1, 1, 0, 0, 0, 1), "2026-01-01T00:00:00.0000001Z"},
      {at(1970, 1, 1), "1970-01-01T00:00:00Z"},
      {at(1969, 12, 31, 23, 59, 59, 2'500'000), "1969-12-31T23:59:59.25Z"},
      {at(0, 1, 1), "0000-01-01T00:00:00Z"},
      {at(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59Z"},
      {at(10000, 1, 1), std::nullopt},
      {at(-1, 12, 31, 23, 59, 59), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339(c.time), c.text) << c.text.value_or("none");
}

TEST(Analytics, VersionSevenIds) {
  const AnalyticsTime now = at(2026, 5, 6, 7, 8, 9, 1'234'567);
  // The sixteen bytes would be a0 to af, but the time takes the place of the first six. Byte a6
  // becomes 76 for the version, while a8 stays as it is because its top two bits are already 10.
  const std::string id = uuid_v7(now, counting_random(0xA0));
  ASSERT_EQ(id.size(), 36u);
  // The id holds whole milliseconds, rounded down: 1,234,567 ticks are 123.4567 ms, so 123 is what
  // counts.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
  char expected_time[16];
  std::snprintf(expected_time, sizeof expected_time, "%012llx", static_cast<unsigned long long>(ms));
  // The 48-bit time is split by the first hyphen: eight digits before position 8 and four from
  // position 9.
  EXPECT_EQ(id.substr(0, 8) + id.substr(9, 4), expected_time);
  EXPECT_EQ(id[14], '7');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id[13], '-');
  EXPECT_EQ(id[18], '-');
  EXPECT_EQ(id[23], '-');
  // the random part: bytes a6..af with the version and variant bits set
  EXPECT_EQ(id.substr(14), "76a7-a8a9-aaabacadaeaf");
  // Both ids carry the same millisecond, so only the random part can make them differ.
  EXPECT_NE(uuid_v7(now, system_random()), uuid_v7(now, system_random()));
  // A failed random source makes the id function throw, whereas giving consent with such a source
  // answers an error text (see ConsentFailuresChangeNothing).
  RandomFill broken = [](std::span<std::uint8_t>) -> std::expected<void, int> { return std::unexpected(5); };
  EXPECT_THROW((void)uuid_v7(now, broken), std::runtime_error);
}

TEST(Analytics, ActivityWord) {
  struct Case {
    std::uint32_t word;
    Activity activity;
  };
  // The top byte holds the node's failure, with ff for none, so an all-zero word is not idle: it
  // means address_not_available. Bit 8 is the second flag, and bits 0 and 16 together give the
  // first and third.
  const Case cases[] = {
      {0xFF000000u, {}},
      {0xFF000100u, {false, true, false, std::nullopt}},
      {0xFF010001u, {true, false, true, std::nullopt}},
      {0x00000000u, {false, false, false, NodeFailure::address_not_available}},
      {0x01000000u, {false, false, false, NodeFailure::port_in_use}},
      {0x02000000u, {false, false, false, NodeFailure::io}},
  };
  for (const auto& c : cases) EXPECT_EQ(activity_from_word(c.word), c.activity) << std::hex << c.word;
}

TEST(Analytics, ConsentChanges) {
  TempFolder dir;
  const auto path = dir.path() / "stats.json";
  AnalyticsState s;
  // The install id is sixteen random bytes written as hex, so a seed of 0x10 gives 10, 11 and so
  // on up to 1f.
  s.random = counting_random(0x10);
  s.consent.crashReports = std::nullopt;
  ASSERT_TRUE(apply_analytics_consent(s, true, path));
  const std::string first_id = "101112131415161718191a1b1c1d1e1f";
  EXPECT_EQ(s.consent, (Consent{true, first_id, 1, std::nullopt}));
  // The file is compared byte for byte: two-space indent, the keys in this order rather than
  // sorted, an unanswered question as null, and no newline at the end.
  EXPECT_EQ(*read_file_bytes(path), "{\n  \"consent\": true,\n  \"installId\": \"" + first_id +
                                        "\",\n  \"revision\": 1,\n  \"crashReports\": null\n}");

  // Giving it again keeps the id, the session and the report.
  s.endpoint = AnalyticsEndpoint{"https://e.example", "k"};
  (void)record_usage_report(s, some_usage(), kIdle, at(2026, 1, 1));
  // Both must exist before the second consent, or the check that they survive it would prove
  // nothing.
  ASSERT_TRUE(s.session && s.usage);
  ASSERT_TRUE(apply_analytics_consent(s, true, path));
  EXPECT_EQ(s.consent.installId, first_id);
  EXPECT_TRUE(s.session && s.usage);

  // Refusing deletes the id and ends the session and report, sending nothing.
  s.consent.crashReports = true;
  // The crash report answer is a separate choice: it was changed only in memory above, and this
  // save writes it out while the refusal leaves it alone.
  ASSERT_TRUE(apply_analytics_consent(s, false, path));
  EXPECT_EQ(s.consent, (Consent{false, std::nullopt, 1, true}));
  EXPECT_FALSE(s.session || s.usage);
  EXPECT_EQ(*read_file_bytes(path),
            "{\n  \"consent\": false,\n  \"installId\": null,\n  \"revision\": 1,\n  \"crashReports\": true\n}");

  // Giving it again makes a new id.
  ASSERT_TRUE(apply_analytics_consent(s, true, path));
  ASSERT_TRUE(s.consent.installId);
  // The random source goes on from where it stopped, so an equal id here could only mean that the
  // old one had been kept.
  EXPECT_NE(*s.consent.installId, first_id);
  EXPECT_EQ(s.consent.crashReports, true);
}

TEST(Analytics, ConsentFailuresChangeNothing) {
  TempFolder dir;
  AnalyticsState s = analytics_on_state();
  s.consent = Consent{false, std::nullopt, 1, std::nullopt};
  // The id is drawn before anything is saved, so this failure leaves no file behind. The source's
  // error number reaches the caller in the text.
  s.random = [](std::span<std::uint8_t>) -> std::expected<void, int> { return std::unexpected(38); };
  const auto path = dir.path() / "stats.json";
  auto refused = apply_analytics_consent(s, true, path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "OS Error: 38");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(s.consent, (Consent{false, std::nullopt, 1, std::nullopt}));

  // A save that fails answers its text and leaves memory as it was.
  AnalyticsState on = analytics_on_state();
  (void)record_usage_report(on, some_usage(), kIdle, at(2026, 1, 1));
  // The folder's name alone makes the write guard refuse the path; no project files are needed in
  // it.
  std::filesystem::create_directories(dir.path() / "Show.ssproj");
  auto failed = apply_analytics_consent(on, false, dir.path() / "Show.ssproj" / "stats.json");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("lumiko never writes in a SoundSwitch project"), std::string::npos);
  // Memory changes only after the save has worked. Otherwise the running state would say refused
  // while the stored answer was still the old one.
  EXPECT_EQ(on.consent.consent, true);
  EXPECT_TRUE(on.session && on.usage);
}

TEST(Analytics, NothingWithoutConsentEndpointOrReport) {
  const AnalyticsTime now = at(2026, 1, 1, 10);
  // A tick alone never starts a session, because the events need the values of a usage report.
  AnalyticsState no_report = analytics_on_state();
  EXPECT_TRUE(record_activity(no_report, kLive, now).empty());
  EXPECT_FALSE(no_report.session);

  AnalyticsState refused = analytics_on_state();
  refused.consent = Consent{false, std::nullopt, 1, std::nullopt};
  EXPECT_TRUE(record_usage_report(refused, some_usage(), kLive, now).empty());
  // A report that arrives without consent is not kept for later either, which the tick after the
  // late consent below relies on.
  EXPECT_FALSE(refused.usage);

  // Consent without an install id counts as no consent, since an event would have no distinct_id.
  AnalyticsState no_id = analytics_on_state();
  no_id.consent.installId.reset();
  EXPECT_TRUE(record_usage_report(no_id, some_usage(), kLive, now).empty());

  AnalyticsState no_endpoint = analytics_on_state();
  no_endpoint.endpoint.reset();
  EXPECT_TRUE(record_usage_report(no_endpoint, some_usage(), kLive, now).empty());
  EXPECT_FALSE(no_endpoint.usage);

  // Consent given later: the tick starts nothing until the next report.
  ASSERT_TRUE(apply_analytics_consent(refused, true, TempFolder().path() / "stats.json"));
  // The report refused above was not stored, so this tick has nothing to build a session from. The
  // next report starts the session and, as DMX is already arriving, sends dmx_received in the same
  // batch.
  EXPECT_TRUE(record_activity(refused, kLive, now).empty());
  EXPECT_EQ(names(record_usage_report(refused, some_usage(), kLive, now)), (Names{"session_start", "dmx_received"}));
}

TEST(Analytics, TheCaptureBody) {
  AnalyticsState s = analytics_on_state();
  const AnalyticsTime now = at(2026, 2, 3, 4, 5, 6, 7'000'000);
  Batch batch = record_usage_report(s, some_usage(), kIdle, now);
  ASSERT_EQ(batch.size(), 1u);
  // Built after the report is recorded because it reads the id of the session which that call
  // created. The system version and architecture come from the library's functions, so the test
  // does not depend on one machine.
  const json expected = {
      {"api_key", "phc_test_key"},
      {"event", "session_start"},
      {"distinct_id", kInstallId},
      {"timestamp", "2026-02-03T04:05:06.7Z"},
      {"properties",
       {{"$process_person_profile", false},
        {"$lib", "lumiko"},
        {"$session_id", s.session->session_id},
        {"$app_version", "0.35.0"},
        {"$os", "Linux"},
        {"$os_version", os_version_text()},
        {"arch", build_arch()},
        {"$screen_width", 1920},
        {"$screen_height", 1080},
        {"language", "de-DE"},
        {"gpu", "Mesa Intel(R) UHD"},
        {"lights", 3},
        {"custom_lights", 1},
        {"fixture_profiles", {"maker/par-64"}},
        {"moving_heads", true},
        {"source", "live"},
        {"dmx_receiving", false},
        {"replay_playing", false}}}};
  EXPECT_EQ(batch[0], expected);
  // Keys in ascending byte order at every level.
  const std::string text = batch[0].dump();
  // Searching backwards from position 0 can match only at the start, so this checks the first key
  // of the body.
  EXPECT_EQ(text.rfind("{\"api_key\":", 0), 0u) << text;
  // The dollar sign sorts before the letters in ASCII, so the "$" properties come ahead of "arch".
  EXPECT_LT(text.find("\"$app_version\""), text.find("\"$lib\""));
  EXPECT_LT(text.find("\"$session_id\""), text.find("\"arch\""));
  // The first eight digits are the upper 32 bits of the 48-bit time, so they change only every
  // 65,536 ms. This checks the session's time and leaves the random part out.
  EXPECT_EQ(s.session->session_id.substr(0, 8), uuid_v7(now, counting_random()).substr(0, 8));

  // Every event's own properties, and the source during a replay.
  Batch replay = record_activity(s, kReplay, now + 1s);
  // The session already runs, so the change to replay gives just its own event and no second
  // session_start.
  ASSERT_EQ(names(replay), (Names{"replay_started"}));
  EXPECT_EQ(replay[0]["properties"]["source"], "replay");
  EXPECT_EQ(replay[0]["properties"]["replay_playing"], true);
  EXPECT_EQ(replay[0]["properties"]["dmx_receiving"], false);
  EXPECT_EQ(replay[0]["timestamp"], "2026-02-03T04:05:07.7Z");
}

TEST(Analytics, SessionsStartRenewAndEnd) {
  AnalyticsState s = analytics_on_state();
  const AnalyticsTime start = at(2026, 6, 1, 10);
  EXPECT_EQ(names(record_usage_report(s, some_usage(), kLive, start)), (Names{"session_start", "dmx_received"}));
  const std::string first = s.session->session_id;
  // The start of DMX is told once per session, so a second live tick is silent. It still adds half
  // a second of active time, which the session_end below counts.
  EXPECT_TRUE(record_activity(s, kLive, start + 500ms).empty());

  // Kept just under 23 hours, renewed at 23 hours.
  EXPECT_TRUE(record_activity(s, kIdle, at(2026, 6, 2, 8, 59, 59, 9'999'999)).empty());
  EXPECT_EQ(s.session->session_id, first);
  Batch renewed = record_activity(s, kLive, at(2026, 6, 2, 9));
  ASSERT_EQ(names(renewed), (Names{"session_end", "session_start", "dmx_received"}));
  // 23 hours of 3,600 s are 82,800 s. The active time in the next check is 5.5 s in full and is
  // cut to whole seconds, giving 5.
  EXPECT_EQ(renewed[0]["properties"]["duration_s"], 82800);
  EXPECT_EQ(renewed[0]["properties"]["active_s"], 5);  // 0.5 s of DMX, then a gap counted as 5 s
  EXPECT_EQ(renewed[0]["properties"]["$session_id"], first);
  EXPECT_NE(s.session->session_id, first);
  // One batch spans two sessions: session_end still carries the old id, and what follows it
  // carries the new one.
  EXPECT_EQ(renewed[1]["properties"]["$session_id"], s.session->session_id);

  // The clock set back before the start ends the session at 0 s.
  const std::string second = s.session->session_id;
  // The second session began at 09:00, so 08:00 would make it -3,600 s long. The duration is held
  // at 0 and a new session starts from the earlier time.
  Batch back = record_activity(s, kIdle, at(2026, 6, 2, 8));
  ASSERT_EQ(names(back), (Names{"session_end", "session_start"}));
  EXPECT_EQ(back[0]["properties"]["duration_s"], 0);
  EXPECT_EQ(back[0]["properties"]["$session_id"], second);

  // Exit: exactly one session_end, then neither session nor report.
  EndOfRun end = end_of_run(s, kIdle, at(2026, 6, 2, 8, 0, 30));
  ASSERT_EQ(names(end.batch), (Names{"session_end"}));
  // Measured from the session that the clock change started at 08:00:00, not from the first one.
  EXPECT_EQ(end.batch[0]["properties"]["duration_s"], 30);
  // The endpoint is handed out with the batch, so the caller can send it without going back to the
  // state.
  EXPECT_EQ(end.endpoint, s.endpoint);
  EXPECT_FALSE(s.session || s.usage);
  EXPECT_TRUE(end_of_run(s, kIdle, at(2026, 6, 2, 9)).batch.empty());
}

TEST(Analytics, ExitWithAReportButNoSessionYet) {
  AnalyticsState s = analytics_on_state();
  // Setting the report directly skips the call that would start a session. The end of the run then
  // opens one and closes it at once, so the run is still counted.
  s.usage = some_usage();
  EndOfRun end = end_of_run(s, kIdle, at(2026, 6, 1));
  EXPECT_EQ(names(end.batch), (Names{"session_start", "session_end"}));
  AnalyticsState off;
  EXPECT_TRUE(end_of_run(off, kIdle, at(2026, 6, 1)).batch.empty());
  EXPECT_FALSE(end_of_run(off, kIdle, at(2026, 6, 1)).endpoint);
}

TEST(Analytics, ActiveTime) {
  AnalyticsState s = analytics_on_state();
  const AnalyticsTime t0 = at(2026, 6, 1, 10);
  (void)record_usage_report(s, some_usage(), kIdle, t0);
  // A tick that starts the activity adds nothing for the gap before it.
  (void)record_activity(s, kLive, t0 + 3s);
  // A gap counts by the activity seen at its beginning. The 3 s before this tick began idle, so
  // they add nothing.
  EXPECT_EQ(s.session->active_time, AnalyticsTicks(0));
  for (int i = 1; i <= 4; ++i) (void)record_activity(s, kLive, t0 + 3s + i * 500ms);
  EXPECT_EQ(s.session->active_time, std::chrono::duration_cast<AnalyticsTicks>(2s));
  // A 20 s gap counts 5 s.
  (void)record_activity(s, kIdle, t0 + 25s);
  // The gap from t0 + 5 s to t0 + 25 s began live, so it counts even though it ends idle, but only
  // up to the 5 s cap: 2 + 5 = 7.
  EXPECT_EQ(s.session->active_time, std::chrono::duration_cast<AnalyticsTicks>(7s));
  // Idle gaps count nothing, nor does a clock gone backwards (still after the start).
  (void)record_activity(s, kLive, t0 + 40s);
  (void)record_activity(s, kLive, t0 + 30s);
  EXPECT_EQ(s.session->active_time, std::chrono::duration_cast<AnalyticsTicks>(7s));
  (void)record_activity(s, kLive, t0 + 31s);
  // The step back to t0 + 30 s became the new point to measure from, so one more second counts.
  // Measured from t0 + 40 s, this tick would also have looked like a step back.
  EXPECT_EQ(s.session->active_time, std::chrono::duration_cast<AnalyticsTicks>(8s));
  EndOfRun end = end_of_run(s, kIdle, t0 + 32s);
  // The end of the run closes the last gap too: 8 s plus the second from t0 + 31 s to t0 + 32 s.
  EXPECT_EQ(end.batch.at(0)["properties"]["active_s"], 9);
}

TEST(Analytics, NodeFailuresOncePerKindAndSession) {
  AnalyticsState s = analytics_on_state();
  const AnalyticsTime t0 = at(2026, 6, 1, 10);
  const Activity port{false, false, false, NodeFailure::port_in_use};
  const Activity other{false, false, false, NodeFailure::io};
  Batch first = record_usage_report(s, some_usage(), port, t0);
  ASSERT_EQ(names(first), (Names{"session_start", "node_start_failed"}));
  EXPECT_EQ(first[1]["properties"]["code"], "port_in_use");
  // The failure stands in the activity at every tick, so without a mark per kind it would be sent
  // twice a second here.
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(record_activity(s, port, t0 + i * 500ms).empty());
  // Another kind of failure has its own mark and is still sent within the same session.
  Batch second = record_activity(s, other, t0 + 3s);
  ASSERT_EQ(names(second), (Names{"node_start_failed"}));
  EXPECT_EQ(second[0]["properties"]["code"], "io");
  // All due at once, in their order.
  AnalyticsState t = analytics_on_state();
  const Activity all{false, true, true, NodeFailure::address_not_available};
  EXPECT_EQ(names(record_usage_report(t, some_usage(), all, t0)),
            (Names{"session_start", "dmx_received", "replay_started", "node_start_failed"}));
}

TEST(Analytics, TimesThatCannotBeWrittenSkipTheirEvents) {
  // The state sits in a mutex that is poisoned when an exception leaves a locked section, so the
  // check below also shows that none of these calls threw. Each block gives up its lock before the
  // next one takes it.
  PoisonMutex<AnalyticsState> shared(analytics_on_state());
  const AnalyticsTime t0 = at(2026, 6, 1, 10);
  {
    auto s = shared.lock();
    (void)record_usage_report(*s, some_usage(), kIdle, t0);
  }
  // Far in the future: the session is renewed but neither event can carry the time.
  {
    auto s = shared.lock();
    const std::string old = s->session->session_id;
    // Year 10000 has no timestamp text, so session_end, session_start and dmx_received are all
    // left out, although the state moves on as usual.
    EXPECT_TRUE(record_activity(*s, kLive, at(10000, 1, 1)).empty());
    EXPECT_NE(s->session->session_id, old);
    // A skipped event still counts as sent, so it does not come up again at the next tick that has
    // a usable time.
    EXPECT_TRUE(s->session->dmx_received_sent);
  }
  // Before year 0: no renewal (before 1970), and the due event is skipped.
  {
    auto s = shared.lock();
    // Makes the event due again, so the empty batch below comes from the time and not from the
    // mark.
    s->session->dmx_received_sent = false;
    EXPECT_TRUE(record_activity(*s, kLive, at(-3, 1, 1)).empty());
    EXPECT_TRUE(track_action(*s, FixtureAdded{2}, kLive, at(-3, 1, 1)).empty());
  }
  EXPECT_FALSE(shared.is_poisoned());
  auto s = shared.lock();
  // The session now starts in year 10000, so t0 lies before its start and counts as a clock set
  // back. Both events carry t0, which can be written.
  EXPECT_EQ(names(record_activity(*s, kIdle, t0)), (Names{"session_end", "session_start"}));
}

TEST(Analytics, Heartbeats) {
  AnalyticsState s = analytics_on_state();
  const AnalyticsTime t0 = at(2026, 6, 1, 10);
  (void)record_usage_report(s, some_usage(), kIdle, t0);
  // An idle app sends no heartbeat.
  EXPECT_TRUE(heartbeat_batch(s, kIdle, t0 + 600s).empty());
  // The heartbeat first observes the activity like a tick, so events that are due come ahead of it
  // in the batch.
  EXPECT_EQ(names(heartbeat_batch(s, kLive, t0 + 1200s)), (Names{"dmx_received", "heartbeat"}));
  EXPECT_EQ(names(heartbeat_batch(s, kReplay, t0 + 1800s)), (Names{"replay_started", "heartbeat"}));
  // The heartbeat's observation still ends a session 23 hours old.
  EXPECT_EQ(names(heartbeat_batch(s, kIdle, t0 + 23h)), (Names{"session_end", "session_start"}));
  AnalyticsState off;
  EXPECT_TRUE(heartbeat_batch(off, kLive, t0).empty());
}

TEST(Analytics, UsageFiltering) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> kept;
  };
  // The limit is 80 bytes: "maker/" takes 6, so 74 more letters just fit and 75 are one too many.
  const std::string long_id = "maker/" + std::string(75, 'a');  // 81 bytes
  const std::string longest_id = "maker/" + std::string(74, 'a');
  // An id needs exactly one slash with text on both sides, made of lowercase letters, digits and a
  // few signs, and no "..". The maker "user" is left out as a whole word only, so "users/par"
  // stays. What is kept comes out sorted and without repeats.
  const Case cases[] = {
      {{"maker/par-64"}, {"maker/par-64"}},
      {{"user/my-par", "maker", "maker/", "/par", "Maker/Par", "maker/par/64", "maker/..par", "ma..ker/par",
        long_id, "maker/pär", "maker/par 64"},
       {}},
      {{"b/x", "a/y", "b/x"}, {"a/y", "b/x"}},
      {{longest_id, "users/par", "a.b/c_d"}, {"a.b/c_d", longest_id, "users/par"}},
  };
  for (const auto& c : cases) {
    Usage u;
    u.fixtureProfiles = c.ids;
    EXPECT_EQ(filter_usage(u).fixtureProfiles, c.kept) << ::testing::PrintToString(c.ids);
  }
  Usage many;
  // The 250 ids go in backwards to show that sorting comes before the cut to 200: cutting first
  // would keep m/050 to m/249 instead of m/000 to m/199.
  for (int i = 249; i >= 0; --i) {
    char id[16];
    std::snprintf(id, sizeof id, "m/%03d", i);
    many.fixtureProfiles.push_back(id);
  }
  const auto kept = filter_usage(many).fixtureProfiles;
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front(), "m/000");
  EXPECT_EQ(kept.back(), "m/199");

  struct TextCase {
    std::string language;
    std::string language_kept;
  };
  // Letters, hyphen and underscore stay, and the rest is dropped rather than the whole text
  // refused: "en_US.UTF-8" loses its dot and its 8. At most 16 characters are kept.
  const TextCase languages[] = {{"pt-BR", "pt-BR"},
                                {"zh-Hans-CN", "zh-Hans-CN"},
                                {"en_US.UTF-8", "en_USUTF-"},
                                {std::string(20, 'x'), std::string(16, 'x')},
                                {"dé", "d"}};
  for (const auto& c : languages) {
    Usage u;
    u.language = c.language;
    EXPECT_EQ(filter_usage(u).language, c.language_kept) << c.language;
  }

  Usage gpu;
  gpu.gpu = std::string("AMD\x01\t Radeon\x7f \xc2\x85") + "\xc3\xa9" + std::string(200, 'x');
  const std::string cleaned = filter_usage(gpu).gpu;
  // Control characters go, including U+0085, which is two bytes in UTF-8. The limit counts
  // characters, not bytes: 11 for "AMD Radeon " with its space, 1 for the accented letter and 108
  // more make 120, in 121 bytes.
  EXPECT_EQ(cleaned, "AMD Radeon \xc3\xa9" + std::string(108, 'x'));  // 120 characters

  Usage counts;
  counts.customLights = 7;
  counts.lights = 5;
  counts.screenWidth = 30000;
  counts.screenHeight = 20000;
  const Usage c = filter_usage(counts);
  // Custom lights are part of all lights, so 7 is lowered to the 5 there are. Screen sizes are
  // lowered to 20,000 in the same way.
  EXPECT_EQ(c.customLights, 5u);
  EXPECT_EQ(c.lights, 5u);
  EXPECT_EQ(c.screenWidth, 20000u);
  EXPECT_EQ(c.screenHeight, 20000u);
}

TEST(Analytics, ReadingTheUsageReport) {
  EXPECT_EQ(read_usage(json::object()), Usage{});
  // The unknown key "other" is ignored here, whereas an action with an extra field is refused.
  // 4294967295 is the largest value a 32-bit count can hold.
  const json full = {{"fixtureProfiles", {"a/b"}}, {"customLights", 1}, {"movingHeads", true},
                     {"lights", 4294967295u},      {"language", "en"},  {"gpu", "g"},
                     {"screenWidth", 10},          {"screenHeight", 20}, {"other", {1, 2}}};
  auto read = read_usage(full);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->lights, 4294967295u);
  EXPECT_EQ(read->fixtureProfiles, std::vector<std::string>{"a/b"});
  EXPECT_TRUE(read->movingHeads);
  // The counts must be JSON integers: 2.0 is refused although it is whole, and 4294967296 is one
  // too large. A null is an error too, unlike a missing field, which takes its default.
  const json bad[] = {
      json::array(),
      {{"lights", -1}},
      {{"lights", 4294967296u}},
      {{"lights", 1.5}},
      {{"lights", 2.0}},
      {{"lights", nullptr}},
      {{"movingHeads", 1}},
      {{"language", 5}},
      {{"fixtureProfiles", {"a/b", 3}}},
      {{"fixtureProfiles", "a/b"}},
  };
  for (const auto& b : bad) EXPECT_FALSE(read_usage(b)) << b.dump();
}

TEST(Analytics, ReadingActions) {
  struct Good {
    json value;
    // The place of the action's type in the variant, so these numbers must follow if the order of
    // its types changes.
    std::size_t index;
  };
  // Frame times may be written as whole numbers, as 33 here, but a count such as a quantity may
  // not be written as 1.0.
  const Good good[] = {
      {{{"event", "fixture_added"}, {"quantity", 3}}, 0},
      {{{"event", "renderer_start_failed"}}, 1},
      {{{"event", "describe_plan"}, {"outcome", "no_plan"}, {"steps", 2}}, 2},
      {{{"event", "render_performance"}, {"frames", 60}, {"frameMsP50", 16.6}, {"frameMsP95", 33}}, 3},
  };
  for (const auto& g : good) {
    auto a = read_action(g.value);
    ASSERT_TRUE(a) << g.value.dump() << ": " << a.error();
    EXPECT_EQ(a->index(), g.index);
  }
  EXPECT_EQ(std::get<DescribePlan>(*read_action(good[2].value)).outcome, PlanOutcome::no_plan);
  // An action must have exactly the fields of its event: one too many, as in the first case, is
  // refused just like one missing.
  const json bad[] = {
      {{"event", "renderer_start_failed"}, {"quantity", 1}},
      {{"event", "fixture_added"}},
      {{"event", "fixture_added"}, {"quantity", -1}},
      {{"event", "fixture_added"}, {"quantity", 1.0}},
      {{"event", "describe_plan"}, {"outcome", "maybe"}, {"steps", 2}},
      {{"event", "describe_plan"}, {"outcome", "asked"}},
      {{"event", "render_performance"}, {"frames", 60}, {"frameMsP50", "16"}, {"frameMsP95", 33}},
      {{"event", "crashed"}},
      {{"quantity", 1}},
      json::array(),
  };
  for (const auto& b : bad) EXPECT_FALSE(read_action(b)) << b.dump();
}

TEST(Analytics, Actions) {
  const AnalyticsTime t0 = at(2026, 6, 1, 10);
  struct Case {
    Action action;
    bool sent;
  };
  // The limits lie between neighbouring cases: a quantity of 1 to 512, at most 12 steps, at least
  // 60 frames, and frame times above 0 and up to 1000 ms with the second not below the first. NaN
  // and infinity are dropped too.
  const Case cases[] = {
      {FixtureAdded{0}, false},
      {FixtureAdded{1}, true},
      {FixtureAdded{512}, true},
      {FixtureAdded{513}, false},
      {DescribePlan{PlanOutcome::failed, 12}, true},
      {DescribePlan{PlanOutcome::asked, 13}, false},
      {RenderPerformance{59, 16.6, 33.3}, false},
      {RenderPerformance{60, 0, 33.3}, false},
      {RenderPerformance{60, 20, 18}, false},
      {RenderPerformance{60, 16.6, 1000.5}, false},
      {RenderPerformance{60, 16.6, std::numeric_limits<double>::infinity()}, false},
      {RenderPerformance{60, std::nan(""), 20}, false},
      {RenderPerformance{60, 16.6, 33.3}, true},
      {RenderPerformance{60, 1000, 1000}, true},
  };
  for (const auto& c : cases) {
    // Each case gets its own state, because render_performance is held back for a while after one
    // is sent and would hide a later valid case.
    AnalyticsState s = analytics_on_state();
    (void)record_usage_report(s, some_usage(), kIdle, t0);
    const Batch b = track_action(s, c.action, kIdle, t0 + 1s);
    EXPECT_EQ(b.size(), c.sent ? 1u : 0u) << c.action.index();
  }

  AnalyticsState s = analytics_on_state();
  // Without a session (no report yet) an action is dropped.
  EXPECT_TRUE(track_action(s, FixtureAdded{1}, kIdle, t0).empty());
  (void)record_usage_report(s, some_usage(), kIdle, t0);
  // Taking the element with at() makes an empty batch throw and fail the test instead of reading
  // past its end.
  const json added = track_action(s, FixtureAdded{7}, kIdle, t0).at(0);
  EXPECT_EQ(added["event"], "fixture_added");
  EXPECT_EQ(added["properties"]["quantity"], 7);
  const json plan = track_action(s, DescribePlan{PlanOutcome::no_plan, 3}, kIdle, t0).at(0);
  EXPECT_EQ(plan["properties"]["outcome"], "no_plan");
  EXPECT_EQ(plan["properties"]["steps"], 3);

  // Starts the wait for the next one. At t0 + 579 s only 569 s have passed, which is too few; t0 +
  // 580 s makes the 570 s needed.
  const json perf = track_action(s, RenderPerformance{60, 16.6, 33.3}, kIdle, t0 + 10s).at(0);
  EXPECT_EQ(perf["event"], "render_performance");
  EXPECT_EQ(perf["properties"]["frames"], 60);
  EXPECT_EQ(perf["properties"]["frame_ms_p50"], 16.6);
  // Searches the written text, where 33.3 must appear in its short form and not with a long tail
  // of digits.
  EXPECT_EQ(perf.dump().find("\"frame_ms_p95\":33.3") != std::string::npos, true);
  EXPECT_TRUE(track_action(s, RenderPerformance{60, 16.6, 33.3}, kIdle, t0 + 579s).empty());
  // a clock gone back (still after the session's start) is no time passed
  EXPECT_TRUE(track_action(s, RenderPerformance{60, 16.6, 33.3}, kIdle, t0 + 5s).empty());
  EXPECT_EQ(track_action(s, RenderPerformance{60, 16.6, 33.3}, kIdle, t0 + 580s).size(), 1u);

  EXPECT_EQ(names(track_action(s, RendererStartFailed{}, kIdle, t0 + 600s)), (Names{"renderer_start_failed"}));
  // A failed renderer start is sent once per session, however much time passes within it.
  EXPECT_TRUE(track_action(s, RendererStartFailed{}, kIdle, t0 + 601s).empty());
  // A renewed session takes it again.
  EXPECT_EQ(names(track_action(s, RendererStartFailed{}, kIdle, t0 + 23h)),
            (Names{"session_end", "session_start", "renderer_start_failed"}));
}

TEST(Analytics, UsageReportsReplaceEachOther) {
  AnalyticsState s = analytics_on_state();
  const AnalyticsTime t0 = at(2026, 6, 1, 10);
  (void)record_usage_report(s, some_usage(), kIdle, t0);
  Usage next;
  next.lights = 9;
  next.fixtureProfiles = {"user/mine", "z/z"};
  // A new report within a running session only replaces the stored values; it starts no session
  // and sends nothing.
  EXPECT_TRUE(record_usage_report(s, next, kIdle, t0 + 1s).empty());
  EXPECT_EQ(s.usage->lights, 9u);
  // The report is replaced whole, not merged, so the earlier "de-DE" is gone rather than kept for
  // the field left out.
  EXPECT_EQ(s.usage->language, "");
  // The filter runs before the report is stored, so ids of the maker "user" never reach the state
  // or a later event.
  EXPECT_EQ(s.usage->fixtureProfiles, std::vector<std::string>{"z/z"});
  // Events take their usage values from the report stored at that moment, not from the one that
  // started the session.
  const json body = track_action(s, FixtureAdded{1}, kIdle, t0 + 2s).at(0);
  EXPECT_EQ(body["properties"]["lights"], 9);
  EXPECT_EQ(body["properties"]["fixture_profiles"], json({"z/z"}));
}

}  // namespace
}  // namespace lumiko::core
