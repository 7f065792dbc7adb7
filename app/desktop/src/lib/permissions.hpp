#pragma once
// The permission catalogue: for every module of platform commands a page can
// call, the permissions that exist (an allow- and a deny- permission per
// command) and the module's default set. Fixed data, expanded once at start-up
// from the compact table in permissions.cpp.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumiko {

struct Permission {
  std::string identifier;          // "allow-set-title"
  std::vector<std::string> allow;  // command names it allows
  std::vector<std::string> deny;   // command names it denies
};

struct PermissionSet {
  std::string identifier;  // always "default" here
  std::string description;
  // Permission identifiers of the same module ("allow-new"), or qualified set
  // references ("core:path:default"), in declared order.
  std::vector<std::string> permissions;
};

struct ModuleManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;  // by identifier, byte order
};

// Module key ("core", "core:window", "dialog", ...) -> manifest, byte order.
using PermissionCatalogue = std::map<std::string, ModuleManifest, std::less<>>;

PermissionCatalogue build_permission_catalogue();

// "plugin:<module>|<command>": the name a page calls a module's command by; the
// module name is the key without a leading "core:".
std::string command_key(std::string_view module_key, std::string_view command);

}  // namespace lumiko
