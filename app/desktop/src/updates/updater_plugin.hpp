#pragma once
// The updater facility as the program registers it at start.
#include <memory>
#include <string>

#include "lib/config.hpp"
#include "platform/updater.hpp"

namespace lumiko {

// The updater's settings: the declaration's endpoints and key, this program's
// version, semantic-version comparison and the program's time limits.
platform::UpdaterConfig updater_config_for(const UpdaterSettings& settings, std::string current_version);

// The facility that builds updaters from `config`, installing through `installer`.
std::shared_ptr<platform::UpdaterPlugin> make_updater_plugin(platform::UpdaterConfig config,
                                                             std::shared_ptr<platform::Installer> installer);

}  // namespace lumiko
