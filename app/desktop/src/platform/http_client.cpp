#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace lumiko::platform {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpOptions* options = nullptr;
  const ChunkFn* on_chunk = nullptr;
  std::vector<std::uint8_t> body;
  bool too_large = false;
  bool stalled = false;
  curl_off_t received = -1;
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
};

// Called by the transfer at least once a second: gives up when no byte came for
// the stall time.
int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto clock = std::chrono::steady_clock::now();
  if (now != t.received) {
    t.received = now;
    t.last_byte = clock;
    return 0;
  }
  if (clock - t.last_byte < t.options->stall_timeout) return 0;
  t.stalled = true;
  return 1;  // ends the transfer
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t announced = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  std::optional<std::uint64_t> total;
  if (announced >= 0) total = static_cast<std::uint64_t>(announced);
  if (t.body.size() + length > t.options->max_bytes || (total && *total > t.options->max_bytes)) {
    t.too_large = true;
    return 0;  // ends the transfer
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  t.body.insert(t.body.end(), bytes, bytes + length);
  // Error pages are not reported as progress.
  if (status >= 200 && status < 300 && t.on_chunk && *t.on_chunk)
    (*t.on_chunk)(std::span<const std::uint8_t>(bytes, length), total);
  return length;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> http_get(const std::string& url, const HttpOptions& options,
                                                               const ChunkFn& on_chunk) {
  global_init();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("the network library could not start"));
  Transfer t;
  t.last_byte = std::chrono::steady_clock::now();
  t.curl = curl.get();
  t.options = &options;
  t.on_chunk = &on_chunk;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(c);
  if (t.too_large) return std::unexpected("the answer is larger than " + std::to_string(options.max_bytes) + " bytes");
  if (t.stalled)
    return std::unexpected("the server sent nothing for " + std::to_string(options.stall_timeout.count()) + " ms");
  if (code != CURLE_OK) {
    std::string detail = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    return std::unexpected(detail);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) return std::unexpected("the server answered HTTP " + std::to_string(status));
  return std::move(t.body);
}

}  // namespace lumiko::platform
