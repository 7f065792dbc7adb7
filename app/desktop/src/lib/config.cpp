#include "lib/config.hpp"

#include "lib/build_settings.hpp"
#include "platform/gtk_platform.hpp"

namespace lumiko {

ConfigRecord make_config() {
  ConfigRecord c;
  c.product_name = "lumiko";
  c.identifier = "app.lumiko";

  DeclaredWindow main;
  main.label = "main";
  main.create = false;
  main.url = "index.html";
  main.title = "lumiko";
  main.width = 1280;
  main.height = 720;
  main.min_width = 960;
  main.min_height = 620;
  main.background = "#0d0e12";
  main.resizable = true;
  main.visible = true;
  main.decorations = true;
  c.windows.push_back(std::move(main));

  // default-src names the scheme and origin our bridge answers on, beside 'self'. Workers (the stage's
  // room textures) run only from script files of our own origin: no blob: or data: workers.
  c.security.csp = std::string("default-src 'self' ") + platform::kScheme + ": " + platform::kOrigin +
                   "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; worker-src 'self'";

  // A build without an update address has no updater entry, so no update service.
  if (!std::string_view(build_settings::kUpdateEndpoint).empty())
    c.plugins.emplace("updater", nlohmann::json{{"endpoints", nlohmann::json::array({build_settings::kUpdateEndpoint})},
                                                {"pubkey", build_settings::kUpdatePubkey}});
  return c;
}

bool updater_configured(const ConfigRecord& config) { return config.plugin("updater") != nullptr; }

std::optional<UpdaterSettings> updater_settings(const ConfigRecord& config) {
  const nlohmann::json* entry = config.plugin("updater");
  if (!entry || !entry->is_object()) return std::nullopt;
  UpdaterSettings out;
  if (auto it = entry->find("endpoints"); it != entry->end() && it->is_array()) {
    for (const auto& e : *it)
      if (e.is_string()) out.endpoints.push_back(e.get<std::string>());
  }
  if (auto it = entry->find("pubkey"); it != entry->end() && it->is_string()) out.pubkey = it->get<std::string>();
  return out;
}

std::string page_policy(const ConfigRecord& config, const std::vector<std::string_view>& script_hashes) {
  // script-src starts from default-src's sources so 'self' keeps loading our files.
  const std::string& policy = config.security.csp;
  std::string default_sources;
  const std::string key = "default-src ";
  if (auto at = policy.find(key); at != std::string::npos) {
    auto end = policy.find(';', at);
    default_sources =
        policy.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
  }
  std::string script = "script-src " + default_sources;
  for (auto h : script_hashes) {
    script += ' ';
    script += h;
  }
  return policy + "; " + script;
}

}  // namespace lumiko
