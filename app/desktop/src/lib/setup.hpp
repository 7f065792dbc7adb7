#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "lib/context.hpp"
#include "lib/services.hpp"
#include "platform/app.hpp"
#include "platform/credentials.hpp"

namespace lumiko {

// Where the setup step finds the user's folders, and whether it starts the
// live services (the Art-Net node and the pump that sends status events).
// The program uses the desktop's folders; a test gives its own.
struct SetupEnvironment {
  using Folder = std::function<std::expected<std::filesystem::path, std::string>()>;
  Folder data_dir;       // the application's data folder
  Folder config_dir;     // the application's configuration folder
  Folder documents_dir;  // the user's Documents folder
  bool start_live = true;
  // The outside services' addresses (the built-in ones unless a test build changes them).
  OutsideServices services;
  // The system credential store, for the GDTF Share start-up task.
  std::shared_ptr<platform::CredentialStore> credentials = platform::secret_service_credentials();
};

// The desktop's folders for an application identifier.
SetupEnvironment desktop_environment(const std::string& identifier);

// Runs once when the event loop is ready, before any window or command.
std::expected<void, std::string> setup_app(platform::App& app, const ConfigRecord& config, bool updater_configured);
std::expected<void, std::string> setup_app(platform::App& app, const ConfigRecord& config, bool updater_configured,
                                           const SetupEnvironment& environment);

// A second start of the program: show the running instance's main window, restored and focused.
void on_second_instance(platform::App& app);

}  // namespace lumiko
