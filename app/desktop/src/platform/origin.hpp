#pragma once
// Our own origin: the embedded UI files and the bridge, whoever hosts the page.
#include <functional>
#include <string>
#include <string_view>

#include "platform/assets.hpp"
#include "platform/http.hpp"
#include "platform/ipc.hpp"

namespace lumiko::platform {

class OriginServer {
 public:
  // csp_for_page gives the security policy sent with an HTML page.
  OriginServer(const AssetProvider& assets, IpcServer& ipc, std::function<std::string(std::string_view)> csp_for_page);

  // Takes the request whole: a call's arguments move on to its work without a copy.
  void handle(Request request, const Peer& peer, Completion done);

  const AssetProvider& assets() const { return assets_; }
  IpcServer& ipc() { return ipc_; }

 private:
  const AssetProvider& assets_;
  IpcServer& ipc_;
  std::function<std::string(std::string_view)> csp_for_page_;
};

}  // namespace lumiko::platform
