/*
 * Turns clicks on the tray icon and losses of focus into showing and hiding the mini window.
 * build_tray manages the MenuBarState and connects the tray's callbacks; it has to come first,
 * since menu_bar throws without that state. A click passes through tray_activated, which notes its
 * place, to toggle_mini_stage, while a loss of focus arrives at auto_hide_mini. The two share the
 * times of the last click and the last automatic hiding, because one press on the icon can cause
 * both events, and without those times it would hide the window and open it again.
 */
#include "menubar/menu_bar.hpp"

#include <cstdio>
#include <stdexcept>

#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "lib/windows.hpp"
#include "menubar/positioner.hpp"
#include "platform/icon.hpp"

namespace lumiko {
namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48};

std::shared_ptr<MenuBarState> menu_bar(platform::App& app) {
  auto bar = app.state<MenuBarState>();
  if (!bar) throw std::logic_error("the menu-bar state is not managed yet");
  return bar;
}

std::shared_ptr<AppState> app_state(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state) throw std::logic_error("the application state is not managed yet");
  return state;
}

// Time since an instant; an instant after now (the clock went back) counts as just now.
std::chrono::milliseconds since(core::MonoTime then, core::MonoTime now) {
  if (now <= then) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - then);
}

}  // namespace

core::MonoTime steady_now() { return core::MonoClock::now(); }

platform::TraySpec tray_spec(const UserTexts& texts) {
  platform::TraySpec spec;
  spec.id = "lumiko";
  spec.title = "lumiko";
  spec.tooltip = "lumiko";
  // A size whose icon can't be made is left out, and the others still go in.
  for (int size : kIconSizes)
    if (auto icon = platform::make_window_icon(platform::packaging_icons(), size)) spec.icons.push_back(std::move(*icon));
  spec.menu = {{"open", texts.open}, {"", ""}, {"quit", texts.quit}};
  return spec;
}

platform::WindowRecord mini_window_record() {
  platform::WindowRecord record;
  record.label = kMiniWindow;
  record.url = "mini.html";
  record.title = "lumiko";
  record.width = kMiniWidth;
  record.height = kMiniHeight;
  record.resizable = false;
  record.minimizable = false;
  record.decorations = false;
  record.always_on_top = true;
  record.all_workspaces = true;
  record.skip_taskbar = true;
  record.dark_theme = true;
  // toggle_mini_stage places the window before showing it, so it doesn't appear elsewhere and
  // jump.
  record.visible = false;
  record.background = "#0d0e12";
  return record;
}

void build_tray(platform::App& app, MenuBarState::Now now) {
  auto bar = std::make_shared<MenuBarState>(std::move(now));
  // Managed before the tray is made, as the callbacks look it up, and kept even when no icon can
  // be made.
  app.manage(bar);
  platform::TrayEvents events;
  events.activate = [&app](platform::Point at) { tray_activated(app, at); };
  events.menu = [&app](const std::string& id) {
    app.dispatch_menu_event(id);
    on_tray_menu_event(app, id);
  };
  events.shown = [&app](bool shown) { tray_shown_changed(app, shown); };
  UserTexts texts;
  // Texts sent before the tray exists are picked up here; later ones reach it through
  // set_user_texts.
  if (auto state = app.state<AppState>()) texts = *state->user_texts.lock();
  auto tray = app.platform().create_tray(tray_spec(texts), std::move(events));
  if (!tray) {
    std::fprintf(stderr, "lumiko: no tray icon: %s\n", tray.error().c_str());
    return;
  }
  bar->tray = std::move(*tray);
}

void set_user_texts(platform::App& app, const UserTexts& texts) {
  *app_state(app)->user_texts.lock() = texts;
  auto bar = app.state<MenuBarState>();
  // The ids stay as they were, so on_tray_menu_event still knows the entries whatever the
  // language.
  if (bar && bar->tray) bar->tray->relabel({{"open", texts.open}, {"quit", texts.quit}});
}

std::function<std::optional<std::string>()> in_user_language(platform::App& app,
                                                             std::function<std::optional<std::string>()> hold) {
  return [&app, hold = std::move(hold)]() -> std::optional<std::string> {
    auto text = hold();
    // No text from `hold` means nothing to wait for, and that must pass through: a translated
    // message here would hold up the end.
    if (!text) return text;
    if (auto state = app.state<AppState>()) return state->user_texts.lock()->finishing_send;
    return text;
  };
}

void tray_activated(platform::App& app, platform::Point at) {
  // Noted before the toggle, which places the mini window by it.
  menu_bar(app)->icon = platform::Rect{at.x, at.y, 1, 1};
  toggle_mini_stage(app);
}

void tray_shown_changed(platform::App& app, bool shown) {
  auto state = app_state(app);
  // Stored before the status goes out below, so that it is built from the new value.
  state->tray_shown.store(shown);
  if (!shown) {
    platform::Window* main = app.window("main");
    if (main && !main->is_visible()) show_main_window(app);
  }
  app.emit("lumiko://status", status_reply(*state));
}

void on_tray_menu_event(platform::App& app, const std::string& id) {
  if (id == "open") {
    show_main_window(app);
  } else if (id == "quit") {
    app.exit(0);
  }
}

void toggle_mini_stage(platform::App& app) {
  auto bar = menu_bar(app);
  // 1./2. A click inside the click window of the one that started the toggle only focuses.
  {
    // A click that only focuses doesn't renew the stored time. With clicks at 0, 400 and 600 ms,
    // the second falls inside the 500 ms and only focuses, while the third is measured from the
    // first and toggles.
    const core::MonoTime now = bar->now();
    auto click = bar->last_tray_click.lock();
    if (*click && since(**click, now) < kClickWindow) {
      platform::Window* mini = app.window(kMiniWindow);
      if (mini && mini->is_visible()) mini->focus();
      return;
    }
    *click = now;
  }
  // 3. While the main window is on screen a click brings it forward.
  if (platform::Window* main = app.window("main"); main && shows_stage(*main)) {
    show_main_window(app);
    return;
  }
  // 4. A visible mini window is put away.
  platform::Window* mini = app.window(kMiniWindow);
  if (mini && mini->is_visible()) {
    // last_auto_hide stays as it is: only a hiding by loss of focus arms the guard below.
    set_stage_visible(app, std::string(kMiniWindow), false);
    mini->hide();
    return;
  }
  // 5. The press that took the focus from the mini window has just hidden it: stay hidden.
  {
    const core::MonoTime now = bar->now();
    auto hidden = bar->last_auto_hide.lock();
    // Hidden at 1000 ms, a click handled at 1200 ms ends here, and one at 1300 ms goes on to open
    // the window. The click has already been stored above, so the next one toggles only 500 ms
    // after it.
    if (*hidden && since(**hidden, now) < kReopenGuard) return;
  }
  // 6. The window is made on first use; the next click tries again after a failure.
  if (!mini) {
    auto made = app.create_window(mini_window_record());
    if (!made) {
      std::fprintf(stderr, "lumiko: couldn't open the mini stage: %s\n", made.error().c_str());
      return;
    }
    mini = *made;
  }
  // 7. Unpinned, it opens beside the icon; pinned, it keeps the place the user gave it.
  if (!app_state(app)->mini_pinned.load()) {
    const auto at = tray_window_position(bar->icon, kMiniWidth, kMiniHeight, app.platform().monitors(),
                                         app.platform().pointer_position());
    // With no monitor known, or if the move fails, the window still opens, just not beside the
    // icon.
    if (at) (void)mini->set_position(at->x, at->y);
  }
  // 8.
  mini->show();
  set_stage_visible(app, std::string(kMiniWindow), true);
  mini->focus();
}

void auto_hide_mini(platform::App& app) {
  auto bar = menu_bar(app);
  const core::MonoTime now = bar->now();
  // Copied out in one statement, so the lock is free again before last_auto_hide is locked below.
  const std::optional<core::MonoTime> click = *bar->last_tray_click.lock();
  platform::Window* mini = app.window(kMiniWindow);
  // Checked on every call, since hide_mini_later comes back here after a delay in which the window
  // may have been pinned, hidden or focused again.
  if (app_state(app)->mini_pinned.load() || !mini || !mini->is_visible()) return;
  if (mini->has_focus()) return;
  // Lost inside the click window: decide again when it is over.
  if (click && since(*click, now) < kClickWindow) {
    // Waits for just the rest of the window: a click at 0 and a focus loss at 200 ms give a delay
    // of 300 ms, and at 500 ms the test above no longer holds.
    hide_mini_later(app, kClickWindow - since(*click, now));
    return;
  }
  *bar->last_auto_hide.lock() = now;
  set_stage_visible(app, std::string(kMiniWindow), false);
  mini->hide();
}

void hide_mini_later(platform::App& app, std::chrono::milliseconds delay) {
  // Nothing cancels a pending call; each one decides afresh from the state it finds.
  app.loop().after(delay, [&app] { auto_hide_mini(app); });
}

}  // namespace lumiko
