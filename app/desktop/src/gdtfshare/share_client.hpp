#pragma once
// The HTTP layer of the GDTF Share commands: the maker's GDTF Share proxy is
// asked with plain GET requests over HTTPS; every failure becomes one
// GdtfShareError {code, message} that the UI's browser decides on by its code.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/ipc.hpp"

namespace lumiko {

// The error value of gdtf_share_list and gdtf_share_download.
struct GdtfShareError {
  std::string code;
  std::string message;

  friend bool operator==(const GdtfShareError&, const GdtfShareError&) = default;
};

// The error with its code's fixed sentence ("server" takes a detail).
GdtfShareError share_error(std::string_view code, std::string_view detail = {});

// The command's error answer: {code, message}, in that order.
platform::Reply share_error_reply(const GdtfShareError& error);

// How the requests reach the proxy. The program uses the defaults; tests
// shorten the limits and trust their stand-in's certificate.
struct ShareConnection {
  std::chrono::milliseconds connect_timeout{10'000};
  // The longest wait for the next bytes of an answer.
  std::chrono::milliseconds stall_timeout{30'000};
  std::string ca_file;  // empty: the system's certificates
};

// One client: the proxy's base address (ending in exactly one "/") and the
// settings every request of it carries.
struct ShareClient {
  std::string base_url;
  platform::HttpOptions http;
};

// What a request brings back, for every status but a redirect.
struct ShareReply {
  std::uint16_t status = 0;
  std::optional<std::string> etag;
  std::vector<std::uint8_t> body;
};

// The client for a proxy address: trailing "/" removed, one appended, parsed
// as an absolute address ("server" with "its address" when it isn't one).
std::expected<ShareClient, GdtfShareError> share_client(std::string_view proxy_address,
                                                        const ShareConnection& connection = {});

// GETs `path` (resolved against the base address, leading "/" dropped) within
// `timeout`, with If-None-Match when an `etag` is given, reading at most `cap`
// bytes of body. Blocking.
std::expected<ShareReply, GdtfShareError> share_fetch(const ShareClient& client, std::string_view path,
                                                      std::chrono::milliseconds timeout,
                                                      const std::optional<std::string>& etag, std::uint64_t cap);

// The error for an answer whose status the caller doesn't take.
GdtfShareError share_error_from_reply(std::uint16_t status, std::span<const std::uint8_t> body);

}  // namespace lumiko
