// Menu-bar mode over the fake platform, tray and clock: clicks on the icon and
// focus changes of the mini window in time, the icon's menu, the icon coming
// and going, and where the mini window is placed.
#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "lib/windows.hpp"
#include "menubar/menu_bar.hpp"
#include "menubar/positioner.hpp"
#include "native/native_menu.hpp"
#include "soundswitch/host.hpp"

using lumiko::platform::Monitor;
using lumiko::platform::Point;
using lumiko::platform::Rect;
using lumiko::platform::WindowEvent;
using lumiko::platform::WindowEventKind;
using json = nlohmann::json;

namespace {

// One screen with a panel along its top; the icon sits in it near the right.
const Monitor kScreen{Rect{0, 0, 1920, 1080}, Rect{0, 28, 1920, 1052}, true};
const Point kIcon{1800, 10};
// The mini window is 480 wide, so centred on x 1800 it would start near 1560 and end past the
// screen's right edge at 1920. It is pushed back to 1920 - 480 = 1440. Its top is the work area's
// top, 28.
const Point kBesideIcon{1440, 28};  // centred on the icon, below it, kept inside the work area

// Drives the real menu-bar code through the fakes: clicks enter by the tray, focus losses and
// close requests by on_window_event, and time by the fake loop. Tests then read the fake windows,
// the exit code and the events the pages received.
class MenuBarTest : public CommandHarness {
 protected:
  // Tests with a table of cases call TearDown and SetUp again for each case, so whatever a case
  // needs in place must be built here. The tray gets the fake loop's clock, which makes the time
  // between two clicks exactly what at() says it is. The start is taken last, as the zero of that
  // time.
  void SetUp() override {
    open_app("lumiko-menubar");
    state = manage_app_state();
    platform->screens = {kScreen};
    lumiko::platform::WindowRecord main;
    main.label = "main";
    ASSERT_TRUE(app->create_window(main));
    app->on_menu_event = &lumiko::on_menu_event;
    lumiko::build_tray(*app, [this] { return platform->loop_.now(); });
    listen("main", {"lumiko://stage-visible", "lumiko://menu", "lumiko://status"});
    start = platform->loop_.now();
  }
  FakeWindow& win(const std::string& label) { return *platform->windows.at(label); }
  // Null until a click has built the window, so a test can check that none was made. win() throws
  // for a missing label instead. The platform owns the window; the pointer must not be kept across
  // TearDown.
  FakeWindow* mini() {
    auto it = platform->windows.find("mini");
    return it == platform->windows.end() ? nullptr : it->second.get();
  }
  void click() { platform->tray.activate(kIcon); }
  // The flag is cleared before the event goes out, so a handler that looks at the window already
  // finds it without the focus.
  void lose_focus(const std::string& label) {
    win(label).focused = false;
    WindowEvent e{WindowEventKind::Focused};
    lumiko::on_window_event(*app, label, e);
  }
  // Moves the fake clock to `ms` after the start (running the timers that fall due).
  void at(int ms) {
    // Times count from the start, not from the previous step, and the clock never goes back: a
    // target at or before now runs nothing. Steps must therefore be listed in rising order.
    const auto target = start + std::chrono::milliseconds(ms);
    const auto now = platform->loop_.now();
    if (target > now) platform->loop_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(target - now));
  }
  // Returns whether the handler held back the close. That is true both when the window is merely
  // hidden and when the program ends, so the tests also look at the exit code to tell the two
  // apart.
  bool close_main() {
    bool prevent = false;
    WindowEvent e{WindowEventKind::CloseRequested};
    e.prevent_close = &prevent;
    lumiko::on_window_event(*app, "main", e);
    return prevent;
  }

  std::shared_ptr<lumiko::AppState> state;
  lumiko::core::MonoTime start;
};

// Nothing lets only the time pass, to see what a timer did by itself.
enum class Do { Click, LoseFocus, Nothing };

// What to do at a moment, and how the mini window must stand right after it.
struct BarStep {
  int at_ms;
  Do action;
  bool visible, focused;
};

struct Sequence {
  const char* name;
  bool pinned;
  std::vector<BarStep> steps;
};

// The main window is hidden throughout (the program lives in the tray).
TEST_F(MenuBarTest, ClicksAndFocusChangesInTime) {
  // Opening starts a 500 ms span in which a click only focuses and a focus loss doesn't hide yet.
  // In the second sequence the click at 450 has given the focus back, so the mark at 500 leaves
  // the window up and the click at 700 hides it. Hiding doesn't clear the fake's focus flag, hence
  // hidden yet focused there. After an automatic hide at 1000, a click at 1100 is swallowed but
  // one at 1300 opens again.
  const Sequence sequences[] = {
      {"a click opens the mini stage at the icon, focused", false, {{0, Do::Click, true, true}}},
      {"fast clicks after the opening one only focus, until 500 ms after it",
       false,
       {{0, Do::Click, true, true},
        {100, Do::LoseFocus, true, false},
        {200, Do::Click, true, true},
        {450, Do::Click, true, true},
        {500, Do::Nothing, true, true},
        {700, Do::Click, false, true}}},
      {"a focus loss 100 ms after opening is decided again at the 500 ms mark",
       false,
       {{0, Do::Click, true, true},
        {100, Do::LoseFocus, true, false},
        {499, Do::Nothing, true, false},
        {500, Do::Nothing, false, false}}},
      {"the press that takes the focus hides it; the click right after leaves it hidden",
       false,
       {{0, Do::Click, true, true},
        {1000, Do::LoseFocus, false, false},
        {1100, Do::Click, false, false},
        {1800, Do::Click, true, true}}},
      {"a click 300 ms after the automatic hide opens it again",
       false,
       {{0, Do::Click, true, true}, {1000, Do::LoseFocus, false, false}, {1300, Do::Click, true, true}}},
      {"a pinned mini stage stays when it loses the focus, and a click still puts it away",
       true,
       {{0, Do::Click, true, true},
        {100, Do::LoseFocus, true, false},
        {2000, Do::LoseFocus, true, false},
        {3000, Do::Click, false, false}}},
  };
  for (const Sequence& seq : sequences) {
    SCOPED_TRACE(seq.name);
    TearDown();
    SetUp();
    // With the main window on screen a click would bring that forward and build no mini window.
    win("main").visible = false;
    // Set after SetUp, which replaces the state, and before the first click, so that even the
    // first opening is a pinned one.
    state->mini_pinned = seq.pinned;
    for (const BarStep& step : seq.steps) {
      SCOPED_TRACE("at " + std::to_string(step.at_ms) + " ms");
      // Timers due by this moment run before the step's own action.
      at(step.at_ms);
      if (step.action == Do::Click) click();
      if (step.action == Do::LoseFocus) lose_focus("mini");
      ASSERT_NE(mini(), nullptr);
      EXPECT_EQ(mini()->visible, step.visible);
      EXPECT_EQ(mini()->focused, step.focused);
      // Its stage is shown exactly while it is.
      EXPECT_EQ(mini()->webview_visible, step.visible);
      EXPECT_FALSE(win("main").visible);
    }
    // Placed beside the icon, unless pinned from the start.
    EXPECT_EQ(mini()->position, seq.pinned ? std::optional<Point>() : std::optional(kBesideIcon));
    at(10000);  // nothing left to run
    EXPECT_EQ(platform->loop_.timers(), 0u);
  }
}

TEST_F(MenuBarTest, TheMiniWindowIsBuiltOnceFramelessOnTopAndTellsItsPage) {
  win("main").visible = false;
  click();
  ASSERT_NE(mini(), nullptr);
  // The record is what the window was asked to be when made, not how it stands now: it says hidden
  // although the click has already shown the window.
  const auto& r = mini()->record;
  EXPECT_EQ(r.url, "mini.html");
  EXPECT_EQ(r.title, "lumiko");
  EXPECT_EQ(std::pair(r.width, r.height), std::pair(480.0, 360.0));
  EXPECT_FALSE(r.decorations);
  EXPECT_FALSE(r.resizable);
  EXPECT_FALSE(r.minimizable);
  EXPECT_TRUE(r.always_on_top);
  EXPECT_TRUE(r.all_workspaces);
  EXPECT_TRUE(r.skip_taskbar);
  EXPECT_FALSE(r.visible);
  EXPECT_EQ(r.background, "#0d0e12");
  // Listening starts after the window was first shown, so the first event received is the one for
  // hiding it. Reading the events also takes them away, which is why the later check sees only the
  // new one.
  listen("mini");
  // Past the 500 ms after opening, so this click hides the window and doesn't just focus it.
  at(600);
  click();  // put away
  EXPECT_EQ(received("mini"), (std::vector<std::pair<std::string, json>>{{"lumiko://stage-visible", false}}));
  at(1200);
  click();  // the same window again
  EXPECT_EQ(received("mini"), (std::vector<std::pair<std::string, json>>{{"lumiko://stage-visible", true}}));
}

TEST_F(MenuBarTest, WhileTheMainWindowIsOnScreenAClickBringsItForward) {
  // Cleared first, so that the focus found below can only come from the click.
  win("main").focused = false;
  click();
  EXPECT_EQ(mini(), nullptr);
  EXPECT_TRUE(win("main").focused);
  // Minimised, it doesn't count as on screen.
  win("main").minimized = true;
  at(600);
  click();
  ASSERT_NE(mini(), nullptr);
  EXPECT_TRUE(mini()->visible);
}

TEST_F(MenuBarTest, APinnedMiniKeepsItsPlaceAndUnpinnedItGoesBackToTheIcon) {
  win("main").visible = false;
  click();
  // The place is worked out anew only when the window is opened unpinned. The clicks at 600 and
  // 1200 hide and reopen it pinned, and it stays at (20, 500); those at 1800 and 2400 do the same
  // unpinned, and it returns to the icon.
  mini()->position = Point{20, 500};  // the user dragged it
  state->mini_pinned = true;
  at(600);
  click();
  at(1200);
  click();
  EXPECT_TRUE(mini()->visible);
  EXPECT_EQ(mini()->position, std::optional(Point{20, 500}));
  state->mini_pinned = false;
  at(1800);
  click();
  at(2400);
  click();
  EXPECT_EQ(mini()->position, std::optional(kBesideIcon));
}

TEST_F(MenuBarTest, AMiniWindowThatCantBeMadeIsTriedAgainOnTheNextClick) {
  win("main").visible = false;
  // Refused only now, since SetUp still had to make the main window. The failed click must leave
  // no half-made mini window behind, or the next click would find one and not try again.
  platform->refuse_windows = "no display";
  testing::internal::CaptureStderr();
  click();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumiko: couldn't open the mini stage: no display\n");
  EXPECT_EQ(mini(), nullptr);
  platform->refuse_windows.reset();
  at(600);
  click();
  ASSERT_NE(mini(), nullptr);
  EXPECT_TRUE(mini()->visible);
  EXPECT_TRUE(mini()->focused);
}

TEST_F(MenuBarTest, TheIconsMenuOpensTheMainWindowOrQuits) {
  win("main").visible = false;
  click();
  (void)received("main");
  // Opening from the menu also puts the mini window away, so the two stages aren't shown together.
  platform->tray.menu("open");
  EXPECT_TRUE(win("main").visible);
  EXPECT_TRUE(win("main").focused);
  EXPECT_FALSE(mini()->visible);
  // The tray's ids never reach the page as menu choices; the mini's false came before the main's true.
  EXPECT_EQ(platform->webviews.back(), (std::pair<std::string, bool>{"main", true}));
  EXPECT_EQ(received("main"), (std::vector<std::pair<std::string, json>>{{"lumiko://stage-visible", true}}));
  EXPECT_FALSE(platform->exit_code);
  platform->tray.menu("something else");
  EXPECT_FALSE(platform->exit_code);
  platform->tray.menu("quit");
  EXPECT_EQ(platform->exit_code, 0);
  // Quitting goes straight to the program's exit; the page, which listens for menu events, gets
  // none.
  EXPECT_TRUE(received("main").empty());
}

// Quit during a send into a SoundSwitch project: the program says it is
// finishing the send and ends when the send has; a send that hasn't reached
// its writes is waited for only so long; renames always run to their end.
TEST_F(MenuBarTest, QuitDuringASendWaitsForIt) {
  // The first flag says a send is running, the second that it has reached its renames.
  struct Case {
    std::string what;
    std::vector<lumiko::soundswitch::SendActivity> activity;  // one per ask, 50 ms apart; idle after
    int asks_until_quit;
  };
  // The first ask comes with the quit itself, so three busy answers take three waits of 50 ms
  // until the fourth says idle. The hanging send is given up at the one second bound, 20 × 50 ms.
  // The renames run 30 × 50 ms = 1.5 s, past that bound, and are still waited for.
  const std::vector<Case> cases = {
      {"no send", {}, 0},
      {"a send that ends", {{true, false}, {true, true}, {true, false}}, 3},
      {"a send that hangs before its writes", std::vector<lumiko::soundswitch::SendActivity>(100, {true, false}), 20},
      {"renames that go on past the bound", std::vector<lumiko::soundswitch::SendActivity>(30, {true, true}), 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // The app keeps these callbacks after this round's variables are gone, so they hold the
    // counter and the clock by shared pointer and the case by copy.
    auto asked = std::make_shared<std::size_t>(0);
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    app->exit_hold = lumiko::send_exit_hold(
        std::chrono::seconds(1), std::chrono::seconds(60),
        [c, asked]() -> lumiko::soundswitch::SendActivity {
          const std::size_t n = (*asked)++;
          return n < c.activity.size() ? c.activity[n] : lumiko::soundswitch::SendActivity{};
        },
        [now] { return *now; });
    platform->tray.menu("quit");
    int waited = 0;
    // The hold's clock and the loop are separate and must move together, the clock first, so that
    // a timer run by the loop reads the new time. The cap of 200 makes a hold that never ends a
    // failed check, not a test that hangs.
    while (!platform->exit_code && waited < 200) {
      *now += std::chrono::milliseconds(50);
      platform->loop_.advance(std::chrono::milliseconds(50));
      ++waited;
    }
    EXPECT_EQ(platform->exit_code, 0);
    EXPECT_EQ(waited, c.asks_until_quit);
    // The message appears once however many asks follow, and not at all when nothing is being
    // sent.
    EXPECT_EQ(platform->messages, c.activity.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{"Finishing the send to SoundSwitch…"});
  }
}

// The page sends the back end's texts in the user's language: the icon's menu
// takes them at once, and quitting during a send shows its message in them.
TEST_F(MenuBarTest, TheIconsMenuAndTheQuitMessageSpeakThePagesLanguage) {
  const json german = {{"open", "lumiko öffnen"},
                       {"quit", "lumiko beenden"},
                       {"finishing_send", "Die Übertragung an SoundSwitch wird abgeschlossen…"},
                       {"not a text of ours", "ignored"}};
  EXPECT_TRUE(ok("set_user_texts", {{"texts", german}}).is_null());
  const auto labels = [this] {
    std::vector<std::string> out;
    for (const auto& entry : platform->tray_spec->menu) out.push_back(entry.id + "|" + entry.label);
    return out;
  };
  // The middle entry, with neither id nor label, is the separator. The key the program doesn't
  // know is passed over without refusing the rest.
  EXPECT_EQ(labels(), (std::vector<std::string>{"open|lumiko öffnen", "|", "quit|lumiko beenden"}));

  // A wrong text changes nothing.
  for (const json& texts : {json{{"quit", ""}}, json{{"quit", std::string(257, 'x')}}, json{{"quit", 1}}, json::array()}) {
    // An empty text, one of 257 characters, a number, and a list in place of an object are each
    // refused, and the German texts set before stay.
    SCOPED_TRACE(texts.dump());
    (void)error("set_user_texts", {{"texts", texts}});
    EXPECT_EQ(labels(), (std::vector<std::string>{"open|lumiko öffnen", "|", "quit|lumiko beenden"}));
  }

  auto asked = std::make_shared<int>(0);
  // This clock stands still, so the time bounds can't end the wait. Only the answers do: two busy,
  // then idle.
  app->exit_hold = lumiko::in_user_language(
      *app, lumiko::send_exit_hold(
                std::chrono::seconds(1), std::chrono::seconds(60),
                [asked] { return lumiko::soundswitch::SendActivity{(*asked)++ < 2, false}; },
                [] { return std::chrono::steady_clock::time_point(); }));
  platform->tray.menu("quit");
  for (int i = 0; i < 10 && !platform->exit_code; ++i) platform->loop_.advance(std::chrono::milliseconds(50));
  EXPECT_EQ(platform->exit_code, 0);
  EXPECT_EQ(platform->messages, std::vector<std::string>{"Die Übertragung an SoundSwitch wird abgeschlossen…"});
}

TEST_F(MenuBarTest, ClosingTheMainWindowKeepsTheProgramOnlyWhileTheIconIsShown) {
  // Not shown yet (no tray host took it): closing ends the program.
  EXPECT_TRUE(close_main());
  EXPECT_EQ(platform->exit_code, 0);
  // The fake keeps the exit code once set, so it is cleared before the next close is judged.
  platform->exit_code.reset();
  TearDown();
  SetUp();

  platform->tray.shown(true);
  EXPECT_TRUE(state->tray_shown);
  auto events = received("main");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "lumiko://status");
  EXPECT_EQ(events.back().second["trayShown"], true);
  EXPECT_TRUE(close_main());
  EXPECT_FALSE(win("main").visible);
  EXPECT_FALSE(platform->exit_code);

  // The icon goes while the main window is hidden: the main window comes back.
  platform->tray.shown(false);
  // With neither icon nor window the user would have no way back to the program.
  EXPECT_TRUE(win("main").visible);
  EXPECT_TRUE(win("main").focused);
  EXPECT_TRUE(close_main());
  EXPECT_EQ(platform->exit_code, 0);

  // And it comes back.
  platform->exit_code.reset();
  // Put back on screen by hand, so that the next close starts from a visible window.
  win("main").visible = true;
  platform->tray.shown(true);
  EXPECT_TRUE(close_main());
  EXPECT_FALSE(platform->exit_code);
}

TEST_F(MenuBarTest, AnIconThatCantBeMadeLeavesTheProgramRunningWithoutIt) {
  TearDown();
  // SetUp isn't used here because it would build the tray before the refusal could be set.
  open_app("lumiko-menubar");
  state = manage_app_state();
  lumiko::platform::WindowRecord main;
  main.label = "main";
  ASSERT_TRUE(app->create_window(main));
  platform->refuse_tray = "no session bus";
  testing::internal::CaptureStderr();
  lumiko::build_tray(*app, [this] { return platform->loop_.now(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumiko: no tray icon: no session bus\n");
  // The menu bar's state exists even without an icon, and as the icon never counts as shown,
  // closing the main window ends the program.
  EXPECT_NE(app->state<lumiko::MenuBarState>(), nullptr);
  EXPECT_FALSE(state->tray_shown);
  EXPECT_TRUE(close_main());
  EXPECT_EQ(platform->exit_code, 0);
}

TEST_F(MenuBarTest, TheIconCarriesItsNameMenuAndPicturesAtTraySizes) {
  ASSERT_TRUE(platform->tray_spec);
  const auto& spec = *platform->tray_spec;
  EXPECT_EQ(spec.id, "lumiko");
  EXPECT_EQ(spec.title, "lumiko");
  EXPECT_EQ(spec.tooltip, "lumiko");
  ASSERT_EQ(spec.menu.size(), 3u);
  EXPECT_EQ(spec.menu[0].id + "|" + spec.menu[0].label, "open|Open lumiko");
  EXPECT_TRUE(spec.menu[1].id.empty());
  EXPECT_EQ(spec.menu[2].id + "|" + spec.menu[2].label, "quit|Quit lumiko");
  std::vector<std::uint32_t> sizes;
  for (const auto& icon : spec.icons) {
    EXPECT_EQ(icon.width, icon.height);
    // Four bytes a pixel, so 16 × 16 gives 1024. A picture whose pixels don't fit its size would
    // come back empty and fail here.
    EXPECT_EQ(lumiko::platform::argb32_pixels(icon).size(), std::size_t(icon.width) * icon.height * 4);
    sizes.push_back(icon.width);
  }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 22, 24, 32, 48}));
}

TEST(TrayPixels, AreAlphaRedGreenBlueInNetworkOrder) {
  lumiko::platform::RgbaImage image{{0x10, 0x20, 0x30, 0x40, 0xff, 0x00, 0x80, 0xc0}, 2, 1};
  EXPECT_EQ(lumiko::platform::argb32_pixels(image),
            (std::vector<std::uint8_t>{0x40, 0x10, 0x20, 0x30, 0xc0, 0xff, 0x00, 0x80}));
  // Two by two pixels need 16 bytes and there are 8, so nothing is returned instead of reading
  // past the end.
  image.height = 2;  // the pixels don't fill it
  EXPECT_TRUE(lumiko::platform::argb32_pixels(image).empty());
}

TEST(TrayWindowPosition, BesideTheIconInsideTheWorkArea) {
  const Monitor left{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, true};    // panel at the bottom
  const Monitor right{Rect{1920, 0, 1280, 1024}, Rect{1920, 30, 1280, 994}, false};  // panel at the top
  struct Case {
    const char* name;
    std::optional<Rect> icon;
    std::optional<Point> pointer;
    std::optional<Point> expected;
  };
  // For a 480 by 360 window, the first icon's centre is 900 + 12 = 912, so x is 912 - 240 = 672
  // and y is 1040 - 360 = 680. A one-pixel icon at 2500 has its centre at 2500.5, which gives
  // 2260.5. At 3190 the window would pass the right monitor's edge at 3200, so x becomes 3200 -
  // 480 = 2720. A pointer at 2000 would give 1760.5, on the other monitor, so x is raised to 1920.
  const Case cases[] = {
      {"bottom panel: above the icon, centred", Rect{900, 1050, 24, 24}, std::nullopt, Point{672, 680}},
      {"top panel: below the icon", Rect{2500, 3, 1, 1}, std::nullopt, Point{2260.5, 30}},
      {"near the right edge: kept inside", Rect{3190, 5, 1, 1}, std::nullopt, Point{2720, 30}},
      {"near the left edge: kept inside", Rect{5, 1060, 1, 1}, std::nullopt, Point{0, 680}},
      {"(0, 0) from the host: the pointer stands in", Rect{0, 0, 1, 1}, Point{2000, 10}, Point{1920, 30}},
      {"off every monitor: the pointer stands in", Rect{-500, 4000, 1, 1}, Point{1000, 1070}, Point{760.5, 680}},
      {"no point at all: top right of the primary work area", std::nullopt, std::nullopt, Point{1440, 0}},
      {"no point and the pointer off screen: top right", Rect{0, 0, 1, 1}, Point{-5, -5}, Point{1440, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lumiko::tray_window_position(c.icon, 480, 360, {left, right}, c.pointer), c.expected);
  }
  // Without a monitor there is no work area to place it in, even with both points known.
  EXPECT_EQ(lumiko::tray_window_position(Rect{10, 10, 1, 1}, 480, 360, {}, Point{10, 10}), std::nullopt);
}

}  // namespace
