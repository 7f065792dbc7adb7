/*
 * Pins down which window may call which platform command. The permission catalogue and the window
 * capabilities are combined into one authority, which the tests share; some read its table of
 * grants directly, others ask check_access as a call would. The totals and the per-module counts
 * have to be changed together with the grants. The last tests cover the label patterns and a
 * capability that names an unknown permission.
 */
#include <gtest/gtest.h>

#include "lib/acl.hpp"
#include "lib/capabilities.hpp"

namespace {

using lumiko::CallOrigin;

// Built on first use and shared by the tests, which only read it. The catalogue is moved in last
// because the capabilities are worked out from it first.
const lumiko::AccessAuthority& authority() {
  static const auto a = [] {
    auto catalogue = lumiko::build_permission_catalogue();
    auto caps = lumiko::build_window_capabilities(catalogue);
    return lumiko::make_access_authority(std::move(catalogue), std::move(caps));
  }();
  return a;
}

// Turns the patterns of one grant into their texts, in the order the grant keeps them, so that
// they can be compared with plain lists.
std::vector<std::string> labels(const lumiko::GrantEntry& e) {
  std::vector<std::string> out;
  for (const auto& p : e.windows) out.push_back(p.text());
  return out;
}

TEST(WindowCapabilities, TotalsAndWalkOrder) {
  const auto& allowed = authority().allowed;
  std::size_t entries = 0, three_window_keys = 0;
  for (const auto& [key, list] : allowed) {
    entries += list.size();
    // Counts the keys with a single grant that covers all three windows; a key with extra grants
    // for single windows is left out.
    if (list.size() == 1 && labels(list[0]) == std::vector<std::string>{"main", "mini", "settings"})
      ++three_window_keys;
  }
  EXPECT_EQ(allowed.size(), 101u);
  // The totals fit together: 95 keys with one shared grant, 5 keys granted to one window and
  // start_dragging with two grants make 101 keys and 102 entries.
  EXPECT_EQ(entries, 102u);
  EXPECT_EQ(three_window_keys, 95u);
  EXPECT_EQ(allowed.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(allowed.rbegin()->first, "plugin:window|title");
  // The keys are walked in byte order. The two names part after "window", where '_' sorts before
  // 's', so the shorter name comes first.
  EXPECT_LT(std::distance(allowed.begin(), allowed.find("plugin:menu|set_as_window_menu")),
            std::distance(allowed.begin(), allowed.find("plugin:menu|set_as_windows_menu_for_nsapp")));
  EXPECT_TRUE(authority().denied.empty());
  // With this off, the program's own commands need no grant, which is what lets them pass from any
  // window label below.
  EXPECT_FALSE(authority().app_command_check);
}

TEST(WindowCapabilities, ModulesHoldTheirKeys) {
  std::map<std::string, std::size_t> per_module;
  // Skips the 7 characters of "plugin:" and stops at the bar, so "plugin:window|title" counts for
  // "window". The counts add up to the 101 keys above.
  for (const auto& [key, list] : authority().allowed) per_module[key.substr(7, key.find('|') - 7)]++;
  EXPECT_EQ(per_module, (std::map<std::string, std::size_t>{{"app", 8},
                                                            {"dialog", 3},
                                                            {"event", 4},
                                                            {"image", 5},
                                                            {"menu", 22},
                                                            {"path", 8},
                                                            {"resources", 1},
                                                            {"tray", 12},
                                                            {"webview", 4},
                                                            {"window", 34}}));
}

TEST(WindowCapabilities, ExtraGrantsOfSingleWindows) {
  const auto& allowed = authority().allowed;
  // The outer list holds the grants of a key and the inner one the windows of a grant. For
  // start_dragging this means two separate grants, not one grant for two windows.
  const std::map<std::string, std::vector<std::vector<std::string>>> expected = {
      {"plugin:window|set_fullscreen", {{"main"}}}, {"plugin:window|set_position", {{"settings"}}},
      {"plugin:window|set_size", {{"settings"}}},   {"plugin:window|set_title", {{"settings"}}},
      {"plugin:window|show", {{"settings"}}},       {"plugin:window|start_dragging", {{"main"}, {"mini"}}},
  };
  for (const auto& [key, want] : expected) {
    std::vector<std::vector<std::string>> got;
    // A key without any grant makes at() throw, which fails the test instead of passing over it.
    for (const auto& e : allowed.at(key)) got.push_back(labels(e));
    EXPECT_EQ(got, want) << key;
  }
}

TEST(AccessCheck, JudgesPlatformCallsByTheCallingWindow) {
  struct Case {
    const char* command;
    bool main, mini, settings;
  };
  // Each row gives the expected answer for main, mini and settings in turn.
  const Case cases[] = {
      {"plugin:window|set_fullscreen", true, false, false},
      {"plugin:window|start_dragging", true, true, false},
      {"plugin:window|set_size", false, false, true},
      {"plugin:window|set_title", false, false, true},
      {"plugin:window|show", false, false, true},
      {"plugin:window|set_position", false, false, true},
      {"plugin:window|title", true, true, true},
      {"plugin:window|theme", true, true, true},
      {"plugin:dialog|open", true, true, true},
      {"plugin:dialog|message", true, true, true},
      {"plugin:resources|close", true, true, true},
      {"plugin:event|listen", true, true, true},
      {"plugin:app|toolkit_version", true, true, true},
      // In the catalogue but granted to nobody.
      {"plugin:window|close", false, false, false},
      {"plugin:window|hide", false, false, false},
      {"plugin:window|set_focus", false, false, false},
      {"plugin:window|set_always_on_top", false, false, false},
      {"plugin:webview|create_webview_window", false, false, false},
      {"plugin:positioner|move_window", false, false, false},
      {"plugin:updater|check", false, false, false},
      {"plugin:updater|download_and_install", false, false, false},
      // No asking or confirming key: those are messages.
      {"plugin:dialog|ask", false, false, false},
      {"plugin:dialog|confirm", false, false, false},
      // Exact names only.
      {"plugin:window|Title", false, false, false},
      {"plugin:window|title ", false, false, false},
      {"plugin:core:window|title", false, false, false},
  };
  for (const Case& c : cases) {
    const std::pair<const char*, bool> windows[] = {{"main", c.main}, {"mini", c.mini}, {"settings", c.settings}};
    for (const auto& [window, allowed] : windows) {
      // The check answers nothing when the call may go ahead and the refusal text when it may not,
      // so an empty verdict means allowed.
      auto verdict = lumiko::check_access(authority(), c.command, window, CallOrigin::Own);
      if (allowed) {
        EXPECT_FALSE(verdict) << c.command << " from " << window;
      } else {
        EXPECT_EQ(verdict, "Command " + std::string(c.command) + " not allowed by ACL")
            << c.command << " from " << window;
      }
    }
  }
}

TEST(AccessCheck, OnlyTheThreeLabelsCallPlatformCommands) {
  // Labels are compared whole and by case: a longer name, a trailing space or a capital letter is
  // enough to be refused, even for a command that all three windows may call.
  for (const char* window : {"main2", "mainx", "Main", "", "mini ", "settings-2"})
    EXPECT_TRUE(lumiko::check_access(authority(), "plugin:window|title", window, CallOrigin::Own)) << window;
}

TEST(AccessCheck, OwnCommandsPassFromOurPagesOnly) {
  EXPECT_FALSE(lumiko::check_access(authority(), "get_status", "main", CallOrigin::Own));
  // The label plays no part for the program's own commands; the origin alone decides.
  EXPECT_FALSE(lumiko::check_access(authority(), "get_status", "anything", CallOrigin::Own));
  EXPECT_EQ(lumiko::check_access(authority(), "get_status", "main", CallOrigin::Foreign),
            "Command get_status not allowed by ACL");
  // A foreign origin is refused even where the window's label holds the grant, as main does for
  // this command.
  EXPECT_TRUE(lumiko::check_access(authority(), "plugin:window|title", "main", CallOrigin::Foreign));
}

TEST(LabelPattern, PlainLabelsMatchOnlyThemselvesAndBadPatternsDoNotCompile) {
  auto main = lumiko::LabelPattern::compile("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->matches("main"));
  for (const char* other : {"main2", "mai", "Main", "", "main "}) EXPECT_FALSE(main->matches(other)) << other;
  // The brackets take exactly one digit and the star whatever follows, so "settings-1x" fits and
  // "settings-x" fails at the x.
  auto glob = lumiko::LabelPattern::compile("settings-[0-9]*");
  ASSERT_TRUE(glob);
  EXPECT_TRUE(glob->matches("settings-1x"));
  EXPECT_FALSE(glob->matches("settings-x"));

  struct Bad {
    const char* text;
    std::size_t position;
  };
  // The position is the index of the character at fault: the unclosed bracket of "ma[in" is at 2,
  // and the lone backslash that ends the five characters of "main\\" is at 4. An empty pattern is
  // refused at 0.
  for (const Bad& bad : {Bad{"", 0}, Bad{"ma[in", 2}, Bad{"main\\", 4}}) {
    auto p = lumiko::LabelPattern::compile(bad.text);
    ASSERT_FALSE(p) << bad.text;
    EXPECT_EQ(p.error().position, bad.position) << bad.text;
  }
}

TEST(WindowCapabilities, UnknownPermissionIsAFault) {
  const std::string_view windows[] = {"main"};
  const std::string_view permissions[] = {"core:window:allow-fly"};
  const lumiko::Capability caps[] = {{windows, permissions}};
  // A misspelt permission stops the building of the table, so it can't turn into a grant that is
  // silently absent.
  EXPECT_THROW(lumiko::build_window_capabilities(lumiko::build_permission_catalogue(), caps), std::logic_error);
}

}  // namespace
