#pragma once
// A host for end-to-end tests: serves our origin (the embedded pages, the bridge,
// events and channels) over HTTP on 127.0.0.1 to a browser. Off unless the
// environment asks for it; every request must carry the random token (first as
// "?token=", then as a cookie), the Host must be our own address, and bridge
// calls must come from our own origin.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/app.hpp"

namespace lumiko::platform {

class LoopbackHost {
 public:
  // Binds 127.0.0.1:port (0: any free port) on the GLib main context.
  static std::expected<std::unique_ptr<LoopbackHost>, std::string> start(App& app, std::uint16_t port);
  // Starts the host when LUMIKO_LOOPBACK_HOST is set, writing its address and
  // token to the file named by LUMIKO_LOOPBACK_HOST_FILE (mode 0600).
  static std::unique_ptr<LoopbackHost> start_from_environment(App& app);
  ~LoopbackHost();

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  struct Impl;

 private:
  LoopbackHost() = default;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::string token_;
};

}  // namespace lumiko::platform
