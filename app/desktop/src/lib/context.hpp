#pragma once
// The application context: configuration, the embedded UI and package facts,
// made once on a start-up thread of its own.
#include <functional>
#include <memory>
#include <string>

#include "lib/config.hpp"
#include "platform/assets.hpp"

namespace lumiko {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string package_name;
};

struct AppContext {
  ConfigRecord config;
  const platform::EmbeddedTable* assets = nullptr;
  PackageInfo package;
};

AppContext generate_context(const platform::EmbeddedTable& assets);
AppContext context_thread_entry(const platform::EmbeddedTable& assets);

// Runs make on a thread with an 8 MiB stack and waits for it. A fault there
// writes one "lumiko: " line to the error stream and ends the process with 101.
AppContext build_context_on_thread(const std::function<AppContext()>& make);

}  // namespace lumiko
