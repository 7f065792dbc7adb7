#pragma once
// The declared configuration: the program's fixed settings, built into it and
// made once at start-up. Only what the shell, the platform layer or the update
// service reads is modelled; everything else of a desktop configuration keeps
// its default by not existing.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace lumiko {

// A window of the declaration: what the platform builds it from, plus whether
// the platform would create it on its own at start (it never does here: the
// setup step builds "main" itself, so it exists exactly once).
struct DeclaredWindow : platform::WindowRecord {
  bool create = false;
};

struct SecuritySection {
  // The policy every page runs under; the page's script hashes are added when
  // it is served (page_policy).
  std::string csp;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
};

struct ConfigRecord {
  std::optional<std::string> product_name;
  std::string identifier;
  std::vector<DeclaredWindow> windows;
  SecuritySection security;
  // Plugin name -> its settings, as the plugin reads them.
  std::map<std::string, nlohmann::json, std::less<>> plugins;

  // The first window record with exactly this label.
  const DeclaredWindow* window(std::string_view label) const {
    for (const auto& w : windows)
      if (w.label == label) return &w;
    return nullptr;
  }
  // The settings of a plugin, by its exact name.
  const nlohmann::json* plugin(std::string_view name) const {
    auto it = plugins.find(name);
    return it == plugins.end() ? nullptr : &it->second;
  }
};

ConfigRecord make_config();

// Whether the declaration has settings for the updater: this alone turns the
// update service on.
bool updater_configured(const ConfigRecord& config);
// The updater's endpoints and key, when the declaration has its entry and the
// entry has that shape.
std::optional<UpdaterSettings> updater_settings(const ConfigRecord& config);

// The policy sent with an HTML page: the declared policy with the page's script
// hashes added to the script sources. Style hashes are never added: a hash in
// style-src would make engines ignore the 'unsafe-inline' the policy allows.
std::string page_policy(const ConfigRecord& config, const std::vector<std::string_view>& script_hashes);

}  // namespace lumiko
