/*
 * Fills the updater's configuration from the program's settings and wraps it in a plugin whose
 * build function makes an updater on demand.
 */
#include "updates/updater_plugin.hpp"

#include "updates/update_state.hpp"

namespace lumiko {

platform::UpdaterConfig updater_config_for(const UpdaterSettings& settings, std::string current_version) {
  platform::UpdaterConfig config = platform::default_updater_config();
  config.endpoints = settings.endpoints;
  config.pubkey = settings.pubkey;
  config.current_version = std::move(current_version);
  config.is_newer = &is_newer_version;
  // Reads the version from the config because the parameter was moved from above; 0.35.0 gives
  // "lumiko/0.35.0" for both the manifest and the download requests.
  config.manifest_http.user_agent = config.download_http.user_agent = "lumiko/" + config.current_version;
  return config;
}

std::shared_ptr<platform::UpdaterPlugin> make_updater_plugin(platform::UpdaterConfig config,
                                                             std::shared_ptr<platform::Installer> installer) {
  auto plugin = std::make_shared<platform::UpdaterPlugin>();
  // The closure owns the config and a share of the installer, so it can be called repeatedly after
  // this function has returned.
  plugin->build = [config = std::move(config), installer = std::move(installer)] {
    return platform::make_updater(config, installer);
  };
  return plugin;
}

}  // namespace lumiko
