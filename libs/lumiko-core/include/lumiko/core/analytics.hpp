#pragma once
// Usage analytics: the analytics state of the running program, its sessions,
// the usage report the UI sends, and the capture bodies of every event.
//
// Everything here runs with the state's lock held by the caller and does no
// network work: each operation answers the capture bodies it produced, which
// the caller hands to the sender (analytics_send.hpp) after unlocking.
// Nothing is produced unless analytics is on (the analytics answer is yes and
// an install id exists), an endpoint is configured and the UI has sent a
// usage report in this run.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lumiko/core/consent.hpp"

namespace lumiko::core {

// Wall-clock time in units of 100 ns since 1970 (UTC). Its range reaches far
// beyond the years 0 to 9999 that a time stamp can carry.
using AnalyticsTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using AnalyticsTime = std::chrono::time_point<std::chrono::system_clock, AnalyticsTicks>;

// The system's real-time clock.
AnalyticsTime analytics_now();

// A session is renewed once it is this old.
inline constexpr auto kSessionLifetime = std::chrono::hours(23);
// Each gap between two active observations counts for at most this much.
inline constexpr auto kActiveGapLimit = std::chrono::seconds(5);
// `render_performance` is accepted at most once in this time.
inline constexpr auto kRenderPerformanceSpacing = std::chrono::seconds(570);

// Where events go and under which project key.
struct AnalyticsEndpoint {
  std::string base;  // scheme and host, e.g. "https://events.example.org"
  std::string project_key;
  friend bool operator==(const AnalyticsEndpoint&, const AnalyticsEndpoint&) = default;
};

// Fills the buffer with random bytes, or answers the operating system's error number.
using RandomFill = std::function<std::expected<void, int>(std::span<std::uint8_t>)>;

// getrandom(2), with /dev/urandom when that fails; the error is the first one's.
RandomFill system_random();

enum class NodeFailure { address_not_available, port_in_use, io };

// What the node and the player are doing, from the activity word.
struct Activity {
  bool replay_source = false;
  bool dmx_receiving = false;
  bool replay_playing = false;
  std::optional<NodeFailure> node_failure;
  friend bool operator==(const Activity&, const Activity&) = default;
};

// Byte 0 replaying, byte 1 live DMX arriving, byte 2 the player playing,
// byte 3 the node error code (0xFF for none).
Activity activity_from_word(std::uint32_t word);

// The UI's usage report, as received or as stored after filtering.
struct Usage {
  std::vector<std::string> fixtureProfiles;
  std::uint32_t customLights = 0;
  bool movingHeads = false;
  std::uint32_t lights = 0;
  std::string language;
  std::string gpu;
  std::uint32_t screenWidth = 0;
  std::uint32_t screenHeight = 0;
  friend bool operator==(const Usage&, const Usage&) = default;
};

// Reads the `usage` argument: an object whose members may be missing (then
// their defaults apply); other members are ignored. The error says which
// member is wrong and why.
std::expected<Usage, std::string> read_usage(const nlohmann::json& value);

// The report as it is stored: valid profile ids only (sorted, distinct, at
// most 200), the graphics text without control characters and cut to 120
// characters, the language to its letters, "-" and "_" (16 at most), custom
// lights no more than lights, the screen no larger than 20000 either way.
Usage filter_usage(Usage usage);

// The actions the UI reports.
enum class PlanOutcome { applied, discarded, asked, no_plan, failed };
struct FixtureAdded {
  std::uint32_t quantity = 0;
};
struct RendererStartFailed {};
struct DescribePlan {
  PlanOutcome outcome = PlanOutcome::applied;
  std::uint32_t steps = 0;
};
struct RenderPerformance {
  std::uint32_t frames = 0;
  double frameMsP50 = 0;
  double frameMsP95 = 0;
};
using Action = std::variant<FixtureAdded, RendererStartFailed, DescribePlan, RenderPerformance>;

// Reads the `event` argument: an object tagged by `event`; every member of the
// variant is required and no other member is allowed.
std::expected<Action, std::string> read_action(const nlohmann::json& value);

struct AnalyticsSession {
  std::string install_id;
  std::string session_id;  // a version-7 UUID
  std::string app_version;
  std::vector<NodeFailure> reported_node_failures;
  AnalyticsTicks active_time{0};
  AnalyticsTime started_at;
  AnalyticsTime last_seen_at;
  std::optional<AnalyticsTime> last_render_performance_at;
  bool dmx_received_sent = false;
  bool replay_started_sent = false;
  bool renderer_start_failed_sent = false;
  bool was_active = false;
};

// The analytics data of the running program, behind one lock.
struct AnalyticsState {
  std::string app_version = "0.35.0";
  Consent consent;
  std::optional<AnalyticsEndpoint> endpoint;
  std::optional<Usage> usage;
  std::optional<AnalyticsSession> session;
  // Where install ids and session ids take their random bytes.
  RandomFill random = system_random();
};

// Capture bodies in the order they are to be sent.
using Batch = std::vector<nlohmann::json>;

// The analytics answer is yes and an install id exists.
bool analytics_on(const AnalyticsState& state);

// Records the analytics answer: a refusal deletes the install id, a yes
// without one makes a new one (16 random bytes as 32 hexadecimal digits).
// Saves the record before it changes memory; a change of analytics between
// on and off, or of the install id, ends the session and the stored usage
// report without sending anything. Errors: the save's text, or "OS Error: "
// and the error number when no random bytes can be had.
std::expected<void, std::string> apply_analytics_consent(AnalyticsState& state, bool consent,
                                                         const std::filesystem::path& stats_path);

// The RFC 3339 text of a time in UTC ("2026-01-02T03:04:05.25Z"), the
// fraction without trailing zeros; none for a year outside 0 to 9999.
std::optional<std::string> rfc3339(AnalyticsTime time);

// A version-7 UUID for `now` (not before 1970): 48 bits of milliseconds,
// the rest random. Random bytes that cannot be had are a fault.
std::string uuid_v7(AnalyticsTime now, const RandomFill& random);

// One capture body, or none without a session, a usage report or an
// endpoint, or when `now` cannot be written as a time stamp (the event is
// skipped).
std::optional<nlohmann::json> capture_event(const AnalyticsState& state, const Activity& activity, AnalyticsTime now,
                                            const std::string& event, const nlohmann::json& properties = {});

// Starts a session when none runs (or renews one 23 hours old, or one that
// started after `now`): answers the old one's `session_end` and the new one's
// `session_start`.
Batch ensure_session(AnalyticsState& state, const Activity& activity, AnalyticsTime now);

// Counts the time since the last observation when that one was active (at
// most 5 s, nothing for a clock gone backwards) and records this observation.
void add_active_time(AnalyticsState& state, const Activity& activity, AnalyticsTime now);

// The `session_end` body of the running session (left in place).
std::optional<nlohmann::json> end_session(const AnalyticsState& state, const Activity& activity, AnalyticsTime now);

// One observation of the activity: the session check, then `dmx_received`,
// `replay_started` and `node_start_failed` when they are due.
Batch record_activity(AnalyticsState& state, const Activity& activity, AnalyticsTime now);

// Stores the filtered report (only while analytics is on and an endpoint
// exists) and answers what record_activity answers.
Batch record_usage_report(AnalyticsState& state, Usage usage, const Activity& activity, AnalyticsTime now);

// record_activity, then the action's event when the session takes it.
Batch track_action(AnalyticsState& state, const Action& action, const Activity& activity, AnalyticsTime now);

// The heartbeat's observation: record_activity, then "heartbeat" while DMX
// arrives or a replay plays.
Batch heartbeat_batch(AnalyticsState& state, const Activity& activity, AnalyticsTime now);

// The end of the run: the session's `session_end` (starting one first when
// it is due), then the session and the usage report are removed.
struct EndOfRun {
  Batch batch;
  std::optional<AnalyticsEndpoint> endpoint;
};
EndOfRun end_of_run(AnalyticsState& state, const Activity& activity, AnalyticsTime now);

}  // namespace lumiko::core
