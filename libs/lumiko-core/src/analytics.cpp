/*
 * Turns the UI's usage reports and actions, together with the host's activity word, into JSON
 * event bodies returned in batches for the caller to send. The calls share one AnalyticsState,
 * which holds the consent, the endpoint, the latest usage report and at most one session. No lock
 * is taken here, so calls on the same state must not overlap. A session opens only with consent,
 * an endpoint and a usage report present. Actions and heartbeats pass through record_activity,
 * which renews the session and counts active time before their own events are added; end_of_run
 * closes the session.
 */
#include "lumiko/core/analytics.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <stdexcept>

#include "lumiko/core/reports.hpp"

namespace lumiko::core {
namespace {

using json = nlohmann::json;

// The limits work in different ways. Profile ids that are too long are dropped and surplus ones
// cut off, texts are shortened, screen sides are lowered to the maximum, and actions outside their
// range send no event.
constexpr std::size_t kMaxProfileIdBytes = 80;
constexpr std::size_t kMaxProfiles = 200;
constexpr std::size_t kMaxGpuChars = 120;
constexpr std::size_t kMaxLanguageChars = 16;
constexpr std::uint32_t kMaxScreenSide = 20000;
constexpr std::uint32_t kMaxFixturesAdded = 512;
constexpr std::uint32_t kMaxPlanSteps = 12;
constexpr std::uint32_t kMinPerformanceFrames = 60;
constexpr double kMaxFrameMs = 1000;

// Loops because one call may deliver fewer bytes than asked for or be interrupted by a signal. The
// error is the errno value; an empty span succeeds without a call.
std::expected<void, int> fill_from_getrandom(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, int> fill_from_urandom(std::span<std::uint8_t> out) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes is an end of file and sets no errno, so EIO is reported for it. The code
    // is saved before close, which may overwrite errno.
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(error);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

// ---- Reading the UI's arguments ----------------------------------------------

std::expected<std::uint32_t, std::string> read_u32(const json& v, const char* key) {
  // A number with a fraction part in its text, such as 5.0, is a floating-point value to the JSON
  // library and is refused here.
  if (!v.is_number_integer()) return std::unexpected(std::string("`") + key + "`: expected a whole number");
  // The library keeps signed and unsigned integers apart, so each is range-checked in its own type
  // before narrowing. 4294967296 and -1 both end at the range error below.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
      return static_cast<std::uint32_t>(n);
  }
  return std::unexpected(std::string("`") + key + "`: expected a whole number from 0 to 4294967295");
}

std::expected<std::string, std::string> read_text(const json& v, const char* key) {
  if (!v.is_string()) return std::unexpected(std::string("`") + key + "`: expected a text");
  return v.get<std::string>();
}

std::expected<bool, std::string> read_bool(const json& v, const char* key) {
  if (!v.is_boolean()) return std::unexpected(std::string("`") + key + "`: expected true or false");
  return v.get<bool>();
}

std::expected<double, std::string> read_number(const json& v, const char* key) {
  // Whole numbers are accepted too and become doubles.
  if (!v.is_number()) return std::unexpected(std::string("`") + key + "`: expected a number");
  return v.get<double>();
}

// ---- Filtering the usage report ----------------------------------------------

bool is_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; }

// One side of the slash: not empty, only lower-case letters, digits, "-", "." and "_", and no two
// dots in a row. "par.64" passes, "par..64" does not.
bool valid_id_half(std::string_view half) {
  return !half.empty() && std::all_of(half.begin(), half.end(), is_id_char) && half.find("..") == std::string::npos;
}

// Keeps ids of the form maker/model and drops those under "user/", which are the user's own
// profiles. The split is at the first slash; a second one fails in valid_id_half, as a slash is no
// id character.
bool keep_profile_id(std::string_view id) {
  if (id.size() > kMaxProfileIdBytes) return false;
  const auto slash = id.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view maker = id.substr(0, slash);
  return maker != "user" && valid_id_half(maker) && valid_id_half(id.substr(slash + 1));
}

// Keeps at most 120 characters counted as code points, not bytes, so a multi-byte character is
// never cut in half.
std::string clean_gpu(const std::string& text) {
  std::string out;
  std::size_t kept = 0;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length && kept < kMaxGpuChars) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past one sequence and gives a negative c when it is ill-formed. The bytes
    // from start to i are then the character just read.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    if (c < 0) continue;  // not UTF-8: dropped like a control character
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    ++kept;
  }
  return out;
}

// Only letters, "-" and "_" survive, and the limit of 16 counts what is kept. "de-DE" stays as it
// is, while "es-419" becomes "es-".
std::string clean_language(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (out.size() == kMaxLanguageChars) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_') out.push_back(c);
  }
  return out;
}

// ---- Events ------------------------------------------------------------------

const char* failure_code(NodeFailure failure) {
  // There is no default label, so a compiler that checks switches can point out a new enumerator.
  // io itself leaves the switch and takes the shared return.
  switch (failure) {
    case NodeFailure::address_not_available:
      return "address_not_available";
    case NodeFailure::port_in_use:
      return "port_in_use";
    case NodeFailure::io:
      break;
  }
  return "io";
}

// read_action compares the UI's text with these same words, so changing one changes both the
// accepted input and the event that is sent.
const char* outcome_word(PlanOutcome outcome) {
  switch (outcome) {
    case PlanOutcome::applied:
      return "applied";
    case PlanOutcome::discarded:
      return "discarded";
    case PlanOutcome::asked:
      return "asked";
    case PlanOutcome::no_plan:
      return "no_plan";
    case PlanOutcome::failed:
      break;
  }
  return "failed";
}

std::uint64_t whole_seconds(AnalyticsTicks span) {
  // A clock set back can make the span negative; it counts as 0 instead of wrapping to a huge
  // unsigned number. Part seconds are cut off, so 19.9 s gives 19.
  if (span.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

// capture_event answers none when an event cannot be built, and such an event simply adds nothing
// to the batch.
void append(Batch& batch, std::optional<json> body) {
  if (body) batch.push_back(std::move(*body));
}

// Two lower-case digits per byte, high half first: 0xA7 gives "a7", and 16 bytes give 32
// characters.
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace

AnalyticsTime analytics_now() {
  return std::chrono::floor<AnalyticsTicks>(std::chrono::system_clock::now());
}

// The device file is tried only after getrandom fails, and it fills the whole span from the start.
// If both fail, the caller gets the error of getrandom.
RandomFill system_random() {
  return [](std::span<std::uint8_t> out) -> std::expected<void, int> {
    auto first = fill_from_getrandom(out);
    if (first) return {};
    if (fill_from_urandom(out)) return {};
    return first;
  };
}

// Unpacks the word that activity_state packs. 0x01010001 means replay as the source, no live DMX,
// the player playing and the port in use; 0xFF000100 means live DMX and no node error.
Activity activity_from_word(std::uint32_t word) {
  Activity a;
  a.replay_source = (word & 0xFF) != 0;
  a.dmx_receiving = ((word >> 8) & 0xFF) != 0;
  a.replay_playing = ((word >> 16) & 0xFF) != 0;
  switch (word >> 24) {
    case 0:
      a.node_failure = NodeFailure::address_not_available;
      break;
    case 1:
      a.node_failure = NodeFailure::port_in_use;
      break;
    case 0xFF:
      break;
    // A code without a case of its own is still reported as a failure, under the general kind.
    default:
      a.node_failure = NodeFailure::io;
  }
  return a;
}

// Lenient where read_action is strict: absent members keep their defaults and unknown ones are
// ignored. A known member of the wrong type fails the whole report.
std::expected<Usage, std::string> read_usage(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("expected an object"));
  Usage u;
  for (const auto& [key, v] : value.items()) {
    // Starts as success. take() either moves a value into the report or leaves its error here, and
    // the check after the chain returns that error.
    std::expected<void, std::string> read;
    auto take = [&](auto result, auto& out) {
      if (!result) {
        read = std::unexpected(result.error());
      } else {
        out = std::move(*result);
      }
    };
    if (key == "fixtureProfiles") {
      if (!v.is_array()) return std::unexpected(std::string("`fixtureProfiles`: expected a list of texts"));
      for (const json& id : v) {
        if (!id.is_string()) return std::unexpected(std::string("`fixtureProfiles`: expected a list of texts"));
        u.fixtureProfiles.push_back(id.get<std::string>());
      }
    } else if (key == "customLights") {
      take(read_u32(v, "customLights"), u.customLights);
    } else if (key == "movingHeads") {
      take(read_bool(v, "movingHeads"), u.movingHeads);
    } else if (key == "lights") {
      take(read_u32(v, "lights"), u.lights);
    } else if (key == "language") {
      take(read_text(v, "language"), u.language);
    } else if (key == "gpu") {
      take(read_text(v, "gpu"), u.gpu);
    } else if (key == "screenWidth") {
      take(read_u32(v, "screenWidth"), u.screenWidth);
    } else if (key == "screenHeight") {
      take(read_u32(v, "screenHeight"), u.screenHeight);
    }
    if (!read) return std::unexpected(read.error());
  }
  return u;
}

// Bounds what the UI reported before it may enter an event. capture_event copies these fields as
// they are, so a new field needs its limit here.
Usage filter_usage(Usage u) {
  // The set removes duplicates and sorts, so the list does not depend on the UI's order. Beyond
  // 200 ids, the first 200 in byte order stay.
  std::set<std::string> ids;
  for (auto& id : u.fixtureProfiles)
    if (keep_profile_id(id)) ids.insert(std::move(id));
  u.fixtureProfiles.clear();
  for (const auto& id : ids) {
    if (u.fixtureProfiles.size() == kMaxProfiles) break;
    u.fixtureProfiles.push_back(id);
  }
  u.gpu = clean_gpu(u.gpu);
  u.language = clean_language(u.language);
  // The custom lights can't outnumber all lights: 5 custom of 3 lights becomes 3.
  u.customLights = std::min(u.customLights, u.lights);
  u.screenWidth = std::min(u.screenWidth, kMaxScreenSide);
  u.screenHeight = std::min(u.screenHeight, kMaxScreenSide);
  return u;
}

// Checks the form only: the tag, the exact set of members and their types. Whether the values are
// plausible is decided in track_action, which drops an action silently instead of answering with
// an error.
std::expected<Action, std::string> read_action(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("expected an object"));
  auto tag = value.find("event");
  if (tag == value.end()) return std::unexpected(std::string("missing field `event`"));
  if (!tag->is_string()) return std::unexpected(std::string("`event`: expected a text"));
  const std::string event = tag->get<std::string>();
  // The members that the tag requires, with no others allowed. renderer_start_failed leaves the
  // list empty, so anything beside its tag is refused.
  std::vector<const char*> members;
  if (event == "fixture_added") {
    members = {"quantity"};
  } else if (event == "renderer_start_failed") {
  } else if (event == "describe_plan") {
    members = {"outcome", "steps"};
  } else if (event == "render_performance") {
    members = {"frames", "frameMsP50", "frameMsP95"};
  } else {
    return std::unexpected("unknown variant `" + event +
                           "`, expected one of `fixture_added`, `renderer_start_failed`, `describe_plan`, "
                           "`render_performance`");
  }
  for (const auto& [key, v] : value.items()) {
    if (key == "event") continue;
    if (std::none_of(members.begin(), members.end(), [&](const char* m) { return key == m; }))
      return std::unexpected("unknown field `" + key + "`");
  }
  // The lookups below use operator[] on a const object, which requires the key to exist. This
  // check must therefore stay ahead of them.
  for (const char* m : members)
    if (!value.contains(m)) return std::unexpected(std::string("missing field `") + m + "`");

  if (event == "fixture_added") {
    auto quantity = read_u32(value["quantity"], "quantity");
    if (!quantity) return std::unexpected(quantity.error());
    return FixtureAdded{*quantity};
  }
  if (event == "renderer_start_failed") return RendererStartFailed{};
  if (event == "describe_plan") {
    auto word = read_text(value["outcome"], "outcome");
    if (!word) return std::unexpected(word.error());
    static constexpr PlanOutcome kOutcomes[] = {PlanOutcome::applied, PlanOutcome::discarded, PlanOutcome::asked,
                                                PlanOutcome::no_plan, PlanOutcome::failed};
    std::optional<PlanOutcome> outcome;
    for (PlanOutcome o : kOutcomes)
      if (*word == outcome_word(o)) outcome = o;
    if (!outcome)
      return std::unexpected("`outcome`: unknown variant `" + *word +
                             "`, expected one of `applied`, `discarded`, `asked`, `no_plan`, `failed`");
    auto steps = read_u32(value["steps"], "steps");
    if (!steps) return std::unexpected(steps.error());
    return DescribePlan{*outcome, *steps};
  }
  // The tag was matched against four names above and three have returned, so this is
  // render_performance.
  auto frames = read_u32(value["frames"], "frames");
  if (!frames) return std::unexpected(frames.error());
  auto p50 = read_number(value["frameMsP50"], "frameMsP50");
  if (!p50) return std::unexpected(p50.error());
  auto p95 = read_number(value["frameMsP95"], "frameMsP95");
  if (!p95) return std::unexpected(p95.error());
  return RenderPerformance{*frames, *p50, *p95};
}

bool analytics_on(const AnalyticsState& state) {
  // consent is optional: an unanswered question compares unequal to true and counts as off, just
  // like a refusal.
  return state.consent.consent == true && state.consent.installId.has_value();
}

std::expected<void, std::string> apply_analytics_consent(AnalyticsState& state, bool consent,
                                                         const std::filesystem::path& stats_path) {
  // Changes are made to a copy and saved first. If the random bytes or the save fail, the state in
  // memory keeps the old answer.
  Consent next = state.consent;
  next.consent = consent;
  next.revision = kConsentRevision;
  // A refusal discards the install id, so a later consent draws a new one. Consenting again while
  // an id exists keeps it.
  if (!consent) {
    next.installId.reset();
  } else if (!next.installId) {
    std::uint8_t bytes[16];
    if (auto filled = state.random(bytes); !filled) return std::unexpected("OS Error: " + std::to_string(filled.error()));
    next.installId = hex(bytes);
  }
  if (auto saved = save_consent(stats_path, next); !saved) return std::unexpected(saved.error());
  // Must be read before state.consent is replaced below, or the change could not be seen.
  const bool was_on = analytics_on(state);
  const bool is_on = next.consent == true && next.installId.has_value();
  // When analytics go on or off, or the id changes, the session is dropped without a session_end
  // event, and a new usage report is needed before the next one opens. Saving the same answer
  // again leaves a running session alone.
  if (was_on != is_on || (was_on && state.consent.installId != next.installId)) {
    state.session.reset();
    state.usage.reset();
  }
  state.consent = std::move(next);
  return {};
}

// UTC text with up to seven decimals: one and a half seconds into 2026 gives
// "2026-01-01T00:00:01.5Z". The format has four year digits, so a year outside 0 to 9999 gives
// none.
std::optional<std::string> rfc3339(AnalyticsTime time) {
  // Rounding down, not toward zero, keeps the time of day positive for dates before 1970.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) return std::nullopt;
  const auto in_day = time - day;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(in_day);
  const long long fraction = (in_day - seconds).count();  // 100 ns units
  const long long s = seconds.count();
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", year,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), s / 3600, s / 60 % 60, s % 60);
  std::string out = text;
  // Padding to seven digits keeps the leading zeros: 1200 units become "0001200" and then
  // ".00012". The test for zero also guarantees a digit at which the trimming stops.
  if (fraction != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07lld", fraction);
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  out += "Z";
  return out;
}

// Fills all 16 bytes at random, then overwrites the time, version and variant bits. If the random
// bytes fail it throws, and the exception passes through ensure_session and its callers here.
std::string uuid_v7(AnalyticsTime now, const RandomFill& random) {
  std::uint8_t b[16];
  if (auto filled = random(b); !filled)
    throw std::runtime_error("could not retrieve random bytes for uuid: error " + std::to_string(filled.error()));
  const auto ms = static_cast<std::uint64_t>(
      std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count());
  // The low 48 bits of the milliseconds go in with the highest byte first, so ids sort by their
  // time. 0x0123456789AB puts 0x01 in b[0] and 0xAB in b[5].
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  // The upper half of byte 6 holds version 7, so 0xC4 becomes 0x74. The top two bits of byte 8 are
  // the variant, binary 10.
  b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0F));
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));
  const std::string h = hex(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Builds one event from the current session and usage without changing the state. The session must
// already be stored in the state, and callers must add the result to a batch themselves.
std::optional<json> capture_event(const AnalyticsState& state, const Activity& activity, AnalyticsTime now,
                                  const std::string& event, const json& properties) {
  if (!state.session || !state.usage || !state.endpoint) return std::nullopt;
  // A clock whose year cannot be written skips the event.
  auto timestamp = rfc3339(now);
  if (!timestamp) return std::nullopt;
  // Install id and version come from the session, which copied them when it began, so its events
  // agree with each other.
  const AnalyticsSession& session = *state.session;
  const Usage& usage = *state.usage;
  json p = json::object();
  p["$process_person_profile"] = false;
  p["$lib"] = "lumiko";
  p["$session_id"] = session.session_id;
  p["$app_version"] = session.app_version;
  p["$os"] = "Linux";
  p["$os_version"] = os_version_text();
  p["arch"] = build_arch();
  p["$screen_width"] = usage.screenWidth;
  p["$screen_height"] = usage.screenHeight;
  p["language"] = usage.language;
  p["gpu"] = usage.gpu;
  p["lights"] = usage.lights;
  p["custom_lights"] = usage.customLights;
  p["fixture_profiles"] = usage.fixtureProfiles;
  p["moving_heads"] = usage.movingHeads;
  p["source"] = activity.replay_source ? "replay" : "live";
  // The event's own properties may replace the common ones set above, but not the two activity
  // flags, which are written afterwards. Anything but an object adds nothing.
  if (properties.is_object())
    for (const auto& [key, value] : properties.items()) p[key] = value;
  p["dmx_receiving"] = activity.dmx_receiving;
  p["replay_playing"] = activity.replay_playing;
  json body = json::object();
  body["api_key"] = state.endpoint->project_key;
  body["event"] = event;
  body["distinct_id"] = session.install_id;
  body["properties"] = std::move(p);
  body["timestamp"] = std::move(*timestamp);
  return body;
}

// The time since the last call counts when the earlier call saw activity, whatever this one sees.
// With DMX seen at 10 s and gone at 25 s, those 15 s are added, up to kActiveGapLimit, and the
// time after 25 s is not.
void add_active_time(AnalyticsState& state, const Activity& activity, AnalyticsTime now) {
  if (!state.session) return;
  AnalyticsSession& s = *state.session;
  // A clock that went back adds nothing, but last_seen_at still follows it, so counting resumes
  // from the new time.
  if (s.was_active && now > s.last_seen_at) {
    s.active_time += std::min<AnalyticsTicks>(now - s.last_seen_at, kActiveGapLimit);
  }
  s.last_seen_at = now;
  s.was_active = activity.dmx_receiving || activity.replay_playing;
}

// Only builds the event: the session stays in the state for the caller to replace or reset.
// Callers run add_active_time first, or the last stretch would be missing from active_s.
std::optional<json> end_session(const AnalyticsState& state, const Activity& activity, AnalyticsTime now) {
  if (!state.session) return std::nullopt;
  const AnalyticsSession& s = *state.session;
  return capture_event(state, activity, now, "session_end",
                       {{"duration_s", whole_seconds(now - s.started_at)}, {"active_s", whole_seconds(s.active_time)}});
}

Batch ensure_session(AnalyticsState& state, const Activity& activity, AnalyticsTime now) {
  Batch out;
  if (!analytics_on(state) || !state.endpoint || !state.usage) return out;
  // A session goes on until it reaches kSessionLifetime. A clock that now stands before its start
  // ends it as well, since its age can't be told.
  if (state.session && now >= state.session->started_at && now - state.session->started_at < kSessionLifetime)
    return out;
  // uuid_v7 needs a time from 1970 on, because it stores the milliseconds as an unsigned number.
  if (now < AnalyticsTime{}) return out;
  // The old session is closed while it is still in the state, so session_end carries its id and
  // not the new one's.
  if (state.session) {
    add_active_time(state, activity, now);
    append(out, end_session(state, activity, now));
  }
  AnalyticsSession s;
  s.install_id = *state.consent.installId;
  s.session_id = uuid_v7(now, state.random);
  s.app_version = state.app_version;
  s.started_at = now;
  s.last_seen_at = now;
  // Stored before session_start is built, because capture_event reads the session from the state.
  state.session = std::move(s);
  append(out, capture_event(state, activity, now, "session_start"));
  return out;
}

// The common step behind usage reports, actions and heartbeats. Its one-time marks live in the
// session, so after a renewal the same events are sent once more.
Batch record_activity(AnalyticsState& state, const Activity& activity, AnalyticsTime now) {
  Batch out = ensure_session(state, activity, now);
  add_active_time(state, activity, now);
  if (!state.session) return out;
  AnalyticsSession& s = *state.session;
  std::optional<NodeFailure> failure_due;
  // Each kind of failure is reported once per session; a second kind in the same session is still
  // sent.
  if (activity.node_failure && std::find(s.reported_node_failures.begin(), s.reported_node_failures.end(),
                                         *activity.node_failure) == s.reported_node_failures.end()) {
    s.reported_node_failures.push_back(*activity.node_failure);
    failure_due = activity.node_failure;
  }
  const bool dmx_due = activity.dmx_receiving && !s.dmx_received_sent;
  if (dmx_due) s.dmx_received_sent = true;
  const bool replay_due = activity.replay_playing && !s.replay_started_sent;
  if (replay_due) s.replay_started_sent = true;
  if (dmx_due) append(out, capture_event(state, activity, now, "dmx_received"));
  if (replay_due) append(out, capture_event(state, activity, now, "replay_started"));
  if (failure_due)
    append(out, capture_event(state, activity, now, "node_start_failed", {{"code", failure_code(*failure_due)}}));
  return out;
}

Batch record_usage_report(AnalyticsState& state, Usage usage, const Activity& activity, AnalyticsTime now) {
  // Without consent or an endpoint the report is not even kept, so the UI's data does not linger
  // in the state.
  if (!analytics_on(state) || !state.endpoint) return {};
  // Stored before record_activity, because ensure_session opens no session without a usage report.
  // The first report is thus what starts the session.
  state.usage = filter_usage(std::move(usage));
  return record_activity(state, activity, now);
}

// The activity comes first, so session_start and other events that are due stand ahead of the
// action in the batch. Without a session the action is dropped, not kept for later.
Batch track_action(AnalyticsState& state, const Action& action, const Activity& activity, AnalyticsTime now) {
  Batch out = record_activity(state, activity, now);
  if (!state.session) return out;
  AnalyticsSession& s = *state.session;
  if (const auto* added = std::get_if<FixtureAdded>(&action)) {
    // A quantity of 0 or above 512 sends no event, though the activity events gathered above are
    // still returned.
    if (added->quantity >= 1 && added->quantity <= kMaxFixturesAdded)
      append(out, capture_event(state, activity, now, "fixture_added", {{"quantity", added->quantity}}));
  } else if (std::holds_alternative<RendererStartFailed>(action)) {
    if (!s.renderer_start_failed_sent) {
      s.renderer_start_failed_sent = true;
      append(out, capture_event(state, activity, now, "renderer_start_failed"));
    }
  } else if (const auto* plan = std::get_if<DescribePlan>(&action)) {
    if (plan->steps <= kMaxPlanSteps)
      append(out, capture_event(state, activity, now, "describe_plan",
                                {{"outcome", outcome_word(plan->outcome)}, {"steps", plan->steps}}));
  } else if (const auto* perf = std::get_if<RenderPerformance>(&action)) {
    // The first report of a session passes. A clock set back to before the last one counts as too
    // soon, so the subtraction is made only when it can't be negative.
    const bool spaced = !s.last_render_performance_at ||
                        (now >= *s.last_render_performance_at &&
                         now - *s.last_render_performance_at >= kRenderPerformanceSpacing);
    // A NaN or infinite time fails isfinite. 60 frames with 16.7 ms and 33.4 ms pass; a p50 above
    // the p95, or a p95 above 1000 ms, does not.
    if (perf->frames >= kMinPerformanceFrames && std::isfinite(perf->frameMsP50) && std::isfinite(perf->frameMsP95) &&
        perf->frameMsP50 > 0 && perf->frameMsP50 <= perf->frameMsP95 && perf->frameMsP95 <= kMaxFrameMs && spaced) {
      // Only a report that passed the checks moves the time, so a refused one does not delay the
      // next.
      s.last_render_performance_at = now;
      append(out, capture_event(state, activity, now, "render_performance",
                                {{"frames", perf->frames},
                                 {"frame_ms_p50", perf->frameMsP50},
                                 {"frame_ms_p95", perf->frameMsP95}}));
    }
  }
  return out;
}

// The session and its active time are kept up on each call, but the heartbeat event itself is sent
// only while DMX arrives or a replay plays.
Batch heartbeat_batch(AnalyticsState& state, const Activity& activity, AnalyticsTime now) {
  Batch out = record_activity(state, activity, now);
  if (state.session && (activity.dmx_receiving || activity.replay_playing))
    append(out, capture_event(state, activity, now, "heartbeat"));
  return out;
}

// The endpoint is copied beside the batch, so the caller has all it needs to send the last events.
EndOfRun end_of_run(AnalyticsState& state, const Activity& activity, AnalyticsTime now) {
  EndOfRun out;
  out.endpoint = state.endpoint;
  // This may renew an expired session, or open one that is closed right below; the batch then
  // holds its start and its end.
  out.batch = ensure_session(state, activity, now);
  add_active_time(state, activity, now);
  if (state.session) {
    append(out.batch, end_session(state, activity, now));
    state.session.reset();
  }
  // With the usage gone too, later calls can't open a session until a new report arrives.
  state.usage.reset();
  return out;
}

}  // namespace lumiko::core
