#pragma once
// One HTTP POST over libcurl for the outside services the program reports to
// (crash reports, usage analytics): certificate checks always on, a limit on
// the whole request, the answer's body discarded.
#include <atomic>
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lumiko::core {

struct PostOptions {
  // Extra header lines ("Name: value"); the client adds its own defaults.
  std::vector<std::string> headers;
  // The whole request (connection, sending, answer) must finish within this.
  std::chrono::milliseconds timeout{20000};
  // When set and true, a request under way is abandoned.
  const std::atomic<bool>* abort = nullptr;
};

// Posts `body` to `url` (http or https). Success when an answer arrives with a
// status below 400; otherwise a text naming the failure (libcurl's words, or
// the HTTP status).
std::expected<void, std::string> http_post(const std::string& url, std::string_view body, const PostOptions& options);

}  // namespace lumiko::core
