#pragma once
// The declared configuration: the program's fixed settings, built into it.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace lumiko {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct ConfigRecord {
  std::string product_name;
  std::string identifier;
  std::string version;
  std::vector<platform::WindowRecord> windows;
  std::string csp;  // the policy text every page runs under
  std::optional<UpdaterSettings> updater;  // the "updater" entry of the plugin settings

  const platform::WindowRecord* window(std::string_view label) const {
    for (const auto& w : windows)
      if (w.label == label) return &w;
    return nullptr;
  }
};

ConfigRecord make_config();

// The policy sent with an HTML page: the declared policy with the script hashes
// of the embedded UI added to the script sources.
std::string page_policy(const ConfigRecord& config, const std::vector<std::string_view>& script_hashes);

}  // namespace lumiko
