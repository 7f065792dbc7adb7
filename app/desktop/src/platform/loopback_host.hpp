#pragma once
// A host for end-to-end tests: serves our origin (the embedded pages, the bridge,
// events and channels) over HTTP to a browser, on a loopback address of its
// own (a random 127.x.y.z, so that its token cookie, which browsers keep per
// host and not per port, never reaches another local server). Off unless the
// environment asks for it; every request must carry the random token (first as
// "?token=", then as a cookie), the Host must be our own address, and bridge
// calls must come from our own origin. Host, token and body size are checked
// as soon as the headers arrive, before any body is read; every connection
// ends after its reply; slow headers, idle connections and too many
// connections at once are cut. Answers over 1 MiB are written by a thread of
// the host's own that never waits for a reader, within a budget of bytes for
// all of them together (AnswerWriter).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/app.hpp"

namespace lumiko::platform {

class LoopbackHost {
 public:
  struct Limits {
    unsigned header_seconds = 10;  // from the start of a request to its last header
    unsigned idle_seconds = 60;    // without any byte moving (longer than a long poll)
    std::size_t max_connections = 64;
    unsigned answer_seconds = 120;  // for the whole of a large answer to go out
    // A large answer whose reader has stopped taking it this long gives way to
    // a call that waits for its place (platform::Delivery).
    unsigned stalled_seconds = 4;
    // What the large answers on their way may hold together (AnswerWriter):
    // past it the readers that stopped are cut, or a new answer is refused.
    std::size_t answers_bytes = 256u << 20;
    std::size_t max_body = 64u << 20;
  };

  // Binds a random 127.x.y.z:port (0: any free port) on the GLib main context.
  static std::expected<std::unique_ptr<LoopbackHost>, std::string> start(App& app, std::uint16_t port, Limits limits);
  static std::expected<std::unique_ptr<LoopbackHost>, std::string> start(App& app, std::uint16_t port) {
    return start(app, port, Limits{});
  }
  // Starts the host when LUMIKO_LOOPBACK_HOST is set, writing its address and
  // token to the file named by LUMIKO_LOOPBACK_HOST_FILE (mode 0600).
  // LUMIKO_LOOPBACK_ANSWER_SECONDS, when set, is the time a large answer has;
  // LUMIKO_LOOPBACK_IDLE_SECONDS the time a connection may stand without a
  // byte moving.
  static std::unique_ptr<LoopbackHost> start_from_environment(App& app);
  ~LoopbackHost();

  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  const std::string& token() const { return token_; }
  std::string host() const { return address_ + ":" + std::to_string(port_); }
  std::string origin() const { return "http://" + host(); }
  // Connections open now.
  std::size_t connections() const;

  struct Impl;

 private:
  LoopbackHost() = default;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::string address_;
  std::string token_;
};

}  // namespace lumiko::platform
