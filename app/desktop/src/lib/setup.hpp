#pragma once
#include <expected>
#include <string>

#include "lib/context.hpp"
#include "platform/app.hpp"

namespace lumiko {

// Runs once when the event loop is ready, before any window or command.
std::expected<void, std::string> setup_app(platform::App& app, const ConfigRecord& config, bool updater_configured);

// Window events of every window.
void on_window_event(platform::App& app, const std::string& label, platform::WindowEvent& event);

// A second start of the program: show the running instance's main window.
void on_second_instance(platform::App& app);

}  // namespace lumiko
