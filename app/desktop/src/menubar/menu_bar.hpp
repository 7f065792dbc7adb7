#pragma once
// Menu-bar mode: the tray icon with its menu, the mini stage window that a left
// click on the icon opens beside it, and its automatic hiding when it loses
// the focus. Everything here runs on the event-loop thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lumiko/core/clock.hpp"
#include "lumiko/core/poison_mutex.hpp"
#include "lib/user_texts.hpp"
#include "platform/app.hpp"

namespace lumiko {

// A second left click this soon after the one that started the toggle only focuses the mini window;
// a focus loss this soon after it is decided again when the time is up.
inline constexpr std::chrono::milliseconds kClickWindow{500};
// A click this soon after the mini window hid itself leaves it hidden.
inline constexpr std::chrono::milliseconds kReopenGuard{300};

// The mini window's size, in logical pixels.
inline constexpr double kMiniWidth = 480;
inline constexpr double kMiniHeight = 360;

struct MenuBarState {
  using Now = std::function<core::MonoTime()>;
  explicit MenuBarState(Now clock) : now(std::move(clock)) {}

  Now now;  // the monotonic clock
  // Each behind its own lock; no code holds both at once.
  core::PoisonMutex<std::optional<core::MonoTime>> last_auto_hide;
  core::PoisonMutex<std::optional<core::MonoTime>> last_tray_click;
  // Where the icon was last clicked (a 1 x 1 rectangle at the click), for placing the mini window.
  std::optional<platform::Rect> icon;
  // The icon itself, while it lives; none when the desktop can't show one.
  std::unique_ptr<platform::Tray> tray;
};

// The monotonic clock of the program.
core::MonoTime steady_now();

// The icon's attributes: id and texts "lumiko", the packaging icons at tray
// sizes, the menu "Open lumiko" (id "open"), a separator, "Quit lumiko" ("quit"),
// in the words given.
platform::TraySpec tray_spec(const UserTexts& texts = {});

// The back end's texts for the user in the page's language: kept for the
// message on quit, and the icon's menu relabelled.
void set_user_texts(platform::App& app, const UserTexts& texts);

// The program's end waits as `hold` says, with its message in the words the
// page last sent (`hold`'s own text until the application state is there).
std::function<std::optional<std::string>()> in_user_language(platform::App& app,
                                                             std::function<std::optional<std::string>()> hold);

// The mini stage window as it is built: hidden, frameless, on top, on every desktop.
platform::WindowRecord mini_window_record();

// Manages a fresh MenuBarState and puts the icon up. An icon that can't be
// made is no reason to stop: one "lumiko: " line on the error stream, and
// closing the main window then ends the program as without a tray.
void build_tray(platform::App& app, MenuBarState::Now now = &steady_now);

// A left click on the icon, at its release, at a point of the screen.
void tray_activated(platform::App& app, platform::Point at);

// The icon came up in a tray, or went. Gone while the main window is hidden,
// nothing would bring it back: the main window is shown.
void tray_shown_changed(platform::App& app, bool shown);

// "open" shows the main window; "quit" ends the program with code 0.
void on_tray_menu_event(platform::App& app, const std::string& id);

void toggle_mini_stage(platform::App& app);
void auto_hide_mini(platform::App& app);
void hide_mini_later(platform::App& app, std::chrono::milliseconds delay);

}  // namespace lumiko
