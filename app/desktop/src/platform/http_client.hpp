#pragma once
// A small HTTPS client (libcurl) for the program's outside services: GET only,
// TLS peer and host verification always on, plain HTTP refused (also as the
// target of a redirect), time limits on connecting, on the whole request and
// on a transfer that stops moving, and a cap on the size of the answer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumiko::platform {

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  // The whole request; zero for no limit (large downloads rely on stall_timeout).
  std::chrono::milliseconds total_timeout{0};
  // A request that receives nothing for this long (from its start or from its last byte) is given up.
  std::chrono::milliseconds stall_timeout{30'000};
  // Certificates to trust instead of the system's; empty for the system's store.
  std::string ca_file;
  std::uint64_t max_bytes = 1 << 20;
  long max_redirects = 5;
  std::string user_agent = "lumiko";
};

// Called for each chunk as it arrives, with the size the reply announced
// (Content-Length), when it announced one.
using ChunkFn = std::function<void(std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total)>;

// Fetches `url` and answers the body of a 2xx reply. The error is a sentence
// saying what went wrong (no connection, a time-out, a refused certificate, an
// HTTP status, a reply cut short, a reply too large).
std::expected<std::vector<std::uint8_t>, std::string> http_get(const std::string& url, const HttpOptions& options,
                                                               const ChunkFn& on_chunk = {});

}  // namespace lumiko::platform
