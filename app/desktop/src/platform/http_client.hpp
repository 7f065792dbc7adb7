#pragma once
// The program's one HTTPS client (libcurl) for its outside services: the
// update endpoint, the GDTF Share proxy and the maker's service. One request
// operation: GET or POST with the caller's headers, TLS peer and host
// verification always on, plain HTTP refused (also as the target of a
// redirect), redirects followed only when asked, time limits on connecting, on
// the whole request and (when asked) on a transfer that stops moving, and a cap
// on the size of the answer, checked against the announced length before any
// of the body is read and again while it grows. The answer comes back for
// every status with its ETag and body. libcurl's proxy variables (https_proxy,
// all_proxy, no_proxy) apply as libcurl reads them.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumiko::platform {

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  // The whole request (connecting, sending, reading the answer); zero for no limit.
  std::chrono::milliseconds total_timeout{0};
  // A request that receives nothing for this long (from its start or from its
  // last byte) is given up; none for no such limit.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // The same, counted only once the answer's head has arrived: a server may
  // think long before it answers, but then sends its answer without pauses.
  std::optional<std::chrono::milliseconds> body_stall_timeout;
  // Certificates to trust instead of the system's; empty for the system's store.
  std::string ca_file;
  // The largest answer body taken, in bytes.
  std::uint64_t max_bytes = 1 << 20;
  // Redirects followed (over HTTPS only); zero hands a 3xx answer back unchanged.
  long max_redirects = 0;
  std::string user_agent = "lumiko";
  // Asked as the transfer goes (at least once a second, from the request's thread): true ends it at once, its
  // connection closed (HttpError::Kind::cancelled). For a request nobody waits for any more.
  std::function<bool()> cancelled;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  // Extra header lines as (name, value); a value must be a valid header value
  // (bytes 32 to 126 and tab), or the request is refused before it is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with POST
};

struct HttpReply {
  long status = 0;
  // The answer's ETag header as sent, when it has one made only of the bytes
  // 32 to 126 and tab (leading and trailing blanks removed).
  std::optional<std::string> etag;
  std::vector<std::uint8_t> body;
};

struct HttpError {
  enum class Kind {
    setup,      // the request could not be made (the library, the address, a header)
    transport,  // no complete answer: no connection, name look-up, TLS, a time-out, a cut connection
    stalled,    // nothing arrived for the stall time
    too_large,  // the answer is, or announced it would be, larger than max_bytes
    cancelled,  // HttpOptions::cancelled said so
  };
  Kind kind = Kind::transport;
  std::string message;  // what went wrong, in libcurl's words or ours
  long status = 0;      // the answer's status when its head had arrived, else 0
};

// Called for each chunk of a 2xx answer as it arrives, with the size the
// answer announced (Content-Length), when it announced one.
using ChunkFn = std::function<void(std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total)>;

// Sends one request and reads its answer whole (blocking).
std::expected<HttpReply, HttpError> http_request(const HttpRequest& request, const HttpOptions& options,
                                                 const ChunkFn& on_chunk = {});

// True when every byte of `value` may stand in a header value: 32 to 126 and tab.
bool is_header_value(std::string_view value);

// `relative` resolved against the absolute address `base` as a browser would
// ("v1/list" against "https://host/proxy/" gives "https://host/proxy/v1/list").
// An empty `relative` checks and normalises `base` alone. The error says why
// the address can't be formed.
std::expected<std::string, std::string> resolve_url(const std::string& base, const std::string& relative = {});

}  // namespace lumiko::platform
