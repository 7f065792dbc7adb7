#include <gtest/gtest.h>

#include "fake_platform.hpp"

using json = nlohmann::json;

namespace {

struct Answer {
  int status = 0;
  json body;
};

Answer platform_call(lumiko::platform::App& app, FakePlatform& platform, const std::string& command, const json& args) {
  lumiko::platform::Request r;
  r.method = "POST";
  r.path = "/__ipc/invoke";
  r.headers = {{"lumiko-command", command}, {"lumiko-page", "p"}};
  const std::string text = args.dump();
  r.body.assign(text.begin(), text.end());
  Answer a;
  app.ipc().handle(r, {"main", "webview:main", true}, [&](lumiko::platform::Response resp) {
    a.status = resp.status;
    a.body = json::parse(resp.body.begin(), resp.body.end());
  });
  platform.loop_.drain();
  return a;
}

TEST(PlatformCommands, FileDialogsReadTheirOptionsWithoutTrustingTheirTypes) {
  auto owned = std::make_unique<FakePlatform>();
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
  EXPECT_TRUE(platform->dialogs[2].create_folders);
  EXPECT_EQ(platform_call(app, *platform, "plugin:nothing|here", json::object()).body,
            "Command plugin:nothing|here not found");
}

}  // namespace
