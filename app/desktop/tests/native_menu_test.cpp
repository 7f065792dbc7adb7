// The native menu's state, menu choices forwarded to the main page, and the
// main page's actions asked for by any page.
#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "native/native_menu.hpp"

using json = nlohmann::json;
using Events = std::vector<std::pair<std::string, json>>;

namespace {

// Checks how menu state set by command reaches native entries, how a menu choice reaches the main
// page, and how a page's request brings the main window forward. The fixture builds an app with
// the windows "main" and "mini" and subscribes the main page to three events, so the tests can
// compare what it received with exact lists. The app manages the same NativeMenu the fixture
// holds, so entries a test plants there are the ones set_menu_state changes. Planted entries write
// to a log owned by the test, which shows both which calls arrived and which did not.
class NativeMenuTest : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-native-menu");
    menu = std::make_shared<lumiko::NativeMenu>();
    app->manage(menu);
    lumiko::platform::WindowRecord record;
    record.label = "main";
    ASSERT_TRUE(app->create_window(record));
    record.label = "mini";
    ASSERT_TRUE(app->create_window(record));
    listen("main", {"lumiko://stage-visible", "lumiko://menu", "lumiko://editor-command"});
  }
  FakeWindow& win(const std::string& label) { return *platform->windows.at(label); }
  std::shared_ptr<lumiko::NativeMenu> menu;
};

// A native entry that writes down what it is told, and can refuse.
class FakeEntry final : public lumiko::MenuEntry {
 public:
  // The log is borrowed and can be shared by several entries, so one list records the calls across
  // all of them. It must be alive whenever a setter runs.
  FakeEntry(Kind kind, std::vector<std::string>* log, std::string id, bool refuse = false)
      : kind_(kind), log_(log), id_(std::move(id)), refuse_(refuse) {}
  Kind kind() const override { return kind_; }
  // A refusing entry returns before it writes to the log, so a refused call shows up only as the
  // command's error.
  std::expected<void, std::string> set_text(const std::string& text) override {
    if (refuse_) return std::unexpected("the entry " + id_ + " is gone");
    log_->push_back(id_ + " text " + text);
    return {};
  }
  std::expected<void, std::string> set_enabled(bool on) override {
    if (refuse_) return std::unexpected("the entry " + id_ + " is gone");
    log_->push_back(id_ + (on ? " on" : " off"));
    return {};
  }

 private:
  Kind kind_;
  std::vector<std::string>* log_;
  std::string id_;
  bool refuse_;
};

TEST_F(NativeMenuTest, SetMenuStateReadsItsArgument) {
  struct Case {
    const char* name;
    json state;
    std::optional<std::string> error;  // the description after the bridge's prefix
  };
  // The state may be an object or a list, where the first place holds the labels and the second
  // the enabled states. A shorter list is accepted, but three elements exceed the two places and
  // are refused with their count.
  const Case cases[] = {
      {"both maps", {{"labels", {{"app:settings", "Settings…"}}}, {"enabled", {{"app:report", false}}}}, std::nullopt},
      {"nothing", json::object(), std::nullopt},
      {"empty labels", {{"labels", json::object()}}, std::nullopt},
      {"other members", {{"other", 1}}, std::nullopt},
      {"two maps in a list", json::array({{{"app:zoom-in", "Zoom In"}}, {{"app:zoom-in", true}}}), std::nullopt},
      {"one map in a list", json::array({json::object()}), std::nullopt},
      {"three in a list", json::array({json::object(), json::object(), json::object()}),
       "invalid length 3, expected struct MenuState with at most 2 elements"},
      {"a text", "labels", "invalid type: string \"labels\", expected struct MenuState"},
      {"labels not a map", {{"labels", json::array()}}, "invalid type: sequence, expected a map of texts"},
      {"a label not a text", {{"labels", {{"app:settings", 5}}}}, "invalid type: integer `5`, expected a string"},
      {"a state not a boolean", {{"enabled", {{"app:report", "no"}}}}, "invalid type: string \"no\", expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = call("set_menu_state", {{"state", c.state}});
    if (c.error) {
      EXPECT_EQ(reply.status, 422);
      EXPECT_EQ(reply.body, "invalid args `state` for command `set_menu_state`: " + *c.error);
    } else {
      EXPECT_EQ(reply.status, 200) << reply.text;
      EXPECT_EQ(reply.body, nullptr);
    }
  }
  // Leaving the argument out altogether is a separate failure from a malformed one: the message
  // names the missing key instead of a type.
  EXPECT_EQ(error("set_menu_state"), "invalid args `state` for command `set_menu_state`: command set_menu_state "
                                     "missing required key state");
}

TEST_F(NativeMenuTest, TextsGoToAnyEntryEnabledStatesToPlainItemsOnly) {
  using Kind = lumiko::MenuEntry::Kind;
  std::vector<std::string> log;
  {
    // The braces release the lock before the command is called. Still held, it could block a
    // command that needs the same entries on this thread.
    auto entries = menu->entries.lock();
    (*entries)["app:settings"] = std::make_shared<FakeEntry>(Kind::Item, &log, "app:settings");
    (*entries)["menu:file"] = std::make_shared<FakeEntry>(Kind::Submenu, &log, "menu:file");
    (*entries)["sys:quit"] = std::make_shared<FakeEntry>(Kind::Standard, &log, "sys:quit");
  }
  // The id "app:nope" has no entry in either map. It is passed over without an error, since the
  // command still answers null.
  const json state = {
      {"labels", {{"app:settings", "Réglages…"}, {"menu:file", "Fichier"}, {"sys:quit", "Quitter"}, {"app:nope", "x"}}},
      {"enabled", {{"app:settings", false}, {"menu:file", false}, {"sys:quit", false}, {"app:nope", true}}}};
  EXPECT_EQ(ok("set_menu_state", {{"state", state}}), nullptr);
  // Sorting makes the comparison independent of the order in which entries are visited. Eight
  // values were sent and four calls arrive: three texts and one enabled state, for the plain item
  // alone.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"app:settings off", "app:settings text Réglages…", "menu:file text Fichier",
                                           "sys:quit text Quitter"}));

  // The first failure answers its message; what came before it stays done.
  log.clear();
  (*menu->entries.lock())["app:zzz"] = std::make_shared<FakeEntry>(Kind::Item, &log, "app:zzz", true);
  // Labels are applied before enabled states, and "app:settings" comes before "app:zzz" in the
  // JSON object's key order. So the text "A" is set, the refusal of "B" ends the command, and the
  // enabled map is not reached.
  EXPECT_EQ(error("set_menu_state", {{"state", {{"labels", {{"app:settings", "A"}, {"app:zzz", "B"}}},
                                                {"enabled", {{"app:settings", true}}}}}}),
            "the entry app:zzz is gone");
  EXPECT_EQ(log, (std::vector<std::string>{"app:settings text A"}));
}

TEST_F(NativeMenuTest, EditorCommandsBringTheMainWindowAndReachItsPage) {
  struct Case {
    const char* name;
    std::string command;
    bool accepted;
  };
  // Only the start of the command is checked, with case respected and nothing required after the
  // prefix: "app:" passes while "APP:zoom-in" does not.
  const Case cases[] = {
      {"an action", "app:check-updates", true},
      {"the prefix alone", "app:", true},
      {"no prefix", "check-updates", false},
      {"the prefix in capitals", "APP:zoom-in", false},
      {"empty", "", false},
      {"a context menu id", "ctx:delete", false},
  };
  // Each case starts again with main hidden, minimised and unfocused and mini shown, because an
  // accepted command changes all of these. Events left from the case before are read and thrown
  // away.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win("main").visible = false;
    win("main").minimized = true;
    win("main").focused = false;
    win("mini").visible = true;
    (void)received("main");
    auto reply = call("editor_command", {{"command", c.command}});
    if (c.accepted) {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body, nullptr);
      EXPECT_TRUE(win("main").visible);
      EXPECT_FALSE(win("main").minimized);
      EXPECT_TRUE(win("main").focused);
      EXPECT_FALSE(win("mini").visible);
      // The order counts: the page hears that its stage is visible before it hears the command.
      EXPECT_EQ(received("main"),
                (Events{{"lumiko://stage-visible", true}, {"lumiko://editor-command", c.command}}));
    } else {
      EXPECT_EQ(reply.status, 422);
      // A refused command must leave both windows as they were and send nothing, so the check
      // comes before any window is touched.
      EXPECT_EQ(reply.body, "not an editor command: " + c.command);
      EXPECT_FALSE(win("main").visible);
      EXPECT_TRUE(win("main").minimized);
      EXPECT_TRUE(win("mini").visible);
      EXPECT_TRUE(received("main").empty());
    }
  }
}

TEST_F(NativeMenuTest, MenuChoicesReachTheMainPageWhileItsWindowIsVisible) {
  struct Case {
    const char* name;
    std::string id;
    bool main_exists, visible, minimized;
    bool forwarded;
  };
  // Minimised still counts as visible, so the second row is forwarded, while a hidden window gets
  // nothing. The last three rows have main on screen, so only their ids can keep them from the
  // page.
  const Case cases[] = {
      {"an action, main on screen", "app:zoom-in", true, true, false, true},
      {"an action, main minimised", "app:zoom-in", true, true, true, true},
      {"an action, main hidden", "app:zoom-in", true, false, false, false},
      {"no main window", "app:zoom-in", false, false, false, false},
      {"the tray's open", "open", true, true, false, false},
      {"the tray's quit", "quit", true, true, false, false},
      {"a context menu id", "ctx:copy", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row without a main window erases it, so the rows after it have to create it again before
    // setting its state.
    if (!c.main_exists) {
      platform->windows.erase("main");
    } else if (!platform->windows.contains("main")) {
      lumiko::platform::WindowRecord record;
      record.label = "main";
      ASSERT_TRUE(app->create_window(record));
    }
    if (c.main_exists) {
      win("main").visible = c.visible;
      win("main").minimized = c.minimized;
    }
    (void)received("main");
    lumiko::on_menu_event(*app, c.id);
    EXPECT_EQ(received("main"), c.forwarded ? (Events{{"lumiko://menu", c.id}}) : Events{});
    // Nothing else moves.
    if (c.main_exists) {
      EXPECT_EQ(win("main").visible, c.visible);
    }
  }
}

}  // namespace
