#pragma once
// The access check of the bridge: every platform call ("plugin:...") is judged
// against the calling window's grants before it runs.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/capabilities.hpp"
#include "lib/permissions.hpp"
#include "platform/ipc.hpp"

namespace lumiko {

struct AccessAuthority {
  PermissionCatalogue catalogue;
  CommandGrants allowed;
  CommandGrants denied;
  bool app_command_check = false;
};

AccessAuthority make_access_authority(PermissionCatalogue catalogue, WindowCapabilities capabilities);

enum class CallOrigin { Own, Foreign };

// Nothing when the call may run; otherwise the text the page's call fails with.
std::optional<std::string> check_access(const AccessAuthority& authority, std::string_view command,
                                        std::string_view window, CallOrigin origin);

// The bridge's gate over an authority. The bridge takes calls only from our own
// pages, so every call it asks about has our origin.
platform::IpcServer::Gate make_gate(std::shared_ptr<const AccessAuthority> authority);

}  // namespace lumiko
