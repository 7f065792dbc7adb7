/*
 * Decides whether a window may run a command, using the allowed and denied grants moved into one
 * authority. The bridge's gate calls the check for each command and passes on its refusal text, or
 * nothing when the call may go ahead.
 */
#include "lib/acl.hpp"

namespace lumiko {

AccessAuthority make_access_authority(PermissionCatalogue catalogue, WindowCapabilities capabilities) {
  return AccessAuthority{std::move(catalogue), std::move(capabilities.allowed), std::move(capabilities.denied),
                         capabilities.app_command_check};
}

namespace {

bool granted(const CommandGrants& grants, std::string_view command, std::string_view window) {
  // A command without an entry matches no window: in the allowed grants that means refusal, in the
  // denied ones no objection.
  auto it = grants.find(command);
  if (it == grants.end()) return false;
  for (const GrantEntry& entry : it->second)
    for (const LabelPattern& pattern : entry.windows)
      if (pattern.matches(window)) return true;
  return false;
}

}  // namespace

std::optional<std::string> check_access(const AccessAuthority& authority, std::string_view command,
                                        std::string_view window, CallOrigin origin) {
  const bool platform_command = command.starts_with("plugin:");
  // With the app check off, an own page's command without the "plugin:" prefix passes here and no
  // grants are consulted.
  if (!platform_command && origin == CallOrigin::Own && !authority.app_command_check) return std::nullopt;
  // Every grant is for our own pages, so a foreign page is refused everything.
  if (origin == CallOrigin::Own && !granted(authority.denied, command, window) &&
      granted(authority.allowed, command, window)) {
    return std::nullopt;
  }
  return "Command " + std::string(command) + " not allowed by ACL";
}

platform::IpcServer::Gate make_gate(std::shared_ptr<const AccessAuthority> authority) {
  return [authority = std::move(authority)](const platform::InvokeCall& call) {
    return check_access(*authority, call.command, call.window, CallOrigin::Own);
  };
}

}  // namespace lumiko
