/*
 * Turns a proxy address into a client and sends single blocking GETs with it. Failures to build a
 * URL, connect or stay within the cap become errors right in the fetch, as does a redirect. An
 * answer with another status goes back whole, and the caller passes the statuses it can't use to
 * share_error_from_reply. Both routes take their wording from share_error.
 */
#include "gdtfshare/share_client.hpp"

#include "lumiko/core/json_io.hpp"
#include "lumiko/core/status.hpp"

namespace lumiko {
namespace {

// 304 lies in the range but answers If-None-Match, so it has to reach the caller; counted as a
// redirect, it would make a refresh of an unchanged list fail.
bool is_redirect(long status) { return status >= 300 && status <= 399 && status != 304; }

}  // namespace

// A code not named here gets the last sentence too, and only that one shows the detail; the code
// itself is passed on unchanged.
GdtfShareError share_error(std::string_view code, std::string_view detail) {
  std::string message;
  if (code == "offline")
    message = "lumiko's GDTF Share server can't be reached.";
  else if (code == "tooBig")
    message = "This GDTF file is too big for lumiko.";
  else if (code == "busy")
    message = "Too many requests to GDTF Share at once. Wait a minute, then try again.";
  else if (code == "unavailable")
    message = "GDTF Share can't be reached right now.";
  else if (code == "notGdtf")
    message = "GDTF Share sent a file that isn't a GDTF fixture.";
  else if (code == "notFound")
    message = "This fixture isn't in GDTF Share anymore.";
  else
    message = "lumiko's GDTF Share server gave an answer lumiko can't use (" + std::string(detail) + ").";
  return GdtfShareError{std::string(code), std::move(message)};
}

platform::Reply share_error_reply(const GdtfShareError& error) {
  platform::Reply reply = platform::Reply::object();
  reply["code"] = error.code;
  reply["message"] = error.message;
  return reply;
}

std::expected<ShareClient, GdtfShareError> share_client(std::string_view proxy_address,
                                                        const ShareConnection& connection) {
  std::string address(proxy_address);
  while (!address.empty() && address.back() == '/') address.pop_back();
  // The closing slash keeps the base's own path: "v1/list" resolved against "/share/" gives
  // "/share/v1/list", but against "/share" it would give "/v1/list".
  address += '/';
  auto base = platform::resolve_url(address);
  if (!base) return std::unexpected(share_error("server", "its address"));
  ShareClient client;
  client.base_url = std::move(*base);
  client.http.user_agent = std::string("lumiko/") + core::kAppVersion;
  client.http.connect_timeout = connection.connect_timeout;
  client.http.stall_timeout = connection.stall_timeout;
  client.http.max_redirects = 0;  // a redirect comes back as it is
  client.http.ca_file = connection.ca_file;
  return client;
}

std::expected<ShareReply, GdtfShareError> share_fetch(const ShareClient& client, std::string_view path,
                                                      std::chrono::milliseconds timeout,
                                                      const std::optional<std::string>& etag, std::uint64_t cap) {
  while (path.starts_with('/')) path.remove_prefix(1);
  auto url = platform::resolve_url(client.base_url, std::string(path));
  if (!url) return std::unexpected(share_error("server", "its address"));

  platform::HttpRequest request;
  request.url = std::move(*url);
  if (etag) request.headers.emplace_back("If-None-Match", *etag);
  // A copy, so that this call's timeout and cap don't stay in the client.
  platform::HttpOptions http = client.http;
  http.total_timeout = timeout;
  http.max_bytes = cap;

  auto reply = platform::http_request(request, http);
  if (!reply) {
    // A redirect is refused as such, even when its body would pass the cap.
    if (is_redirect(reply.error().status)) return std::unexpected(share_error("server", "a redirect"));
    if (reply.error().kind == platform::HttpError::Kind::too_large) return std::unexpected(share_error("tooBig"));
    // Whatever else ended the transfer, a timeout included, is told as offline.
    return std::unexpected(share_error("offline"));
  }
  if (is_redirect(reply->status)) return std::unexpected(share_error("server", "a redirect"));
  return ShareReply{static_cast<std::uint16_t>(reply->status), std::move(reply->etag), std::move(reply->body)};
}

GdtfShareError share_error_from_reply(std::uint16_t status, std::span<const std::uint8_t> body) {
  std::optional<std::string> word;
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // A body that isn't a JSON object is no failure here: the word stays empty and the status alone
  // decides.
  if (auto parsed = core::parse_json_strict(text, core::DuplicateKeys::last_wins); parsed && parsed->is_object()) {
    if (auto it = parsed->find("error"); it != parsed->end() && it->is_string()) word = it->get<std::string>();
  }
  if (status == 413) return share_error("tooBig");
  if (status == 429) return share_error("busy");
  if (status == 503) return share_error("unavailable");
  // These two need the proxy's own word as well. A 404 with {"error":"notFound"} means the fixture
  // is gone, while a 404 with an HTML page becomes "server" with "HTTP 404".
  if (status == 502 && word == "notGdtf") return share_error("notGdtf");
  if (status == 404 && word == "notFound") return share_error("notFound");
  return share_error("server", "HTTP " + std::to_string(status));
}

}  // namespace lumiko
