#include "lib/config.hpp"

#include "lib/build_settings.hpp"

namespace lumiko {

ConfigRecord make_config() {
  ConfigRecord c;
  c.product_name = "lumiko";
  c.identifier = "app.lumiko";
  c.version = "0.35.0";
  platform::WindowRecord main;
  main.label = "main";
  main.url = "index.html";
  main.title = "lumiko";
  main.width = 1280;
  main.height = 720;
  main.min_width = 960;
  main.min_height = 620;
  main.background = "#0d0e12";
  c.windows.push_back(main);
  c.csp = "default-src 'self' lumiko: lumiko://localhost; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  if (!std::string_view(build_settings::kUpdateEndpoint).empty()) {
    c.updater = UpdaterSettings{{build_settings::kUpdateEndpoint}, build_settings::kUpdatePubkey};
  }
  return c;
}

std::string page_policy(const ConfigRecord& config, const std::vector<std::string_view>& script_hashes) {
  // script-src starts from default-src's sources so 'self' keeps loading our files.
  std::string policy = config.csp;
  std::string default_sources;
  const std::string key = "default-src ";
  if (auto at = policy.find(key); at != std::string::npos) {
    auto end = policy.find(';', at);
    default_sources = policy.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
  }
  std::string script = "script-src " + default_sources;
  for (auto h : script_hashes) {
    script += ' ';
    script += h;
  }
  return policy + "; " + script;
}

}  // namespace lumiko
