/*
 * Sends one HTTP POST on the calling thread and returns success or a text saying why it failed.
 * Each call builds its own curl handle and header list and frees both before judging the result.
 * During the transfer curl calls back into abort_check, so another thread can end it through an
 * atomic flag.
 */
#include "lumiko/core/http_post.hpp"

#include <curl/curl.h>

#include <mutex>

namespace lumiko::core {
namespace {

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Claiming the full size tells curl the data was taken; a smaller number would fail the transfer.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

// A nonzero return makes curl give up the transfer.
int abort_check(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* abort = static_cast<const std::atomic<bool>*>(flag);
  return (abort && abort->load()) ? 1 : 0;
}

}  // namespace

std::expected<void, std::string> http_post(const std::string& url, std::string_view body, const PostOptions& options) {
  curl_init_once();
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("the HTTP client could not be created"));
  curl_slist* headers = nullptr;
  for (const std::string& line : options.headers) headers = curl_slist_append(headers, line.c_str());
  // No "Expect: 100-continue" round trip before the body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for timeouts, which doesn't suit a program with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // Curl doesn't copy the body, so it must stay alive until the transfer ends. The size is given
  // because a string_view needn't end in a zero.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Turns a status of 400 or above into CURLE_HTTP_RETURNED_ERROR, reported below with its number.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard_body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.abort) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &abort_check);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.abort));
    // Curl leaves the progress callback uncalled unless this is switched off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OK) return {};
  if (rc == CURLE_HTTP_RETURNED_ERROR) return std::unexpected("HTTP status " + std::to_string(status));
  return std::unexpected(std::string(curl_easy_strerror(rc)));
}

}  // namespace lumiko::core
