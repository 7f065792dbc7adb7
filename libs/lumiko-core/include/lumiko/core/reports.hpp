#pragma once
// Crash and problem reports for the crash-report service (Sentry): masking of
// personal data, the events the program builds, the envelope sender and the
// long-lived background client.
//
// Events are plain JSON objects in the service's published event format;
// envelopes are posted over libcurl with a time-out of their own, so a
// stalled server never holds a sender for ever.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumiko::core {

inline constexpr const char* kReportRelease = "0.35.0";
inline constexpr const char* kReportSendFailed = "The report could not be sent. Check your connection and try again.";

// ---- Scrubbing -------------------------------------------------------------

// The text with home-folder names in paths masked as "~" and IPv4 addresses
// as "<ip>". Masking a masked text changes nothing.
std::string scrub_text(std::string_view text);

// Removes `server_name` and scrubs the event's free texts in place: message,
// exception values, frame file names and paths, log entry, transaction,
// breadcrumb messages and text values of `extra`.
void scrub_event(nlohmann::json& event);

// ---- Addresses -------------------------------------------------------------

// A crash-report address: scheme://public_key[:secret]@host[:port]/[path/]project_id
struct Dsn {
  std::string scheme;
  std::string public_key;
  std::optional<std::string> secret_key;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // always ends in "/"
  std::string project_id;
};

// Parses an address; the error describes what is wrong with it.
std::expected<Dsn, std::string> parse_dsn(std::string_view text);

// The envelope endpoint: scheme://host[:port]{path}api/{project}/envelope/
std::string envelope_url(const Dsn& dsn);

// The X-Sentry-Auth header value (without the header name).
std::string auth_header(const Dsn& dsn, double timestamp_seconds);

// ---- Events ----------------------------------------------------------------

// 32 lower-case hexadecimal digits of a new random version-4 UUID.
std::string new_event_id();

// Seconds since 1970 with their fraction.
double now_seconds();

// A new event: id, time stamp, level and platform "other".
nlohmann::json new_event(std::string_view level);

// Adds the standard contexts (os, runtime, device; never the computer's name)
// where the event has none of that name, and turns platform "other" into
// "native".
void enrich_event(nlohmann::json& event);

// One frame read from a line of a JavaScript stack text, or nothing.
std::optional<nlohmann::json> parse_stack_frame(std::string_view line);

// The event of an error the web UI reports (its texts already cut).
nlohmann::json ui_error_event(std::string_view message, std::string_view stack, std::string_view component_stack);

// The first `limit` Unicode scalar values of a text.
std::string cut_scalars(std::string_view text, std::size_t limit);

// What the diagnostics text of a problem report says about the program.
struct DiagnosticsUniverse {
  std::uint16_t port_address = 0;
  std::uint32_t fps = 0;
};
struct Diagnostics {
  std::string os_version;  // "major.minor.build", or "Unknown"
  bool shared_port = false;
  bool node_present = false;
  bool node_running = false;
  std::uint64_t polls = 0;
  std::vector<DiagnosticsUniverse> universes;
  std::vector<std::string> errors;  // the node's recent messages, then the start error
};

// The diagnostics lines joined by line feeds; every error line scrubbed.
std::string diagnostics_text(const Diagnostics& d);

// The operating system's version as "major.minor.build" from uname, or "Unknown".
std::string os_version_text();

// The processor architecture the program was built for ("x86_64", "aarch64", ...).
const char* build_arch();

// The problem-report event (description already trimmed; e-mail trimmed and
// used only when not empty).
nlohmann::json problem_report_event(std::string_view description, std::optional<std::string_view> email,
                                    std::string_view diagnostics);

// ---- Envelopes -------------------------------------------------------------

struct SendOptions {
  // The whole request (connect, send, answer) must finish within this.
  std::chrono::milliseconds timeout{20000};
};

// The envelope bytes of one event: header line, item header line, event line.
std::expected<std::string, std::string> serialize_envelope(const nlohmann::json& event);

// Completes, scrubs, wraps and posts one event. Blocking.
std::expected<void, std::string> send_envelope(std::string_view address, nlohmann::json event,
                                               const SendOptions& options = {});

// ---- The background client -------------------------------------------------

struct ClientOptions {
  std::string release = kReportRelease;
  std::string environment = "production";
  SendOptions send;
};

// The environment the client reports: SENTRY_ENVIRONMENT when set, else "production".
std::string environment_from_process();

// Completes, scrubs and queues events; one background thread posts them.
// Reports waiting to be sent at most; the oldest is dropped for a new one.
inline constexpr std::size_t kReportQueueLimit = 32;

// The UI's error reports of one run, each sent once: a report whose message
// and stack were reported before is not sent again. Remembers up to
// `kUiErrorsRemembered` reports; past that, no new one is sent in this run.
inline constexpr std::size_t kUiErrorsRemembered = 256;
class UiErrorsSeen {
 public:
  // True the first time this message and stack come, and while there is room.
  bool first_time(std::string_view message, std::string_view stack);

 private:
  std::mutex mutex_;
  std::set<std::string> seen_;
};

class CrashClient {
 public:
  static std::expected<std::shared_ptr<CrashClient>, std::string> create(std::string_view address,
                                                                         ClientOptions options = {});
  ~CrashClient();
  CrashClient(const CrashClient&) = delete;
  CrashClient& operator=(const CrashClient&) = delete;

  // Completes the event (release, environment, contexts), scrubs it and queues it
  // (dropping the oldest waiting one past kReportQueueLimit). False when the client is closed.
  bool capture(nlohmann::json event);
  // Waits until every queued event has left (or failed), at most `timeout`.
  // True when the queue is empty.
  bool flush(std::chrono::milliseconds timeout);
  // Flushes for at most `timeout`, then stops the sender; events still
  // queued are dropped and a request in flight is abandoned.
  void close(std::chrono::milliseconds timeout);
  bool can_send() const;

  struct Inner;

 private:
  explicit CrashClient(std::shared_ptr<Inner> inner);
  std::shared_ptr<Inner> inner_;
  std::thread sender_;
};

// The process's current client, which the fault hook and UI error reports
// find without the application state.
std::shared_ptr<CrashClient> current_crash_client();
void set_current_crash_client(std::shared_ptr<CrashClient> client);

}  // namespace lumiko::core
