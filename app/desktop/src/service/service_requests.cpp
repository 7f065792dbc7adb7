/*
 * Carries a page command's request to the online service and turns the outcome into an answer
 * object or an error object. A command picks its ServiceCall through a member pointer, and
 * service_request then runs on the blocking pool: it builds a client, posts the body and splits on
 * the status. A 2xx body must be an object holding the call's required member; another status goes
 * to error_from_reply, which decides how much of the service's own wording gets through. Failures
 * stay ServerErrorReply values until server_error_reply makes them JSON for the page.
 */
#include "service/service_requests.hpp"

#include "lib/blocking.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/status.hpp"
#include "lumiko/core/unicode_text.hpp"

namespace lumiko {
namespace {

using json = nlohmann::json;

ServerErrorReply plain(std::string_view code, std::string_view message) {
  return ServerErrorReply{std::string(code), std::string(message), std::nullopt, std::nullopt};
}

// The view borrows the bytes, so the buffer must outlive it.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A date written year-month-day: four, two and two digits joined by hyphens.
bool is_reset_date(std::string_view text) {
  // The length test comes first: it keeps the fixed indexes here and below inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The service's error body: {error, message?, resets?}; other members ignored.
struct ErrorBody {
  std::string error;
  std::string message;
  std::optional<std::string> resets;
};

// Gives nothing unless the body is a JSON object with a text `error`. A `message` or `resets` of
// another type counts as absent, so {"error":"quota","message":5} still reads, with an empty
// message.
std::optional<ErrorBody> read_error_body(std::span<const std::uint8_t> body) {
  auto parsed = core::parse_json_strict(text_of(body));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto error = parsed->find("error");
  if (error == parsed->end() || !error->is_string()) return std::nullopt;
  ErrorBody out;
  out.error = error->get<std::string>();
  if (auto message = parsed->find("message"); message != parsed->end() && message->is_string())
    out.message = message->get<std::string>();
  if (auto resets = parsed->find("resets"); resets != parsed->end() && resets->is_string())
    out.resets = resets->get<std::string>();
  return out;
}

}  // namespace

platform::Reply server_error_reply(const ServerErrorReply& error) {
  platform::Reply reply = platform::Reply::object();
  reply["code"] = error.code;
  reply["message"] = error.message;
  // An absent optional is left out of the object, not sent as null.
  if (error.resets) reply["resets"] = *error.resets;
  if (error.detail) reply["detail"] = *error.detail;
  return reply;
}

std::optional<std::string> tidy_service_message(std::string_view text) {
  std::string tidy = core::collapse_white_space(text);
  if (tidy.empty()) return std::nullopt;
  // Counted in Unicode scalars, not bytes, so the cut can't split a UTF-8 sequence. A text of 301
  // keeps its first 299 and gains the ellipsis, which makes 300.
  if (core::count_scalars(tidy) <= 300) return tidy;
  return core::first_scalars(tidy, 299) + "\u2026";
}

std::expected<ServiceClient, ServerErrorReply> service_http_client(std::string_view base, const ServiceState& state) {
  while (base.ends_with('/')) base.remove_suffix(1);
  ServiceClient client;
  client.base = std::string(base);
  client.http.user_agent = std::string("lumiko/") + core::kAppVersion;
  client.http.connect_timeout = state.connect_timeout;
  // A reading may take minutes before the service answers: the wait for the
  // head is bounded only by the whole exchange's time; once the head is in,
  // the answer comes without long pauses.
  client.http.stall_timeout.reset();
  client.http.body_stall_timeout = state.body_stall;
  client.http.max_redirects = 0;
  client.http.ca_file = state.ca_file;
  return client;
}

std::expected<ServiceReply, ServerErrorReply> post_to_service(const ServiceClient& client, std::string_view path,
                                                              std::string body, std::chrono::milliseconds timeout,
                                                              std::uint64_t cap) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = client.base + std::string(path);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  // A copy, because the time and size limits belong to this one call while the client's own
  // options stay as they are.
  platform::HttpOptions http = client.http;
  http.total_timeout = timeout;
  http.max_bytes = cap;
  auto reply = platform::http_request(request, http);
  if (!reply) {
    // An oversized reply means the service was reached, so it is reported as a server problem;
    // each other transport failure is told as being offline.
    if (reply.error().kind == platform::HttpError::Kind::too_large)
      return std::unexpected(plain("server", kServiceProblem));
    return std::unexpected(plain("offline", kServiceOffline));
  }
  return ServiceReply{reply->status, std::move(reply->body)};
}

// The order of steps matters: a 4xx body first proposes code and message, the detail is then
// written from the service's original error, and only after that is an unknown code reduced to
// "server". For 429 with {"error":"busy"}, the message is kServiceTooMany, the code ends as
// "server" and the detail reads "HTTP 429 busy: ".
ServerErrorReply error_from_reply(long status, std::span<const std::uint8_t> body, std::string_view own_code) {
  const std::optional<ErrorBody> reply = read_error_body(body);
  const std::optional<std::string> tidied = reply ? tidy_service_message(reply->message) : std::nullopt;

  ServerErrorReply out = plain("server", kServiceProblem);
  if (reply && status >= 400 && status <= 499) {
    out.code = reply->error;
    if (tidied)
      out.message = *tidied;
    else if (status == 400)
      out.message = kServiceOutdated;
    else if (status == 429)
      out.message = kServiceTooMany;
    if (reply->resets && is_reset_date(*reply->resets)) out.resets = reply->resets;
  }
  const std::string detail = reply ? "HTTP " + std::to_string(status) + " " + reply->error + ": " + tidied.value_or("")
                                   : "HTTP " + std::to_string(status);
  // Only the command's own code and "quota" pass to the page. Outside 400-499 the code is still
  // "server" here, whatever the body named.
  if (out.code != own_code && out.code != "quota") out.code = "server";
  if (out.code == "server") out.detail = detail;
  // With its own code and a blank message, the reply goes out with an empty message in place of
  // the fixed sentence chosen above.
  if (out.code == own_code && reply && core::trim_white_space(reply->message).empty()) out.message.clear();
  return out;
}

std::expected<platform::Reply, platform::Reply> service_request(const ServiceState& state, const ServiceCall& call,
                                                                const json& request) {
  auto client = service_http_client(state.base_url, state);
  if (!client) return std::unexpected(server_error_reply(client.error()));
  // A generic value: the members of every object go out in byte order of their keys.
  json body = json::object();
  body["appVersion"] = core::kAppVersion;
  body["request"] = request;
  // With the default handler, dump throws on text that isn't valid UTF-8; `replace` puts the
  // replacement character there instead.
  auto reply = post_to_service(*client, call.path, body.dump(-1, ' ', false, json::error_handler_t::replace),
                               call.timeout, call.cap);
  if (!reply) return std::unexpected(server_error_reply(reply.error()));
  if (reply->status >= 200 && reply->status <= 299) {
    auto answer = core::parse_json_strict(text_of(reply->body));
    // Only the member's presence is tested, not its type or content; a null value passes too.
    if (answer && answer->is_object() && answer->contains(call.required_member)) return platform::Reply(*answer);
    return std::unexpected(server_error_reply(plain("server", kServiceProblem)));
  }
  return std::unexpected(server_error_reply(error_from_reply(reply->status, reply->body, call.own_code)));
}

namespace {

CommandResult run_service_command(Cmd& c, ServiceCall ServiceState::*which) {
  LUMIKO_TRY(state, c.state<ServiceState>("state"));
  LUMIKO_TRY(request, arg<json>(c.call, "request"));
  // The outer result tells whether the task ran, the inner one how the request went. The call
  // settings are read from the managed state inside the task, so values changed there apply.
  auto done = on_blocking_pool(
      c, [state, which, request = std::move(request)] { return service_request(*state, (*state).*which, request); });
  if (!done) return std::unexpected(server_error_reply(plain("offline", kServiceOffline)));
  return std::move(*done);
}

}  // namespace

CommandResult cmd_describe_plan(Cmd& c) { return run_service_command(c, &ServiceState::describe); }

CommandResult cmd_read_manual(Cmd& c) { return run_service_command(c, &ServiceState::read_manual); }

}  // namespace lumiko
