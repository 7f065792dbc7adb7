// The main, mini and settings windows over the fake platform: what each window
// event does to the windows, to their web views and to the events their pages
// receive, and the window commands.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "command_harness.hpp"
#include "lib/setup.hpp"
#include "lib/windows.hpp"
#include "menubar/menu_bar.hpp"
#include "platform/desktop_settings.hpp"

using lumiko::platform::WindowEvent;
using lumiko::platform::WindowEventKind;
using json = nlohmann::json;

namespace {

// Stands in for the desktop's settings store. A key that is not in the map gives nullopt, as for a
// schema that isn't installed, so tests can tell "not set" from "set to false".
class FakeDesktop final : public lumiko::platform::DesktopSettings {
 public:
  std::map<std::string, bool, std::less<>> values;  // "schema/key" -> value
  std::optional<bool> boolean(std::string_view schema, std::string_view key) const override {
    auto it = values.find(std::string(schema) + "/" + std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

// Runs the real window code over the harness's fake platform with one main window open. Two
// records are checked: received() hands over a page's events and empties its list, while
// platform->webviews keeps growing until a test clears it.
class WindowsTest : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-windows");
    state = manage_app_state();
    desktop = std::make_shared<FakeDesktop>();
    app->manage<lumiko::platform::DesktopSettings>(desktop);
    // The menu bar state takes its time from the fake platform's loop instead of the system clock,
    // so real time passing doesn't affect it.
    app->manage(std::make_shared<lumiko::MenuBarState>([this] { return platform->loop_.now(); }));
    lumiko::platform::WindowRecord main;
    main.label = "main";
    ASSERT_TRUE(app->create_window(main));
    listen("main");
  }
  // Gives the fake window itself, so a test can set its flags directly. An unknown label throws,
  // and a reference must not be used after its window is erased from the map.
  FakeWindow& win(const std::string& label) { return *platform->windows.at(label); }
  void make_mini(bool visible) {
    lumiko::platform::WindowRecord mini;
    mini.label = "mini";
    mini.visible = visible;
    ASSERT_TRUE(app->create_window(mini));
    listen("mini");
  }
  // Only reports the event to the program; it does not change the fake window. A test therefore
  // sets flags such as minimized before the call, as the window system would have done. The
  // prevent pointer is where the handler answers a close request, and it stays null for other
  // events.
  void event(const std::string& label, WindowEventKind kind, bool focused = false, bool* prevent = nullptr) {
    WindowEvent e{kind};
    e.focused = focused;
    e.prevent_close = prevent;
    lumiko::on_window_event(*app, label, e);
  }
  static std::pair<std::string, json> stage(bool visible) { return {"lumiko://stage-visible", visible}; }

  std::shared_ptr<lumiko::AppState> state;
  std::shared_ptr<FakeDesktop> desktop;
};

TEST_F(WindowsTest, MinimisingAndRestoringTheMainWindowTellsItsPageAndHidesTheMini) {
  make_mini(true);
  // The flag comes before the event, because the handler works from the window's present state.
  win("main").minimized = true;
  event("main", WindowEventKind::Minimized);
  // Minimising the main window touches only its own web view; the mini window stays as it was.
  EXPECT_EQ(platform->webviews, (WebviewJournal{{"main", false}}));
  EXPECT_TRUE(win("mini").visible);
  EXPECT_EQ(received("main"), (std::vector{stage(false)}));

  // The journal still holds the minimising step, so it is emptied to leave only what restoring
  // does.
  platform->webviews.clear();
  win("main").minimized = false;
  event("main", WindowEventKind::Restored);
  // The mini window's false always comes before the main window's true.
  EXPECT_EQ(platform->webviews, (WebviewJournal{{"mini", false}, {"main", true}}));
  EXPECT_FALSE(win("mini").visible);
  EXPECT_EQ(received("mini"), (std::vector{stage(false)}));
  EXPECT_EQ(received("main"), (std::vector{stage(true)}));
}

TEST_F(WindowsTest, ShowMainWindowHidesTheMiniThenRestoresShowsMarksAndFocuses) {
  struct Case {
    const char* name;
    bool mini;
    WebviewJournal journal;
  };
  // The second case shows that a missing mini window is simply passed over: no journal entry and
  // no error.
  for (const Case& c : {Case{"with a mini window", true, {{"mini", false}, {"main", true}}},
                        Case{"without a mini window", false, {{"main", true}}}}) {
    SCOPED_TRACE(c.name);
    // Removes the mini window of the case before; on the first round there is none and this does
    // nothing.
    platform->windows.erase("mini");
    if (c.mini) make_mini(true);
    // All three flags start out wrong, so the command has to restore, show and focus the window;
    // leaving out one step fails one of the checks below.
    win("main").visible = false;
    win("main").minimized = true;
    win("main").focused = false;
    platform->webviews.clear();
    (void)received("main");
    EXPECT_EQ(ok("open_main_window"), nullptr);
    EXPECT_EQ(platform->webviews, c.journal);
    EXPECT_TRUE(win("main").visible);
    EXPECT_FALSE(win("main").minimized);
    EXPECT_TRUE(win("main").focused);
    if (c.mini) {
      EXPECT_FALSE(win("mini").visible);
    }
    // Showing and restoring together must reach the page as one event, not two.
    EXPECT_EQ(received("main"), (std::vector{stage(true)}));
  }
}

TEST_F(WindowsTest, ASecondStartBringsBackAHiddenMinimisedMainWindow) {
  make_mini(true);
  win("main").visible = false;
  win("main").minimized = true;
  // Starting the program again has to end in the same state as open_main_window, including the
  // hidden mini window.
  lumiko::on_second_instance(*app);
  EXPECT_TRUE(win("main").visible);
  EXPECT_FALSE(win("main").minimized);
  EXPECT_TRUE(win("main").focused);
  EXPECT_FALSE(win("mini").visible);
}

TEST_F(WindowsTest, GetStageVisibleAsksTheCallingWindow) {
  struct Case {
    const char* name;
    bool visible, minimized, expected;
  };
  // The stage counts as visible only when the window is shown and not minimised, so all four
  // combinations are tried.
  for (const Case& c : {Case{"on screen", true, false, true}, Case{"minimised", true, true, false},
                        Case{"hidden", false, false, false}, Case{"hidden and minimised", false, true, false}}) {
    SCOPED_TRACE(c.name);
    win("main").visible = c.visible;
    win("main").minimized = c.minimized;
    EXPECT_EQ(ok("get_stage_visible"), c.expected);
  }
  // A window that does not exist does not show the stage.
  EXPECT_EQ(finish(start("get_stage_visible", json::object(), nullptr, "nowhere")).body, false);
}

// A page that asks for every DMX frame while its window shows no stage takes only the changed universes until the
// window shows it again, then every frame, without asking twice (the wish used to be dropped, and the page never
// asks again); hiding the window holds every frame back again, and a new subscription starts without it.
TEST_F(WindowsTest, EveryFrameAskedWhileTheStageIsHiddenTakesEffectWhenItShows) {
  // The commands go through the IPC entry with the real handler, because the subscription and the
  // wish for every frame belong to the calling page, which the request names in its headers.
  app->invoke_handler = &lumiko::invoke_handler;
  const auto invoke = [&](const std::string& command, const json& args) {
    lumiko::platform::Request r;
    r.method = "POST";
    r.path = "/__ipc/invoke";
    r.headers = {{"lumiko-command", command}, {"lumiko-page", "page-main"}};
    const std::string body = args.dump();
    r.body.assign(body.begin(), body.end());
    std::optional<int> status;
    // The reply may arrive only once the loop has run, so the loop is drained before the check. A
    // reply that never comes leaves status empty and fails the comparison with 200.
    app->ipc().handle(r, peer("main"), [&](lumiko::platform::Response resp) { status = resp.status; });
    platform->loop_.drain();
    EXPECT_EQ(status, 200) << command;
  };
  const auto subscribe = [&] { invoke("subscribe_dmx", {{"onFrames", "__CHANNEL__:1"}}); };
  // Returns the step to run later. The flag is copied into it, because the parameter is gone by
  // the time the step runs.
  const auto every_frame = [&](bool on) { return [&, on] { invoke("set_dmx_every_frame", {{"on", on}}); }; };
  const auto minimise = [&] {
    win("main").minimized = true;
    event("main", WindowEventKind::Minimized);
  };
  const auto restore = [&] {
    win("main").minimized = false;
    event("main", WindowEventKind::Restored);
  };
  // Hides the window without a window event and reports the stage directly, so the steps cover
  // this way of losing the stage as well as minimising.
  const auto put_away = [&] {
    win("main").visible = false;
    lumiko::set_stage_visible(*app, "main", false);
  };
  const auto bring_back = [&] { lumiko::show_main_window(*app); };
  const std::set<std::string> none;
  const std::set<std::string> page = {"main@webview:main"};
  struct Step {
    const char* what;
    std::function<void()> act;
    std::set<std::string> every;
  };
  subscribe();
  // Each step starts from what the one before it left, so their order matters. A wish made while
  // minimised shows no entry until "restored", and letting go while minimised keeps the set empty
  // at "restored again". After "subscribes again" the old wish is gone, so the last restore brings
  // nothing back.
  for (const Step& step : std::initializer_list<Step>{
           {"minimised", minimise, none},
           {"asks while minimised", every_frame(true), none},
           {"restored", restore, page},
           {"put away", put_away, none},
           {"brought back", bring_back, page},
           {"minimised again", minimise, none},
           {"lets go while minimised", every_frame(false), none},
           {"restored again", restore, none},
           {"asks while shown", every_frame(true), page},
           {"subscribes again", subscribe, none},
           {"minimised after that", minimise, none},
           {"restored after that", restore, none},
       }) {
    step.act();
    // The set is read under the mutex that guards it, and the lock is taken only after the step
    // has run, since the step itself changes the set.
    std::lock_guard lock(state->live_feed->subscribersMutex);
    EXPECT_EQ(state->live_feed->everyFrame, step.every) << step.what;
  }
}

TEST_F(WindowsTest, ClosingTheMainWindowFollowsKeepInMenuBar) {
  lumiko::platform::WindowRecord settings;
  settings.label = "settings";
  ASSERT_TRUE(app->create_window(settings));
  // Hiding instead of quitting needs the tray icon as well as the preference, which is on by
  // default; without the icon this close would end the program.
  state->tray_shown = true;
  bool prevent = false;
  event("main", WindowEventKind::CloseRequested, false, &prevent);
  // The close is stopped and the main window hidden with its web view, while the settings window
  // really closes.
  EXPECT_TRUE(prevent);
  EXPECT_FALSE(win("main").visible);
  EXPECT_FALSE(win("main").webview_visible);
  EXPECT_TRUE(win("settings").closed);
  EXPECT_FALSE(platform->exit_code);
  EXPECT_EQ(received("main"), (std::vector{stage(false)}));

  // The lock lasts for this one statement, so the handler can take it again during the event.
  state->preferences.lock()->keep_in_menu_bar = false;
  win("main").visible = true;
  prevent = false;
  event("main", WindowEventKind::CloseRequested, false, &prevent);
  // The close is prevented here too: the program ends through its exit code, not by the window
  // going away.
  EXPECT_TRUE(prevent);
  EXPECT_EQ(platform->exit_code, 0);
}

TEST_F(WindowsTest, WithoutATrayIconClosingTheMainWindowEndsTheProgram) {
  // Nothing on the desktop could bring a hidden main window back.
  ASSERT_TRUE(state->preferences.lock()->keep_in_menu_bar);
  // The preference is on but tray_shown was never set, so the missing icon alone decides and the
  // program exits with 0.
  bool prevent = false;
  event("main", WindowEventKind::CloseRequested, false, &prevent);
  EXPECT_TRUE(prevent);
  EXPECT_EQ(platform->exit_code, 0);
}

TEST_F(WindowsTest, ClosingTheMiniHidesItAndClosingSettingsLetsItGo) {
  make_mini(true);
  // With the preference off, closing the main window would end the program; closing the mini
  // window must still only hide it.
  state->preferences.lock()->keep_in_menu_bar = false;
  bool prevent = false;
  event("mini", WindowEventKind::CloseRequested, false, &prevent);
  EXPECT_TRUE(prevent);
  EXPECT_FALSE(win("mini").visible);
  EXPECT_FALSE(platform->exit_code);
  EXPECT_EQ(received("mini"), (std::vector{stage(false)}));

  prevent = false;
  // prevent is reset first, so a false afterwards shows that the handler let this close go ahead.
  event("settings", WindowEventKind::CloseRequested, false, &prevent);
  EXPECT_FALSE(prevent);
}

TEST_F(WindowsTest, FocusSendsTheAppearanceAndUpdatesTheStage) {
  make_mini(true);
  desktop->values["org.gnome.desktop.a11y.interface/high-contrast"] = true;
  // The page gets the appearance first and the stage second, and the comparison keeps that order.
  // High contrast is what turns reduceTransparency on.
  event("main", WindowEventKind::Focused, true);
  const json appearance = {{"reduceTransparency", true}, {"macos", nullptr}};
  EXPECT_EQ(received("main"), (std::vector<std::pair<std::string, json>>{{"lumiko://appearance", appearance},
                                                                        stage(true)}));
  // Focusing the main window hides a visible mini window.
  EXPECT_FALSE(win("mini").visible);

  // The mini window losing the focus sends nothing about the stage.
  platform->webviews.clear();
  event("mini", WindowEventKind::Focused, false);
  EXPECT_TRUE(platform->webviews.empty());
  (void)received("mini");

  // Any other window losing it updates its stage (the main window on screen keeps the mini hidden).
  event("main", WindowEventKind::Focused, false);
  // The mini window is already hidden by now, yet its false is written again before the main
  // window's true.
  EXPECT_EQ(platform->webviews, (WebviewJournal{{"mini", false}, {"main", true}}));
}

TEST_F(WindowsTest, AppearanceFollowsTheDesktopSettings) {
  struct Case {
    const char* name;
    std::optional<bool> high_contrast, animations;
    bool transparency, motion;
  };
  for (const Case& c : {Case{"nothing installed", std::nullopt, std::nullopt, false, false},
                        Case{"high contrast", true, std::nullopt, true, false},
                        Case{"plain", false, true, false, false},
                        Case{"animations off", false, false, false, true}}) {
    SCOPED_TRACE(c.name);
    // The settings object is shared by all cases, so the keys of the case before have to go; an
    // empty optional then leaves its key missing.
    desktop->values.clear();
    if (c.high_contrast) desktop->values["org.gnome.desktop.a11y.interface/high-contrast"] = *c.high_contrast;
    if (c.animations) desktop->values["org.gnome.desktop.interface/enable-animations"] = *c.animations;
    const auto read = lumiko::platform::read_desktop_appearance(*desktop);
    EXPECT_EQ(read.reduce_transparency, c.transparency);
    EXPECT_EQ(read.reduce_motion, c.motion);
    // The reply is compared as text, which fixes the order of its keys. Reduced motion is read
    // from the desktop but is not part of this reply, so "animations off" still answers false for
    // transparency.
    auto reply = call("get_appearance");
    EXPECT_EQ(reply.text, std::string("{\"reduceTransparency\":") + (c.transparency ? "true" : "false") +
                              ",\"macos\":null}");
  }
}

TEST_F(WindowsTest, OpenSettingsMakesTheWindowOnceAndBringsItBack) {
  EXPECT_EQ(ok("open_settings"), nullptr);
  ASSERT_TRUE(platform->windows.contains("settings"));
  const auto& record = win("settings").record;
  EXPECT_EQ(record.url, "settings.html");
  EXPECT_EQ(record.title, "Settings");
  EXPECT_EQ(record.width, 460);
  EXPECT_EQ(record.height, 320);
  // The window is created hidden; only the second call below expects it to be shown.
  EXPECT_FALSE(record.visible);
  EXPECT_FALSE(record.resizable);
  EXPECT_FALSE(record.minimizable);
  EXPECT_TRUE(record.dark_theme);
  EXPECT_EQ(record.background, "#0d0e12");

  // A minimised one is restored, shown and focused.
  win("settings").minimized = true;
  // From here the fake refuses to build windows, so the next call succeeds only if it reuses the
  // existing one.
  platform->refuse_windows = "should not be built again";
  EXPECT_EQ(ok("open_settings"), nullptr);
  EXPECT_FALSE(win("settings").minimized);
  EXPECT_TRUE(win("settings").visible);
  EXPECT_TRUE(win("settings").focused);

  // When it cannot be built the framework's message is the answer.
  platform->windows.erase("settings");
  platform->refuse_windows = "no display";
  EXPECT_EQ(error("open_settings"), "no display");
}

}  // namespace
