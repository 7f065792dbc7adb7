#include "platform/loopback_host.hpp"

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "platform/answer_writer.hpp"
#include "platform/glib_bytes.hpp"
#include "platform/http_client.hpp"
#include "platform/loop_record.hpp"
#include "platform/soup_headers.hpp"

namespace lumiko::platform {

struct LoopbackHost::Impl {
  App* app = nullptr;
  LoopbackHost* host = nullptr;
  SoupServer* server = nullptr;
  Limits limits;
  // Writes the large answers.
  std::shared_ptr<AnswerWriter> writer;
  // The sockets of the connections (a reference each), until they are closed.
  std::set<GSocket*> sockets;

  // Forgets the connections that have ended.
  void prune() {
    std::erase_if(sockets, [](GSocket* socket) {
      if (!g_socket_is_closed(socket)) return false;
      g_object_unref(socket);
      return true;
    });
  }
  // Answers a test queued for the next open dialogs (a browser has no native dialog).
  std::deque<nlohmann::json> file_dialog_answers;
  std::deque<nlohmann::json> context_menu_answers;
};

namespace {

constexpr const char* kCookie = "lumiko-token";

bool token_matches(const std::string& expected, const char* given) {
  if (!given) return false;
  const std::size_t n = std::strlen(given);
  return n == expected.size() && CRYPTO_memcmp(expected.data(), given, n) == 0;
}

std::string cookie_token(SoupMessageHeaders* headers) {
  const char* cookie = soup_message_headers_get_one(headers, "Cookie");
  if (!cookie) return {};
  std::string_view rest(cookie);
  while (!rest.empty()) {
    auto end = rest.find(';');
    auto part = rest.substr(0, end);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    const std::string prefix = std::string(kCookie) + "=";
    if (part.starts_with(prefix)) return std::string(part.substr(prefix.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

void reply(SoupServerMessage* msg, Response r) {
  soup_server_message_set_status(msg, static_cast<guint>(r.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // One request a connection: nothing is left open between requests.
  soup_message_headers_replace(headers, "Connection", "close");
  soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_truncate(body);
  for (GBytes* part : take_parts(r)) {
    soup_message_body_append_bytes(body, part);
    g_bytes_unref(part);
  }
}

// An answer longer than this is written to its connection by the answers'
// writer, beside the event loop: copying it into the socket held the loop for
// tens of milliseconds at a time (a venues file of 64 MiB, several at once).
constexpr std::size_t kLoopAnswerBytes = std::size_t(1) << 20;

// The head of `r` as it goes over a connection that ends after it.
std::string message_head(const Response& r) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + soup_status_get_phrase(static_cast<guint>(r.status)) + "\r\n";
  for (const auto& [name, value] : r.headers)
    if (is_header_value(name) && is_header_value(value) && name != "Content-Length" && name != "Connection")
      head += name + ": " + value + "\r\n";
  if (is_header_value(r.content_type)) head += "Content-Type: " + r.content_type + "\r\n";
  head += "Content-Length: " + std::to_string(r.size()) + "\r\nConnection: close\r\n\r\n";
  return head;
}

// Takes the connection from libsoup and hands the whole answer to the
// answers' writer, which then ends the connection; false when libsoup had no
// connection to give. What the answer keeps (a turn for large reads) is let go
// as the bytes are handed over.
bool send_beside_loop(AnswerWriter& writer, SoupServerMessage* msg, Response& r, const LoopbackHost::Limits& limits) {
  const AnswerWriter::Times times{limits.answer_seconds, limits.idle_seconds, limits.stalled_seconds};
  std::string head = message_head(r);
  // The connection libsoup gives up is a stream of its own over the socket:
  // the socket is taken first, to write to it.
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket) return false;
  g_object_ref(socket);
  GIOStream* connection = soup_server_message_steal_connection(msg);
  if (!connection) {
    g_object_unref(socket);
    return false;
  }
  r.keep.reset();
  writer.write(connection, socket, std::move(head), std::move(r), times);
  return true;
}

// Watches a request's connection, while its answer is made, for its caller
// closing it: the end of what the caller sends (or a failed connection) sets
// `hung_up`. A caller that sends more after its request is not watched further.
struct HangUpWatch {
  explicit HangUpWatch(GSocket* socket) {
    if (!socket) return;
    // Watched on its descriptor: a source of the socket itself would mark it timed out after its idle time.
    source = g_unix_fd_source_new(g_socket_get_fd(socket), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(source, G_SOURCE_FUNC(+[](int fd, GIOCondition, gpointer data) -> gboolean {
                            char byte = 0;
                            const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return G_SOURCE_CONTINUE;
                            if (n <= 0) static_cast<std::atomic<bool>*>(data)->store(true);
                            return G_SOURCE_REMOVE;
                          }),
                          hung_up.get(), nullptr);
    g_source_attach(source, nullptr);
  }
  ~HangUpWatch() {
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
  }
  HangUpWatch(const HangUpWatch&) = delete;
  HangUpWatch& operator=(const HangUpWatch&) = delete;

  std::shared_ptr<std::atomic<bool>> hung_up = std::make_shared<std::atomic<bool>>(false);
  GSource* source = nullptr;
};

// Cuts a connection: both directions shut, libsoup then ends it.
void cut(GSocket* socket) {
  if (socket) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

// Where "?token=" sends the browser: a path of our own origin only. A path
// starting with "//" or "/\\" would name another host ("//evil.example/"),
// and anything unusual in it goes nowhere but "/".
std::string redirect_target(const char* path) {
  std::string_view rest = path ? path : "";
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  for (const char c : rest) {
    const bool plain = g_ascii_isalnum(c) || std::string_view("-._~!$&'()*+,;=:@/%").find(c) != std::string_view::npos;
    if (!plain) return "/";
  }
  return "/" + std::string(rest);
}

// The largest body of a request: a call takes its command's limit, anything
// else the host's.
std::uint64_t body_cap(const LoopbackHost::Impl& impl, SoupServerMessage* msg) {
  std::uint64_t cap = impl.limits.max_body;
  GUri* uri = soup_server_message_get_uri(msg);
  const char* path = uri ? g_uri_get_path(uri) : nullptr;
  if (impl.app && path && std::string_view(path) == "/__ipc/invoke") {
    const char* command = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Lumiko-Command");
    cap = std::min<std::uint64_t>(cap, impl.app->ipc().body_limit(command ? command : ""));
  }
  return cap;
}

// What decides whether a request is served at all, known from its headers.
std::optional<Response> refusal(const LoopbackHost::Impl& impl, SoupServerMessage* msg) {
  LoopbackHost& host = *impl.host;
  SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
  // Only our own address as Host: a page elsewhere can't rebind a name to us.
  const char* host_header = soup_message_headers_get_one(in, "Host");
  if (!host_header || host.host() != host_header) return text_response(421, "wrong host");

  GUri* uri = soup_server_message_get_uri(msg);
  const char* query = uri ? g_uri_get_query(uri) : nullptr;
  if (query) {
    GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
    const char* query_token = params ? static_cast<const char*>(g_hash_table_lookup(params, "token")) : nullptr;
    const bool given = query_token != nullptr;
    const bool matches = given && token_matches(host.token(), query_token);
    if (params) g_hash_table_unref(params);
    if (given) return matches ? std::nullopt : std::optional<Response>(text_response(403, "forbidden"));
  }
  if (!token_matches(host.token(), cookie_token(in).c_str())) return text_response(403, "forbidden");

  const goffset length = soup_message_headers_get_content_length(in);
  if (length > 0 && static_cast<std::uint64_t>(length) > body_cap(impl, msg)) {
    return text_response(413, "request body too large");
  }
  return std::nullopt;
}

struct HeaderDeadline {
  GSocket* socket = nullptr;  // a reference of its own
  guint timer = 0;
};

void drop_deadline(gpointer data) {
  auto* deadline = static_cast<HeaderDeadline*>(data);
  if (deadline->timer) g_source_remove(deadline->timer);
  if (deadline->socket) g_object_unref(deadline->socket);
  delete deadline;
}

constexpr goffset kRefusedBodyAllowance = 64 * 1024;
constexpr const char* kDeadlineKey = "lumiko-header-deadline";
// A request's body as its chunks arrive (libsoup keeps none of its own): each chunk is copied once, in the turn
// that reads it, and the whole moves on with the call.
constexpr const char* kBodyKey = "lumiko-body";

// Runs when a request's headers are in, before any body is read.
void early_handler(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* impl = static_cast<LoopbackHost::Impl*>(data);
  // The headers are in: the header deadline is over.
  g_object_set_data(G_OBJECT(msg), kDeadlineKey, nullptr);
  if (auto refused = refusal(*impl, msg)) {
    // libsoup reads a request's body before it answers. A refused request's
    // body is never kept; one larger than a small allowance (or of unknown
    // length) is not even read: the connection is cut at once.
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    const bool unknown_length = soup_message_headers_get_encoding(in) == SOUP_ENCODING_CHUNKED;
    if (unknown_length || soup_message_headers_get_content_length(in) > kRefusedBodyAllowance) {
      cut(soup_server_message_get_socket(msg));
      return;
    }
    reply(msg, *refused);
  }
}

void got_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer data) {
  auto* impl = static_cast<LoopbackHost::Impl*>(data);
  // A request already answered (refused) keeps nothing of its body.
  if (soup_server_message_get_status(msg) != 0) return;
  auto* body = static_cast<std::vector<std::uint8_t>*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
  if (!body) {
    body = new std::vector<std::uint8_t>();
    g_object_set_data_full(G_OBJECT(msg), kBodyKey, body,
                           [](gpointer kept) { delete static_cast<std::vector<std::uint8_t>*>(kept); });
    // A body of known length is given its room at once.
    const goffset length = soup_message_headers_get_content_length(soup_server_message_get_request_headers(msg));
    if (length > 0 && static_cast<std::uint64_t>(length) <= body_cap(*impl, msg))
      body->reserve(static_cast<std::size_t>(length));
  }
  // Bodies without a length are counted as they come.
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
  if (body->size() + size > body_cap(*impl, msg)) {
    std::vector<std::uint8_t>().swap(*body);
    cut(soup_server_message_get_socket(msg));
    return;
  }
  body->insert(body->end(), bytes, bytes + size);
}

void request_started(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto* impl = static_cast<LoopbackHost::Impl*>(data);
  GSocket* socket = soup_server_message_get_socket(msg);
  impl->prune();
  if (socket && !impl->sockets.contains(socket)) {
    if (impl->sockets.size() >= impl->limits.max_connections) {
      cut(socket);
      return;
    }
    impl->sockets.insert(static_cast<GSocket*>(g_object_ref(socket)));
    // No byte moving for this long ends the connection.
    g_socket_set_timeout(socket, impl->limits.idle_seconds);
  }
  auto* deadline = new HeaderDeadline{socket ? static_cast<GSocket*>(g_object_ref(socket)) : nullptr, 0};
  deadline->timer = g_timeout_add_seconds(
      impl->limits.header_seconds,
      [](gpointer d) -> gboolean {
        auto* self = static_cast<HeaderDeadline*>(d);
        self->timer = 0;
        cut(self->socket);
        return G_SOURCE_REMOVE;
      },
      deadline);
  g_object_set_data_full(G_OBJECT(msg), kDeadlineKey, deadline, &drop_deadline);
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(&got_chunk), impl);
}

bool valid_label(const std::string& label) {
  if (label.empty() || label.size() > 32) return false;
  for (char c : label)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '_')) return false;
  return true;
}

// One of the program's windows: open now, or among those it makes.
bool known_window(App& app, const std::string& label) {
  const auto& labels = app.settings().window_labels;
  return app.window(label) != nullptr || std::ranges::find(labels, label) != labels.end();
}

// Holds a request until a window's page answers it: the text (or null) as JSON (or the text itself when it is
// JSON already), or 500 with the failure.
Window::TextAnswer page_answer(SoupServerMessage* msg, bool text_is_json = false) {
  g_object_ref(msg);
  soup_server_message_pause(msg);
  return [msg, text_is_json](std::expected<std::optional<std::string>, std::string> text) {
    if (text) {
      nlohmann::json out = !*text         ? nlohmann::json(nullptr)
                           : text_is_json ? nlohmann::json::parse(**text, nullptr, false)
                                          : nlohmann::json(**text);
      reply(msg, text_response(200, out.dump(), "application/json"));
    } else {
      reply(msg, text_response(500, text.error()));
    }
    soup_server_message_unpause(msg);
    g_object_unref(msg);
  };
}

void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
  auto* impl = static_cast<LoopbackHost::Impl*>(data);
  LoopbackHost& host = *impl->host;
  SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
  if (soup_server_message_get_status(msg) != 0) return;  // refused when its headers came

  // Checked again here, so no path through libsoup skips them.
  if (auto refused = refusal(*impl, msg)) return reply(msg, *refused);
  const char* query_token = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  if (query_token) {
    Response r = text_response(303, "");
    r.headers.emplace_back("Location", redirect_target(path));
    r.headers.emplace_back("Set-Cookie",
                           std::string(kCookie) + "=" + host.token() + "; Path=/; HttpOnly; SameSite=Strict");
    return reply(msg, std::move(r));
  }

  Request req;
  req.method = soup_server_message_get_method(msg);
  req.path = path;
  read_headers(in, req.headers);
  if (auto* body = static_cast<std::vector<std::uint8_t>*>(g_object_get_data(G_OBJECT(msg), kBodyKey)))
    req.body = std::move(*body);

  if (req.path == "/__test/sessions") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : impl->app->ipc().sessions()) {
      list.push_back({{"window", s.window}, {"source", s.source}, {"listening", s.listening}});
    }
    return reply(msg, text_response(200, list.dump(), "application/json"));
  }

  // The event loop's longest single turn: GET /__test/loop-record answers {longestMs, turns} since the last
  // POST to it, which starts the record afresh (platform/loop_record.hpp).
  if (req.path == "/__test/loop-record") {
    if (req.method == "POST") reset_loop_record();
    const LoopRecord record = loop_record();
    return reply(msg, text_response(200, nlohmann::json{{"longestMs", record.longest_ms}, {"turns", record.turns}}.dump(),
                                    "application/json"));
  }

  // A test stands in for the user at the open and save dialogs: POST
  // /__test/file-dialog {"answer": a path, a list of paths or null} answers the next one.
  if (req.path == "/__test/file-dialog" && req.method == "POST") {
    auto queued = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
    if (!queued.is_object() || !queued.contains("answer")) return reply(msg, text_response(400, "expected {answer}"));
    impl->file_dialog_answers.push_back(queued["answer"]);
    return reply(msg, text_response(200, "null", "application/json"));
  }

  // ... and at context menus: POST /__test/context-menu {"answer": an entry id or null} answers the next one.
  if (req.path == "/__test/context-menu" && req.method == "POST") {
    auto queued = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
    if (!queued.is_object() || !queued.contains("answer") || !(queued["answer"].is_string() || queued["answer"].is_null()))
      return reply(msg, text_response(400, "expected {answer}"));
    impl->context_menu_answers.push_back(queued["answer"]);
    return reply(msg, text_response(200, "null", "application/json"));
  }

  // What a window's page shows: POST /__test/page-text {"window": label, "selector": CSS selector}
  // answers the text of the first matching element, or null; /__test/page-box its box in the window's pixels
  // as {x, y, width, height}, so a test can point at it on the screen; /__test/page-boxes those of every one, with
  // what Window::page_boxes tells of each.
  const bool box_asked = req.path == "/__test/page-box";
  const bool boxes_asked = req.path == "/__test/page-boxes";
  if ((req.path == "/__test/page-text" || box_asked || boxes_asked) && req.method == "POST") {
    auto asked = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
    if (!asked.is_object() || !asked.contains("window") || !asked["window"].is_string() || !asked.contains("selector") ||
        !asked["selector"].is_string())
      return reply(msg, text_response(400, "expected {window, selector}"));
    Window* window = impl->app->window(asked["window"].get<std::string>());
    if (!window) return reply(msg, text_response(404, "no such window"));
    const std::string selector = asked["selector"].get<std::string>();
    if (box_asked) window->page_box(selector, page_answer(msg, true));
    else if (boxes_asked) window->page_boxes(selector, page_answer(msg, true));
    else window->page_text(selector, page_answer(msg));
    return;
  }

  // What a window did with its tooltip: POST /__test/tooltips {"window": label} answers {refused, covered, moves}
  // (Window::TooltipRecord).
  if (req.path == "/__test/tooltips" && req.method == "POST") {
    auto asked = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
    if (!asked.is_object() || !asked.contains("window") || !asked["window"].is_string())
      return reply(msg, text_response(400, "expected {window}"));
    Window* window = impl->app->window(asked["window"].get<std::string>());
    if (!window) return reply(msg, text_response(404, "no such window"));
    const Window::TooltipRecord record = window->tooltips();
    return reply(msg, text_response(200,
                                    nlohmann::json{{"refused", record.refused}, {"covered", record.covered}, {"moves", record.moves}}.dump(),
                                    "application/json"));
  }

  // A test acts on a window's page as its user would: POST /__test/page-act {"window": label, ...the action of
  // Window::page_act} answers "done", or null when nothing matched.
  if (req.path == "/__test/page-act" && req.method == "POST") {
    auto asked = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
    if (!asked.is_object() || !asked.contains("window") || !asked["window"].is_string() ||
        !(asked.contains("selector") ? asked["selector"].is_string()
                                      : asked.value("watchPolicy", false) || asked.value("timing", false) ||
                                            (asked.contains("busy") && asked["busy"].is_number_unsigned())))
      return reply(msg, text_response(400, "expected {window, selector}, {window, watchPolicy}, {window, timing} or {window, busy}"));
    Window* window = impl->app->window(asked["window"].get<std::string>());
    if (!window) return reply(msg, text_response(404, "no such window"));
    window->page_act(asked, page_answer(msg));
    return;
  }

  // A test that works in a browser only puts a window's own web view away: POST /__test/webview-shown
  // {"window": label, "shown": false}. The page stays loaded but no longer draws, as when its window is hidden;
  // unlike hiding the window, the window still counts as showing its stage for the test's page of the same window.
  // Showing it loads the page of a window made without one (LUMIKO_E2E_MAIN_PAGE_LATER).
  if (req.path == "/__test/webview-shown" && req.method == "POST") {
    auto asked = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
    if (!asked.is_object() || !asked.contains("window") || !asked["window"].is_string() || !asked.contains("shown") ||
        !asked["shown"].is_boolean())
      return reply(msg, text_response(400, "expected {window, shown}"));
    Window* window = impl->app->window(asked["window"].get<std::string>());
    if (!window) return reply(msg, text_response(404, "no such window"));
    const bool shown = asked["shown"].get<bool>();
    if (shown) window->load_held_page();
    window->set_webview_visible(shown);
    return reply(msg, text_response(200, "null", "application/json"));
  }

  Peer peer;
  peer.source = "loopback";
  const std::string* label = req.header("lumiko-window");
  peer.window = label ? *label : "main";
  // A page speaks only for one of the program's windows (open, or one it opens later): what is bounded per
  // window stays bounded.
  if (req.path.starts_with("/__ipc/") && (!valid_label(peer.window) || !known_window(*impl->app, peer.window)))
    return reply(msg, text_response(403, "no such window"));
  const std::string* origin = req.header("origin");
  const std::string* site = req.header("sec-fetch-site");
  peer.own_origin = (!origin || *origin == host.origin()) && (!site || *site == "same-origin" || *site == "none");

  const std::string* command = req.header("lumiko-command");
  if (req.path == "/__ipc/invoke" && peer.own_origin && command &&
      (*command == "plugin:dialog|open" || *command == "plugin:dialog|save") &&
      !impl->file_dialog_answers.empty()) {
    const nlohmann::json answer = std::move(impl->file_dialog_answers.front());
    impl->file_dialog_answers.pop_front();
    // The test stands in for the user: its answer is granted as a real dialog's.
    std::vector<std::string> chosen;
    if (answer.is_string()) chosen.push_back(answer.get<std::string>());
    if (answer.is_array())
      for (const auto& item : answer)
        if (item.is_string()) chosen.push_back(item.get<std::string>());
    impl->app->chosen_paths().grant(peer.window, chosen);
    return reply(msg, text_response(200, answer.dump(), "application/json"));
  }

  if (req.path == "/__ipc/invoke" && peer.own_origin && command && *command == "plugin:menu|popup" &&
      !impl->context_menu_answers.empty()) {
    const nlohmann::json answer = std::move(impl->context_menu_answers.front());
    impl->context_menu_answers.pop_front();
    return reply(msg, text_response(200, answer.dump(), "application/json"));
  }

  g_object_ref(msg);
  soup_server_message_pause(msg);
  const bool head = req.method == "HEAD";
  // A call's caller may close its connection while the call waits: the call then knows nobody reads its answer.
  std::shared_ptr<HangUpWatch> watch;
  if (req.path == "/__ipc/invoke") {
    watch = std::make_shared<HangUpWatch>(soup_server_message_get_socket(msg));
    req.hung_up = watch->hung_up;
  }
  impl->app->origin().handle(std::move(req), peer, [msg, head, watch, writer = std::weak_ptr<AnswerWriter>(impl->writer),
                                         limits = impl->limits](Response r) mutable {
    watch.reset();
    const auto writing = writer.lock();
    if (!head && writing && r.size() > kLoopAnswerBytes && send_beside_loop(*writing, msg, r, limits)) {
      g_object_unref(msg);
      return;
    }
    reply(msg, std::move(r));
    soup_server_message_unpause(msg);
    g_object_unref(msg);
  });
}

}  // namespace

std::expected<std::unique_ptr<LoopbackHost>, std::string> LoopbackHost::start(App& app, std::uint16_t port,
                                                                              Limits limits) {
  std::unique_ptr<LoopbackHost> host(new LoopbackHost());
  unsigned char random[32];
  if (RAND_bytes(random, sizeof random) != 1) return std::unexpected("no random source");
  static constexpr char hex[] = "0123456789abcdef";
  for (unsigned char b : random) {
    host->token_.push_back(hex[b >> 4]);
    host->token_.push_back(hex[b & 15]);
  }
  host->impl_ = std::make_unique<Impl>();
  host->impl_->app = &app;
  host->impl_->host = host.get();
  host->impl_->limits = limits;
  // What goes out instead of an answer when those not yet read hold all the writer may keep.
  const Response busy = text_response(503, kTooManyWaiting);
  host->impl_->writer =
      std::make_shared<AnswerWriter>(limits.answers_bytes, message_head(busy) + std::string(busy.body.begin(), busy.body.end()));
  host->impl_->server = soup_server_new("server-header", "lumiko", nullptr);
  soup_server_add_early_handler(host->impl_->server, nullptr, &early_handler, host->impl_.get(), nullptr);
  soup_server_add_handler(host->impl_->server, nullptr, &handle, host->impl_.get(), nullptr);
  g_signal_connect(host->impl_->server, "request-started", G_CALLBACK(&request_started), host->impl_.get());

  // A loopback address of our own, never 127.0.0.1 (nor a .0 or .255 one).
  std::string message = "cannot listen";
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned char pick[3];
    if (RAND_bytes(pick, sizeof pick) != 1) return std::unexpected("no random source");
    const std::string address = "127." + std::to_string(1 + pick[0] % 254) + "." + std::to_string(pick[1]) + "." +
                                std::to_string(1 + pick[2] % 254);
    GInetAddress* inet = g_inet_address_new_from_string(address.c_str());
    GSocketAddress* socket_address = g_inet_socket_address_new(inet, port);
    GError* error = nullptr;
    const bool ok =
        soup_server_listen(host->impl_->server, socket_address, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(socket_address);
    g_object_unref(inet);
    if (ok) {
      host->address_ = address;
      break;
    }
    message = error ? error->message : "cannot listen";
    if (error) g_error_free(error);
  }
  if (host->address_.empty()) return std::unexpected(message);
  GSList* uris = soup_server_get_uris(host->impl_->server);
  if (uris) host->port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return host;
}

std::unique_ptr<LoopbackHost> LoopbackHost::start_from_environment(App& app) {
  const char* port_text = g_getenv("LUMIKO_LOOPBACK_HOST");
  if (!port_text) return nullptr;
  const char* file = g_getenv("LUMIKO_LOOPBACK_HOST_FILE");
  if (!file || !*file) {
    std::fprintf(stderr, "lumiko: the loopback host needs LUMIKO_LOOPBACK_HOST_FILE\n");
    return nullptr;
  }
  const long port = std::strtol(port_text, nullptr, 10);
  keep_loop_record();
  Limits limits;
  for (auto [name, seconds] : {std::pair{"LUMIKO_LOOPBACK_ANSWER_SECONDS", &limits.answer_seconds},
                                std::pair{"LUMIKO_LOOPBACK_IDLE_SECONDS", &limits.idle_seconds}}) {
    const char* text = g_getenv(name);
    const long given = text ? std::strtol(text, nullptr, 10) : 0;
    if (given > 0 && given <= 3600) *seconds = static_cast<unsigned>(given);
  }
  auto host = start(app, static_cast<std::uint16_t>(port >= 0 && port < 65536 ? port : 0), limits);
  if (!host) {
    std::fprintf(stderr, "lumiko: loopback host: %s\n", host.error().c_str());
    return nullptr;
  }
  const std::string text =
      nlohmann::json{{"origin", (*host)->origin()}, {"port", (*host)->port()}, {"token", (*host)->token()}}.dump();
  // A fresh file of mode 0600 (never one that was there, nor through a link)
  // renamed over the named one.
  core::ReplaceOptions options;
  options.mode = 0600;
  if (auto written = core::write_replacing(file, text, options); !written) {
    std::fprintf(stderr, "lumiko: cannot write %s: %s\n", core::lossy_utf8(file).c_str(),
                 written.error().message.c_str());
    return nullptr;
  }
  return std::move(*host);
}

std::size_t LoopbackHost::connections() const {
  if (!impl_) return 0;
  impl_->prune();
  return impl_->sockets.size();
}

LoopbackHost::~LoopbackHost() {
  if (impl_ && impl_->server) {
    for (GSocket* socket : impl_->sockets) g_object_unref(socket);
    impl_->sockets.clear();
    g_signal_handlers_disconnect_by_data(impl_->server, impl_.get());
    soup_server_disconnect(impl_->server);
    g_object_unref(impl_->server);
  }
}

}  // namespace lumiko::platform
