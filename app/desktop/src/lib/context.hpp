#pragma once
// The application context: the declared configuration, the embedded UI, the
// default window icon, the package facts and the access authority, made once
// on a start-up thread of its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/acl.hpp"
#include "lib/config.hpp"
#include "lib/semver.hpp"
#include "platform/assets.hpp"
#include "platform/icon.hpp"

namespace lumiko {

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct AppContext {
  ConfigRecord config;
  const platform::EmbeddedTable* assets = nullptr;  // built into the program; lives as long as it
  std::optional<platform::RgbaImage> default_window_icon;
  PackageInfo package;
  std::shared_ptr<const AccessAuthority> authority;
};

// The package facts; a version text that doesn't parse is a fault.
PackageInfo make_package_info(std::string_view version_text = "0.35.0");

AppContext generate_context(const platform::EmbeddedTable& assets);
AppContext context_thread_entry(const platform::EmbeddedTable& assets);

// Runs make on a thread with an 8 MiB stack and waits for it. A fault there
// writes one "lumiko: " line to the error stream and ends the process with 101.
AppContext build_context_on_thread(const std::function<AppContext()>& make);

}  // namespace lumiko
