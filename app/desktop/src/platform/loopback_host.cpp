#include "platform/loopback_host.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <cstring>

namespace lumiko::platform {

struct LoopbackHost::Impl {
  App* app = nullptr;
  LoopbackHost* host = nullptr;
  SoupServer* server = nullptr;
  // Answers a test queued for the next open dialogs (a browser has no native dialog).
  std::deque<nlohmann::json> file_dialog_answers;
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

void reply(SoupServerMessage* msg, const Response& r) {
  soup_server_message_set_status(msg, static_cast<guint>(r.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_server_message_set_response(msg, r.content_type.c_str(), SOUP_MEMORY_COPY,
                                   reinterpret_cast<const char*>(r.body.data()), r.body.size());
}

bool valid_label(const std::string& label) {
  if (label.empty() || label.size() > 32) return false;
  for (char c : label)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '_')) return false;
  return true;
}

void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
  auto* impl = static_cast<LoopbackHost::Impl*>(data);
  LoopbackHost& host = *impl->host;
  SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);

  // Only our own address as Host: a page elsewhere can't rebind a name to us.
  const char* host_header = soup_message_headers_get_one(in, "Host");
  const std::string own_host = "127.0.0.1:" + std::to_string(host.port());
  if (!host_header || own_host != host_header) return reply(msg, text_response(421, "wrong host"));

  const char* query_token = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  if (query_token) {
    if (!token_matches(host.token(), query_token)) return reply(msg, text_response(403, "forbidden"));
    Response r = text_response(303, "");
    r.headers.emplace_back("Location", path);
    r.headers.emplace_back("Set-Cookie",
                           std::string(kCookie) + "=" + host.token() + "; Path=/; HttpOnly; SameSite=Strict");
    return reply(msg, r);
  }
  if (!token_matches(host.token(), cookie_token(in).c_str())) return reply(msg, text_response(403, "forbidden"));

  Request req;
  req.method = soup_server_message_get_method(msg);
  req.path = path;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, in);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&it, &name, &value)) {
    std::string key = name;
    for (auto& c : key) c = static_cast<char>(g_ascii_tolower(c));
    req.headers[key] = value;
  }
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  if (body && body->length > 0) {
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    req.body.assign(p, p + size);
    g_bytes_unref(bytes);
  }

  if (req.path == "/__test/sessions") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : impl->app->ipc().sessions()) {
      list.push_back({{"window", s.window}, {"source", s.source}, {"listening", s.listening}});
    }
    return reply(msg, text_response(200, list.dump(), "application/json"));
  }

  // A test stands in for the user at the open dialog: POST /__test/file-dialog
  // {"answer": a path, a list of paths or null} answers the next one.
  if (req.path == "/__test/file-dialog" && req.method == "POST") {
    auto queued = nlohmann::json::parse(req.body.begin(), req.body.end(), nullptr, false);
    if (!queued.is_object() || !queued.contains("answer")) return reply(msg, text_response(400, "expected {answer}"));
    impl->file_dialog_answers.push_back(queued["answer"]);
    return reply(msg, text_response(200, "null", "application/json"));
  }

  Peer peer;
  peer.source = "loopback";
  const std::string* label = req.header("lumiko-window");
  peer.window = label && valid_label(*label) ? *label : "main";
  const std::string* origin = req.header("origin");
  const std::string* site = req.header("sec-fetch-site");
  peer.own_origin = (!origin || *origin == host.origin()) && (!site || *site == "same-origin" || *site == "none");

  const std::string* command = req.header("lumiko-command");
  if (req.path == "/__ipc/invoke" && peer.own_origin && command && *command == "plugin:dialog|open" &&
      !impl->file_dialog_answers.empty()) {
    const nlohmann::json answer = std::move(impl->file_dialog_answers.front());
    impl->file_dialog_answers.pop_front();
    return reply(msg, text_response(200, answer.dump(), "application/json"));
  }

  g_object_ref(msg);
  soup_server_message_pause(msg);
  impl->app->origin().handle(req, peer, [msg](Response r) {
    reply(msg, r);
    soup_server_message_unpause(msg);
    g_object_unref(msg);
  });
}

}  // namespace

std::expected<std::unique_ptr<LoopbackHost>, std::string> LoopbackHost::start(App& app, std::uint16_t port) {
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
  host->impl_->server = soup_server_new("server-header", "lumiko", nullptr);
  soup_server_add_handler(host->impl_->server, nullptr, &handle, host->impl_.get(), nullptr);

  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  GError* error = nullptr;
  const bool ok = soup_server_listen(host->impl_->server, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!ok) {
    std::string message = error ? error->message : "cannot listen";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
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
  auto host = start(app, static_cast<std::uint16_t>(port >= 0 && port < 65536 ? port : 0));
  if (!host) {
    std::fprintf(stderr, "lumiko: loopback host: %s\n", host.error().c_str());
    return nullptr;
  }
  const std::string text =
      nlohmann::json{{"origin", (*host)->origin()}, {"port", (*host)->port()}, {"token", (*host)->token()}}.dump();
  const std::string tmp = std::string(file) + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::close(fd) != 0 ||
      ::rename(tmp.c_str(), file) != 0) {
    std::fprintf(stderr, "lumiko: cannot write %s\n", file);
    return nullptr;
  }
  return std::move(*host);
}

LoopbackHost::~LoopbackHost() {
  if (impl_ && impl_->server) {
    soup_server_disconnect(impl_->server);
    g_object_unref(impl_->server);
  }
}

}  // namespace lumiko::platform
