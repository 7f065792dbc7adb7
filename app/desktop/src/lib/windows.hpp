#pragma once
// The main and settings windows: showing, hiding and closing them, whether a
// window shows the stage (and telling its page), and the desktop appearance
// every page follows.
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/desktop_settings.hpp"

namespace lumiko {

// The mini window's label.
inline constexpr std::string_view kMiniWindow = "mini";

// Visible and not minimised: the two facts asked in that order.
bool shows_stage(const platform::Window& window);

// Shows or hides the window's web view and sends `lumiko://stage-visible` to its page.
void set_stage_visible(platform::App& app, const std::string& label, bool visible);

// After a resize or a focus change: the main window showing the stage hides the mini window first.
void update_stage_visible(platform::App& app, const std::string& label);

// Hides the mini window, then restores, shows, marks and focuses the main window.
void show_main_window(platform::App& app);

// The `Appearance` record of the desktop settings the app manages (none: all off).
nlohmann::ordered_json read_appearance(platform::App& app);

// Builds the settings window, or brings back the one that exists.
std::expected<void, std::string> open_settings_window(platform::App& app);

// The handler of every window's events.
void on_window_event(platform::App& app, const std::string& label, platform::WindowEvent& event);

}  // namespace lumiko
