#pragma once
#include <functional>
#include <memory>

#include "lib/services.hpp"
#include "platform/updater.hpp"

namespace lumiko {
namespace platform {
class App;
}

// The exit code of a process that ended by a fault (also when the generated
// configuration cannot be made).
inline constexpr int kFaultExitCode = 101;

// What a test build changes of the program: the updater's settings and its
// installer (pointed at a stand-in server and a test folder), the new start
// after an update, and the outside services' addresses (stand-ins).
struct RunOptions {
  std::function<void(platform::UpdaterConfig&, std::shared_ptr<platform::Installer>&,
                     std::vector<std::string>& restart_command)>
      adjust_updater;
  // The outside services' addresses and the certificates to trust.
  std::function<void(OutsideServices&)> adjust_services;
  // The application once it is made, before anything runs on it (states the
  // test build manages itself).
  std::function<void(platform::App&)> adjust_app;
};

// The program's entry: builds the context, the application and runs the event
// loop. Never returns.
[[noreturn]] void run(int argc, char** argv, const RunOptions& options = {});

}  // namespace lumiko
