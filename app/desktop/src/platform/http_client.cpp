/*
 * Runs one blocking exchange through libcurl and turns its outcome into a reply or a typed error.
 * http_request checks the headers, sets up an easy handle and shares one Transfer with the header,
 * data and progress callbacks, which run inside curl_easy_perform on the calling thread. They
 * gather the ETag and body there, and a callback that ends the transfer first sets a flag saying
 * why. Those flags are read before libcurl's own result code, which would only say that a callback
 * aborted. resolve_url uses libcurl's address parser alone and sends nothing.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace lumiko::platform {
namespace {

// Called first by both public functions. Threads that arrive together wait in call_once until the
// one initialisation is over, so none reaches libcurl half set up.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by the callbacks of one request. The pointers are borrowed from http_request's
// arguments and handle, which outlive the blocking transfer.
struct Transfer {
  CURL* curl = nullptr;
  const HttpOptions* options = nullptr;
  const ChunkFn* on_chunk = nullptr;
  std::vector<std::uint8_t> body;
  std::optional<std::string> etag;
  bool too_large = false;
  bool stalled = false;
  bool cancelled = false;
  std::chrono::milliseconds stalled_for{0};
  bool head_done = false;  // the last answer's head has ended
  // No real count is -1, so the first progress call, even with 0 bytes, counts as a change and
  // starts the stall clock.
  curl_off_t received = -1;
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Folds only A to Z, so the match doesn't depend on the locale: "ETag" equals "etag" everywhere.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A header name: visible ASCII without the separator.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c <= ' ' || c > '~' || c == ':') return false;
  return true;
}

// Each header line of each answer (redirects followed included): a status line
// starts a new answer, so only the last answer's ETag is kept.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  // Every path returns the full length, because libcurl takes any other value as an error and ends
  // the transfer.
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    t.etag.reset();
    // While a followed redirect's next answer is awaited, the body stall limit is off again.
    t.head_done = false;
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    // The head is in: the body's stall time counts from here.
    t.head_done = true;
    // Without this, a head that took 40 s to come could use up a 10 s body_stall_timeout at once.
    t.last_byte = std::chrono::steady_clock::now();
    return length;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || !ascii_iequals(line.substr(0, colon), "etag")) return length;
  // The quotes belong to the tag and stay: `ETag:  "abc" ` gives `"abc"`.
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  // An unusable tag is dropped, along with an earlier one of the same answer, but doesn't fail the
  // request.
  if (is_header_value(value))
    t.etag = std::string(value);
  else
    t.etag.reset();
  return length;
}

// Called by the transfer at least once a second: gives up when its caller
// cancels it, or when no byte came for the stall time.
int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // Asked before the byte count is looked at, so a transfer that is still receiving can be
  // cancelled too.
  if (t.options->cancelled && t.options->cancelled()) {
    t.cancelled = true;
    return 1;  // ends the transfer
  }
  const auto clock = std::chrono::steady_clock::now();
  // A change in either direction counts as movement, so a counter that starts again for a new
  // answer doesn't look like silence.
  if (now != t.received) {
    t.received = now;
    t.last_byte = clock;
    return 0;
  }
  const auto& o = *t.options;
  const auto silent = clock - t.last_byte;
  if (o.stall_timeout && silent >= *o.stall_timeout) {
    t.stalled_for = *o.stall_timeout;
  } else if (o.body_stall_timeout && t.head_done && silent >= *o.body_stall_timeout) {
    t.stalled_for = *o.body_stall_timeout;
  } else {
    return 0;
  }
  t.stalled = true;
  return 1;  // ends the transfer
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Catches answers that announce no length. With a cap of 1048576, a body of 1040000 bytes and a
  // chunk of 16384 make 1056384, so the chunk is refused whole; a body of exactly the cap passes.
  if (t.body.size() + length > t.options->max_bytes) {
    t.too_large = true;
    return 0;  // ends the transfer
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  t.body.insert(t.body.end(), bytes, bytes + length);
  // The pointer is set even when the caller passed no callback, so the function behind it is
  // tested as well.
  if (t.on_chunk && *t.on_chunk) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // Error pages are not reported as progress.
    if (status >= 200 && status < 300) {
      // libcurl answers -1 when the length is unknown, which reaches the callback as no total. The
      // span points into libcurl's buffer and is valid only during the call.
      curl_off_t announced = -1;
      curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      std::optional<std::uint64_t> total;
      if (announced >= 0) total = static_cast<std::uint64_t>(announced);
      (*t.on_chunk)(std::span<const std::uint8_t>(bytes, length), total);
    }
  }
  return length;
}

HttpError failure(HttpError::Kind kind, std::string message, long status = 0) {
  return HttpError{kind, std::move(message), status};
}

// Header lines for a request, freed with it.
struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    // libcurl copies the line. On failure it returns null and leaves the old list intact, so
    // `list` is replaced only on success and the destructor still frees what was there.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) return false;
    list = grown;
    return true;
  }
};

}  // namespace

// Carriage return and line feed are refused with the other control bytes, since either could end
// the line and let a value start a header of its own. An empty value passes.
bool is_header_value(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

std::expected<std::string, std::string> resolve_url(const std::string& base, const std::string& relative) {
  global_init();
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::unexpected(std::string("the network library could not start"));
  // Any scheme is an address here; which ones a request may use is the request's business.
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(rc)));
  // The handle already holds `base`, so setting a second address resolves it against the first
  // instead of replacing it outright.
  if (!relative.empty()) {
    if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), CURLU_NON_SUPPORT_SCHEME);
        rc != CURLUE_OK)
      return std::unexpected(std::string(curl_url_strerror(rc)));
  }
  char* text = nullptr;
  if (CURLUcode rc = curl_url_get(url.get(), CURLUPART_URL, &text, 0); rc != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(rc)));
  // The text belongs to libcurl, so it is copied before curl_free releases it.
  std::string out(text);
  curl_free(text);
  return out;
}

std::expected<HttpReply, HttpError> http_request(const HttpRequest& request, const HttpOptions& options,
                                                 const ChunkFn& on_chunk) {
  global_init();
  const bool post = request.method == "POST";
  if (!post && request.method != "GET")
    return std::unexpected(failure(HttpError::Kind::setup, "unsupported method " + request.method));
  // Declared before the handle and so destroyed after it: libcurl keeps only a pointer to this
  // list.
  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    if (!is_header_name(name) || !is_header_value(value))
      return std::unexpected(failure(HttpError::Kind::setup, "the header " + name + " can't be sent as it is"));
    if (!headers.add(name + ": " + value))
      return std::unexpected(failure(HttpError::Kind::setup, "out of memory for the request's headers"));
  }
  // No "Expect: 100-continue" round trip before a POST's body.
  if (post && !headers.add("Expect:"))
    return std::unexpected(failure(HttpError::Kind::setup, "out of memory for the request's headers"));

  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(failure(HttpError::Kind::setup, "the network library could not start"));
  Transfer t;
  t.last_byte = std::chrono::steady_clock::now();
  t.curl = curl.get();
  t.options = &options;
  t.on_chunk = &on_chunk;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for time-outs, which would affect the whole process when
  // requests run on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Needs its own setting, because libcurl by default also follows redirects to plain HTTP.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (options.max_redirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
  }
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the host asked for; the peer check above covers
  // only its chain of trust.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  // An announced length over the cap ends the request before any of the body is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  if (options.stall_timeout || options.body_stall_timeout || options.cancelled) {
    // libcurl leaves the progress callback uncalled until this is switched off, so neither
    // cancelling nor the stall limits would work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (headers.list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
  if (post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The body isn't copied, so `request` must stay unchanged until the transfer ends. The
    // explicit size lets it hold zero bytes, and with no Content-Type among the headers libcurl
    // sends its form-encoded default.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The flag covers a body that grew past the cap, the code one whose announced length was already
  // over it.
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(failure(HttpError::Kind::too_large,
                                   "the answer is larger than " + std::to_string(options.max_bytes) + " bytes", status));
  if (t.cancelled) return std::unexpected(failure(HttpError::Kind::cancelled, "the request was cancelled", status));
  if (t.stalled)
    return std::unexpected(failure(HttpError::Kind::stalled,
                                   "the server sent nothing for " + std::to_string(t.stalled_for.count()) +
                                       " ms",
                                   status));
  if (code != CURLE_OK) {
    // libcurl fills the buffer only for some failures; the general text for the code stands in
    // otherwise.
    std::string detail = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    const auto kind = code == CURLE_URL_MALFORMAT ? HttpError::Kind::setup : HttpError::Kind::transport;
    return std::unexpected(failure(kind, std::move(detail), status));
  }
  // A 404 or 500 also ends up here as a reply, so callers must look at the status themselves.
  return HttpReply{status, std::move(t.etag), std::move(t.body)};
}

}  // namespace lumiko::platform
