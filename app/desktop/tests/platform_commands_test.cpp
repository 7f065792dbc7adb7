/*
 * Sends hand-built requests to the app's ipc handler as a page would, then checks the replies, the
 * dialogs the fake platform recorded and the events waiting for a page. Each test hands its
 * FakePlatform over to the App and keeps a plain pointer, through which it sets window state and
 * reads dialogs; that pointer is good only as long as the App lives. The helpers drain the fake's
 * loop after every request, so that queued work is done before a result is read.
 */
#include <gtest/gtest.h>

#include <optional>

#include "fake_platform.hpp"
#include "platform/folders.hpp"

using json = nlohmann::json;

namespace {

// A status of 0 means that no reply came. The body starts out null as well, so a null body alone
// does not prove that the command answered.
struct Answer {
  int status = 0;
  json body;
};

// Makes one call in the name of `window`, which goes into the peer and so decides which window a
// query is about. The reply must be JSON, since parsing throws on anything else.
Answer platform_call(lumiko::platform::App& app, FakePlatform& platform, const std::string& command, const json& args,
                     const std::string& window = "main") {
  lumiko::platform::Request r;
  r.method = "POST";
  r.path = "/__ipc/invoke";
  r.headers = {{"lumiko-command", command}, {"lumiko-page", "p"}};
  const std::string text = args.dump();
  r.body.assign(text.begin(), text.end());
  Answer a;
  app.ipc().handle(r, {window, "webview:" + window, true}, [&](lumiko::platform::Response resp) {
    a.status = resp.status;
    a.body = json::parse(resp.body.begin(), resp.body.end());
  });
  // The reply callback writes into the local answer by reference, so queued work has to run before
  // this function returns.
  platform.loop_.drain();
  return a;
}

TEST(PlatformCommands, FileDialogsReadTheirOptionsWithoutTrustingTheirTypes) {
  auto owned = std::make_unique<FakePlatform>();
  // The pointer must be taken before the move below, which leaves `owned` empty.
  auto* platform = owned.get();
  lumiko::platform::AppSettings settings;
  settings.assets = &empty_assets();
  lumiko::platform::App app(std::move(owned), std::move(settings));
  // The fake dialog is cancelled: the answer is null whatever the options.
  for (const json& args : {json::object(), json{{"options", {{"multiple", "yes"}, {"directory", 1}}}},
                           json{{"options", {{"filters", "x"}, {"title", 5}}}}, json{{"options", nullptr}}}) {
    auto a = platform_call(app, *platform, "plugin:dialog|open", args);
    EXPECT_EQ(a.status, 200) << args;
    EXPECT_EQ(a.body, nullptr) << args;
  }
  EXPECT_EQ(platform_call(app, *platform, "plugin:dialog|message", {{"message", "hi"}, {"buttons", "YesNo"}}).body,
            true);
  // A folder dialog offers new folders unless the page says "canCreateDirectories": false.
  platform->dialogs.clear();
  for (const json& options : {json{{"directory", true}}, json{{"directory", true}, {"canCreateDirectories", false}},
                              json{{"directory", true}, {"canCreateDirectories", "no"}}}) {
    platform_call(app, *platform, "plugin:dialog|open", {{"options", options}});
  }
  ASSERT_EQ(platform->dialogs.size(), 3u);
  EXPECT_TRUE(platform->dialogs[0].directory);
  EXPECT_TRUE(platform->dialogs[0].create_folders);
  EXPECT_FALSE(platform->dialogs[1].create_folders);
  // The text "no" is not the boolean false, so it counts as if the option had been left out.
  EXPECT_TRUE(platform->dialogs[2].create_folders);
  EXPECT_EQ(platform_call(app, *platform, "plugin:nothing|here", json::object()).body,
            "Command plugin:nothing|here not found");
}

// Without a Documents folder a save dialog opens in the home folder, never
// in whatever folder the program was started from.
TEST(PlatformCommands, TheSaveFolderIsDocumentsOrElseHome) {
  using lumiko::platform::save_folder;
  using Found = std::expected<std::filesystem::path, std::string>;
  EXPECT_EQ(save_folder(Found("/home/u/Documents"), "/home/u"), std::filesystem::path("/home/u/Documents"));
  EXPECT_EQ(save_folder(Found(std::unexpected("cannot find the Documents folder")), "/home/u"),
            std::filesystem::path("/home/u"));
  // An empty or relative home gives no folder at all, leaving the caller to do without one.
  EXPECT_EQ(save_folder(Found(std::unexpected("cannot find the Documents folder")), ""), std::nullopt);
  EXPECT_EQ(save_folder(Found(std::unexpected("cannot find the Documents folder")), "relative"), std::nullopt);
}

TEST(PlatformCommands, ASaveDialogOfABareFileNameOpensInTheSaveFolder) {
  auto owned = std::make_unique<FakePlatform>();
  auto* platform = owned.get();
  lumiko::platform::AppSettings settings;
  settings.assets = &empty_assets();
  // A fixed folder keeps the result independent of the machine the test runs on. It has to be set
  // before the settings are moved into the App.
  settings.save_folder = [] { return std::optional<std::filesystem::path>("/home/u/Documents"); };
  lumiko::platform::App app(std::move(owned), std::move(settings));
  // Only the first row is changed: a save dialog with a bare file name gets the save folder put in
  // front. A path that already has a folder, an empty path and the path of an open dialog pass
  // through as given.
  const struct {
    const char* command;
    const char* given;
    const char* opened;
  } cases[] = {
      {"plugin:dialog|save", "Show floor plan.pdf", "/home/u/Documents/Show floor plan.pdf"},
      {"plugin:dialog|save", "/tmp/out/plan.pdf", "/tmp/out/plan.pdf"},
      {"plugin:dialog|save", "", ""},
      {"plugin:dialog|open", "plan.pdf", "plan.pdf"},
  };
  for (const auto& c : cases) {
    // Dropping the earlier dialogs makes the first one recorded below the one this case opened.
    platform->dialogs.clear();
    platform_call(app, *platform, c.command, {{"options", {{"defaultPath", c.given}}}});
    ASSERT_EQ(platform->dialogs.size(), 1u) << c.given;
    EXPECT_EQ(platform->dialogs[0].default_path, c.opened) << c.command << " " << c.given;
  }
}

TEST(PlatformCommands, WindowQueriesAnswerPhysicalPixelsOfTheCallingWindow) {
  auto owned = std::make_unique<FakePlatform>();
  auto* platform = owned.get();
  lumiko::platform::AppSettings settings;
  settings.assets = &empty_assets();
  lumiko::platform::App app(std::move(owned), std::move(settings));
  lumiko::platform::WindowRecord record;
  record.label = "settings";
  ASSERT_TRUE(platform->create_window(record));
  using lumiko::platform::Rect;
  // A window of 460 × 320 with a frame of 2 px and a 30 px title bar at (100, 50) on a 1600 × 1000 monitor whose
  // panel takes the top 28 px, at scale 2.
  platform->windows["settings"]->where = lumiko::platform::WindowGeometry{
      Rect{102, 80, 460, 320}, Rect{100, 50, 464, 352}, 2,
      lumiko::platform::Monitor{Rect{0, 0, 1600, 1000}, Rect{0, 28, 1600, 972}, true}};
  // Each length and position is the stored value times the scale of 2: the inner size 460 × 320
  // becomes 920 × 640, and the outer size 464 × 352 becomes 928 × 704. The work area starts at 28
  // × 2 = 56 and is 972 × 2 = 1944 high.
  const struct {
    const char* command;
    json answer;
  } cases[] = {
      {"plugin:window|inner_size", {{"width", 920}, {"height", 640}}},
      {"plugin:window|outer_size", {{"width", 928}, {"height", 704}}},
      {"plugin:window|outer_position", {{"x", 200}, {"y", 100}}},
      {"plugin:window|scale_factor", 2},
      {"plugin:window|current_monitor",
       {{"name", nullptr},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", {{"width", 3200}, {"height", 2000}}},
        {"workArea", {{"position", {{"x", 0}, {"y", 56}}}, {"size", {{"width", 3200}, {"height", 1944}}}}},
        {"scaleFactor", 2}}},
  };
  for (const auto& c : cases) {
    // The request names no window in its arguments, so the answer has to come from the calling
    // peer, "settings".
    auto a = platform_call(app, *platform, c.command, json::object(), "settings");
    EXPECT_EQ(a.status, 200) << c.command;
    EXPECT_EQ(a.body, c.answer) << c.command;
  }
  // Without a known monitor the monitor is null; a window that can't tell answers an error.
  platform->windows["settings"]->where->monitor.reset();
  EXPECT_EQ(platform_call(app, *platform, "plugin:window|current_monitor", json::object(), "settings").body, nullptr);
  platform->windows["settings"]->where.reset();
  auto unknown = platform_call(app, *platform, "plugin:window|inner_size", json::object(), "settings");
  EXPECT_NE(unknown.status, 200);
  EXPECT_EQ(unknown.body, "this window can't tell where it is");
}

// The events a page has waiting, as (event, payload), after it asked for `events`.
struct Page {
  // The app and platform are borrowed and must outlive the page. The same id goes into listening
  // and polling, which ties the waiting events to this page.
  lumiko::platform::App& app;
  FakePlatform& platform;
  lumiko::platform::Peer peer;
  std::string id;

  // The reply is dropped, so a refused subscription would show only later, as events missing from
  // heard().
  void listen(const std::string& event) {
    lumiko::platform::Request r;
    r.method = "POST";
    r.path = "/__ipc/invoke";
    r.headers = {{"lumiko-command", "plugin:event|listen"}, {"lumiko-page", id}};
    const std::string text = json{{"event", event}}.dump();
    r.body.assign(text.begin(), text.end());
    app.ipc().handle(r, peer, [](lumiko::platform::Response) {});
    platform.loop_.drain();
  }
  // Polls once and unpacks every frame in the reply. It expects at least one event to be waiting,
  // because a poll that is not answered at once fails the test.
  std::vector<std::pair<std::string, json>> heard() {
    lumiko::platform::Request r;
    r.method = "GET";
    r.path = "/__ipc/poll";
    r.headers = {{"lumiko-page", id}};
    std::vector<std::pair<std::string, json>> out;
    bool answered = false;
    app.ipc().handle(r, peer, [&](lumiko::platform::Response resp) {
      answered = true;
      // The loop goes on only while the five bytes ahead of a frame's JSON are there, so an empty
      // body gives an empty list.
      for (std::size_t at = 0; at + 5 <= resp.body.size();) {
        std::uint32_t length = 0;
        // The length is the four bytes after the first, lowest byte first: 44, 1, 0, 0 gives 44 +
        // 256 = 300, and the next frame then begins 305 bytes further on.
        for (int i = 0; i < 4; ++i) length |= std::uint32_t(resp.body[at + 1 + i]) << (8 * i);
        auto frame = json::parse(resp.body.begin() + long(at + 5), resp.body.begin() + long(at + 5 + length));
        out.emplace_back(frame["event"], frame["payload"]);
        at += 5 + length;
      }
    });
    platform.loop_.drain();
    EXPECT_TRUE(answered) << "a poll with events waiting answers at once";
    return out;
  }
};

TEST(PlatformCommands, AWindowTellsItsPageWhetherItIsFullScreenAndWhenItResizes) {
  auto owned = std::make_unique<FakePlatform>();
  auto* platform = owned.get();
  lumiko::platform::AppSettings settings;
  settings.assets = &empty_assets();
  lumiko::platform::App app(std::move(owned), std::move(settings));
  // Counts every event that reaches the application's own handler, whichever window it belongs to
  // and whether or not a page listens.
  int handled = 0;
  app.on_window_event = [&](lumiko::platform::App&, const std::string&, lumiko::platform::WindowEvent&) { ++handled; };
  for (const char* label : {"main", "settings"}) {
    lumiko::platform::WindowRecord record;
    record.label = label;
    ASSERT_TRUE(platform->create_window(record));
  }
  auto& main = *platform->windows["main"];

  // The state as the window manager reports it; a window that can't tell answers an error.
  for (const std::optional<bool> state : {std::optional<bool>(true), std::optional<bool>(false)}) {
    // The state has three values: true, false and unknown. Unknown must come back as an error and
    // not as false.
    main.fullscreen = state;
    auto a = platform_call(app, *platform, "plugin:window|is_fullscreen", json::object());
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, *state);
  }
  main.fullscreen.reset();
  auto unknown = platform_call(app, *platform, "plugin:window|is_fullscreen", json::object());
  EXPECT_NE(unknown.status, 200);
  EXPECT_EQ(unknown.body, "not supported");

  // A resize reaches the pages of that window only, with the inner size in physical pixels (null when the window
  // can't tell) and the full-screen state at the event where the window knows it, and the application's own
  // handler all the same.
  Page own{app, *platform, {"main", "webview:main", true}, "own"};
  Page other{app, *platform, {"settings", "webview:settings", true}, "other"};
  own.listen("lumiko://resize");
  other.listen("lumiko://resize");
  using lumiko::platform::Rect;
  // At scale 2 the inner 1280 × 800 is reported as 2560 × 1600. The full-screen state is still
  // unknown from the check above, so the first resize carries no "fullscreen" member at all.
  main.where = lumiko::platform::WindowGeometry{Rect{0, 0, 1280, 800}, Rect{0, 0, 1280, 800}, 2, std::nullopt};
  lumiko::platform::WindowEvent resized{lumiko::platform::WindowEventKind::Resized};
  app.dispatch_window_event("main", resized);
  main.fullscreen = true;
  app.dispatch_window_event("main", resized);
  main.fullscreen = false;
  app.dispatch_window_event("main", resized);
  main.where.reset();
  app.dispatch_window_event("main", resized);
  // One entry for each of the four resizes, in the order they were sent. The last is null as a
  // whole because the geometry was cleared first.
  const std::vector<std::pair<std::string, json>> expected = {
      {"lumiko://resize", {{"width", 2560}, {"height", 1600}}},
      {"lumiko://resize", {{"width", 2560}, {"height", 1600}, {"fullscreen", true}}},
      {"lumiko://resize", {{"width", 2560}, {"height", 1600}, {"fullscreen", false}}},
      {"lumiko://resize", nullptr}};
  EXPECT_EQ(own.heard(), expected);
  lumiko::platform::WindowEvent focused{lumiko::platform::WindowEventKind::Focused};
  app.dispatch_window_event("settings", focused);
  // Four resizes of main and one focus change of settings.
  EXPECT_EQ(handled, 5);
  // The other page heard nothing of the main window; its own window's resize reaches it alone.
  lumiko::platform::WindowEvent own_resize{lumiko::platform::WindowEventKind::Resized};
  app.dispatch_window_event("settings", own_resize);
  // The exact comparison also proves that none of main's four resizes, nor the focus change, was
  // queued for this page. Its payload is null because this window was given no geometry.
  EXPECT_EQ(other.heard(), (std::vector<std::pair<std::string, json>>{{"lumiko://resize", nullptr}}));
  EXPECT_EQ(handled, 6);
}

}  // namespace
