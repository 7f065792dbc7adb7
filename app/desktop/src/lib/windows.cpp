/*
 * Keeps a window, its web view, the stage state under AppState and the window's page agreed on
 * whether the stage can be seen. Window events enter through on_window_event, which for a resize
 * or focus change asks the window itself and passes the answer to set_stage_visible; code that
 * shows or hides a window passes the new value directly. Showing the main window puts the mini
 * window away first. Closing the main window either hides it or ends the program, by the user's
 * preference and the tray icon's state.
 */
#include "lib/windows.hpp"

#include <future>
#include <stdexcept>

#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "lib/handlers.hpp"
#include "menubar/menu_bar.hpp"

namespace lumiko {

namespace {

constexpr std::string_view kMain = "main";
constexpr std::string_view kSettings = "settings";

void hide_mini_for_main(platform::App& app) {
  if (platform::Window* mini = app.window(kMiniWindow)) {
    // The page hears that the stage is gone before the window is hidden. A mini window already
    // hidden goes through the same steps again; one not made yet is skipped.
    set_stage_visible(app, std::string(kMiniWindow), false);
    mini->hide();
  }
}

// Whether closing the main window only puts it away; read once, under the preferences lock.
bool keep_in_menu_bar(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state) throw std::logic_error("the application state is not managed yet");
  return state->preferences.lock()->keep_in_menu_bar;
}

}  // namespace

bool shows_stage(const platform::Window& window) { return window.is_visible() && !window.is_minimized(); }

void set_stage_visible(platform::App& app, const std::string& label, bool visible) {
  if (platform::Window* window = app.window(label)) window->set_webview_visible(visible);
  // Before the application state is managed this step is skipped, but the web view and the page
  // still get the new value.
  if (auto state = app.state<AppState>()) follow_stage_visible(*state, label, visible);
  app.emit_to(label, "lumiko://stage-visible", visible);
}

void update_stage_visible(platform::App& app, const std::string& label) {
  platform::Window* window = app.window(label);
  // A label without a window counts as not visible, so false goes out for it.
  const bool visible = window && shows_stage(*window);
  if (label == kMain && visible) hide_mini_for_main(app);
  set_stage_visible(app, label, visible);
}

void show_main_window(platform::App& app) {
  hide_mini_for_main(app);
  if (platform::Window* main = app.window(kMain)) {
    main->unminimize();
    main->show();
    // Sent directly instead of waiting for a resize or focus event to work it out.
    set_stage_visible(app, std::string(kMain), true);
    main->focus();
  }
}

nlohmann::ordered_json read_appearance(platform::App& app) {
  platform::DesktopAppearance appearance;
  // Without managed settings the record goes out with the defaults of DesktopAppearance.
  if (auto settings = app.state<platform::DesktopSettings>())
    appearance = platform::read_desktop_appearance(*settings);
  nlohmann::ordered_json out;
  out["reduceTransparency"] = appearance.reduce_transparency;
  out["macos"] = nullptr;
  return out;
}

std::expected<void, std::string> open_settings_window(platform::App& app) {
  // An existing window is reused, so a second opening makes no second one under the same label.
  if (platform::Window* settings = app.window(kSettings)) {
    settings->unminimize();
    settings->show();
    settings->focus();
    return {};
  }
  platform::WindowRecord record;
  record.label = std::string(kSettings);
  record.url = "settings.html";
  record.title = "Settings";
  record.width = 460;
  record.height = 320;
  record.resizable = false;
  record.minimizable = false;
  // Made hidden: success here means that the window exists, not that it is on screen.
  record.visible = false;
  record.dark_theme = true;
  record.background = "#0d0e12";
  auto made = app.create_window(record);
  if (!made) return std::unexpected(made.error());
  return {};
}

void on_window_event(platform::App& app, const std::string& label, platform::WindowEvent& event) {
  using Kind = platform::WindowEventKind;
  switch (event.kind) {
    case Kind::Resized:
    case Kind::Minimized:
    case Kind::Restored:
      update_stage_visible(app, label);
      return;
    case Kind::CloseRequested: {
      // Left with prevent_close untouched, so the settings window isn't kept from closing, unlike
      // the main and mini windows below.
      if (label == kSettings) return;
      // Set before anything is decided: from here on the window is hidden or the whole program
      // ends, and the window is not closed on its own.
      if (event.prevent_close) *event.prevent_close = true;
      if (label == kMiniWindow) {
        set_stage_visible(app, label, false);
        if (platform::Window* w = app.window(label)) w->hide();
        return;
      }
      // Only a shown tray icon can bring back a main window put away on closing.
      if (keep_in_menu_bar(app) && app.state<AppState>()->tray_shown.load()) {
        set_stage_visible(app, label, false);
        if (platform::Window* w = app.window(label)) w->hide();
        // The settings window doesn't stay behind alone once the main window is put away.
        if (label == kMain)
          if (platform::Window* settings = app.window(kSettings)) settings->close();
        return;
      }
      // Reached when the preference is off, or when it is on but no tray icon is shown: hiding
      // would then leave no way back.
      app.exit(0);
      return;
    }
    case Kind::Focused:
      if (event.focused) {
        // Read afresh at each gain of focus, so a desktop setting changed meanwhile reaches the
        // page when the user returns.
        app.emit_to(label, "lumiko://appearance", read_appearance(app));
        update_stage_visible(app, label);
      } else if (label == kMiniWindow) {
        // The mini window's loss of focus may hide it, and auto_hide_mini then announces that
        // itself.
        auto_hide_mini(app);
      } else {
        update_stage_visible(app, label);
      }
      return;
    case Kind::Destroyed:
    case Kind::Moved:
      return;
  }
}

CommandResult cmd_get_stage_visible(Cmd& c) {
  platform::Window* window = c.app.window(c.window());
  return platform::Reply(window != nullptr && shows_stage(*window));
}

CommandResult cmd_open_main_window(Cmd& c) {
  show_main_window(c.app);
  return nullptr;
}

CommandResult cmd_get_appearance(Cmd& c) { return platform::Reply(read_appearance(c.app)); }

CommandResult cmd_open_settings(Cmd& c) {
  // Windows are made and shown on the event-loop thread; this task waits for the outcome.
  auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto outcome = done->get_future();
  c.app.loop().post([&app = c.app, done] { done->set_value(open_settings_window(app)); });
  // Blocks until the posted task has run, so this must not be called on the event-loop thread,
  // which would be waiting for itself.
  auto made = outcome.get();
  if (!made) return std::unexpected(platform::Reply(made.error()));
  return nullptr;
}

}  // namespace lumiko
