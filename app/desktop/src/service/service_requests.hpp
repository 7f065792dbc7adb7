#pragma once
// Requests to the maker's online service: describe_plan (a sentence into a
// plan of stage edits) and read_manual (a fixture's manual into a profile
// draft). The back end doesn't look inside either request or answer: it wraps
// the request in {appVersion, request}, posts it, reads the reply up to a cap,
// checks that a success holds the one member its caller needs, and turns every
// failure into a ServerErrorReply {code, message, resets?, detail?}.
#include <chrono>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.hpp"
#include "platform/http_client.hpp"

namespace lumiko {

struct ServerErrorReply {
  std::string code;
  std::string message;
  std::optional<std::string> resets;  // a year-month-day date, for "quota"
  std::optional<std::string> detail;  // for "server" made from an error status

  friend bool operator==(const ServerErrorReply&, const ServerErrorReply&) = default;
};

// The command's error answer: {code, message} then `resets` and `detail` when present.
platform::Reply server_error_reply(const ServerErrorReply& error);

// The fixed sentences.
inline constexpr std::string_view kServiceOffline = "Couldn't reach lumiko's server. Check the internet connection and try again.";
inline constexpr std::string_view kServiceProblem = "lumiko's server had a problem. Try again in a few minutes.";
inline constexpr std::string_view kServiceOutdated =
    "lumiko's server couldn't read what lumiko sent. Install the latest version of lumiko, then try again.";
inline constexpr std::string_view kServiceTooMany = "Too many tries. Wait a few minutes, then try again.";

// One command's fixed settings.
struct ServiceCall {
  std::string_view path;
  std::chrono::milliseconds timeout;  // the whole exchange
  std::uint64_t cap;                  // the largest reply body
  std::string_view required_member;
  std::string_view own_code;
};

inline constexpr ServiceCall kDescribeCall{"/v1/describe", std::chrono::seconds(60), 65'536, "plan", "noPlan"};
inline constexpr ServiceCall kReadManualCall{"/v1/manual", std::chrono::seconds(130), 524'288, "fixture",
                                             "noFixture"};

// The managed state of the two commands: the service's base address and how
// to reach it. Tests trust their stand-in's certificate and shorten the time-outs.
struct ServiceState {
  std::string base_url;
  std::string ca_file;  // empty: the system's certificates
  std::chrono::milliseconds connect_timeout{10'000};
  // The longest pause in an answer once its head has arrived.
  std::chrono::milliseconds body_stall{15'000};
  ServiceCall describe = kDescribeCall;
  ServiceCall read_manual = kReadManualCall;
};

struct ServiceClient {
  std::string base;  // without a trailing "/"
  platform::HttpOptions http;
};

struct ServiceReply {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// The client for the base address (every trailing "/" removed).
std::expected<ServiceClient, ServerErrorReply> service_http_client(std::string_view base, const ServiceState& state);

// POSTs `body` (JSON) to base + path within `timeout`, reading at most `cap` bytes.
std::expected<ServiceReply, ServerErrorReply> post_to_service(const ServiceClient& client, std::string_view path,
                                                              std::string body, std::chrono::milliseconds timeout,
                                                              std::uint64_t cap);

// The error for a reply outside 200-299.
ServerErrorReply error_from_reply(long status, std::span<const std::uint8_t> body, std::string_view own_code);

// A service's message made fit to show: control characters and runs of white
// space become single spaces, ends trimmed, at most 300 characters (the
// 300th an ellipsis); nothing when no text is left.
std::optional<std::string> tidy_service_message(std::string_view text);

// A whole request: the answer object, or the error value. Blocking.
std::expected<platform::Reply, platform::Reply> service_request(const ServiceState& state, const ServiceCall& call,
                                                                const nlohmann::json& request);

CommandResult cmd_describe_plan(Cmd& c);
CommandResult cmd_read_manual(Cmd& c);

}  // namespace lumiko
