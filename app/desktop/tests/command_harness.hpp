#pragma once
// A fixture base for tests that drive commands through the command table: an
// App over a FakePlatform in a fresh temp folder, and helpers that send a
// command and drain the fake loop until it answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fake_platform.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"

class CommandHarness : public ::testing::Test {
 protected:
  using json = nlohmann::json;
  using Pending = std::shared_ptr<std::optional<lumiko::platform::Response>>;

  struct Reply {
    bool taken = false;
    int status = 0;
    json body;
    std::string text;  // the reply as sent, members in their order
  };

  // Makes `dir` (named after `prefix` and the running test) and the App in it.
  void open_app(const std::string& prefix) {
    dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto owned = std::make_unique<FakePlatform>();
    platform = owned.get();
    lumiko::platform::AppSettings settings;
    settings.assets = &empty_assets();
    app = std::make_unique<lumiko::platform::App>(std::move(owned), std::move(settings));
  }
  // An AppState over `dir` with no shows, managed by the App.
  std::shared_ptr<lumiko::AppState> manage_app_state() {
    auto shows = lumiko::core::load_shows_index(dir / "shows", dir / "recordings");
    EXPECT_TRUE(shows);
    if (!shows) return nullptr;
    auto state = std::make_shared<lumiko::AppState>(std::make_shared<lumiko::core::LiveFeed>(), std::move(*shows),
                                                    dir / "fixtures", dir / "stats.json", dir / "crash-report.json",
                                                    lumiko::core::Preferences{}, dir / "preferences.json", false);
    app->manage(state);
    return state;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Sends a command without waiting; `taken` tells whether a handler took it.
  Pending start(const std::string& command, json args, bool* taken = nullptr, const std::string& window = "main") {
    auto out = std::make_shared<std::optional<lumiko::platform::Response>>();
    lumiko::platform::InvokeCall c;
    c.command = command;
    c.payload = std::move(args);
    c.window = window;
    c.reply =
        lumiko::platform::Responder(&platform->loop_, [out](lumiko::platform::Response r) { *out = std::move(r); });
    const bool handled = lumiko::invoke_handler(*app, c);
    if (taken) {
      *taken = handled;
    } else {
      EXPECT_TRUE(handled) << command;
    }
    return out;
  }
  // Drains the loop until the answer comes or `answer_wait` has passed.
  Reply finish(const Pending& out) {
    constexpr auto step = std::chrono::milliseconds(5);
    for (auto waited = std::chrono::milliseconds(0); waited < answer_wait && !*out; waited += step) {
      platform->loop_.drain();
      if (!*out) std::this_thread::sleep_for(step);
    }
    if (require_answer) {
      EXPECT_TRUE(*out) << "no answer";
    }
    Reply reply;
    reply.taken = true;
    if (*out) {
      reply.status = (*out)->status;
      reply.text.assign((*out)->body.begin(), (*out)->body.end());
      reply.body = json::parse(reply.text);
    }
    return reply;
  }
  // The user picks `path` in a file dialog of `window`, as the page asks the bridge.
  void choose(const std::string& path, const std::string& window = "main") {
    platform->dialog_answers.push_back({path});
    lumiko::platform::Request request;
    request.method = "POST";
    request.path = "/__ipc/invoke";
    request.headers = {{"lumiko-command", "plugin:dialog|open"}, {"lumiko-page", window + "-dialog"},
                       {"content-type", "application/json"}};
    const std::string body = R"({"options":{}})";
    request.body.assign(body.begin(), body.end());
    std::optional<lumiko::platform::Response> answer;
    app->ipc().handle(request, lumiko::platform::Peer{window, "test", true},
                      [&](lumiko::platform::Response r) { answer = std::move(r); });
    for (int i = 0; i < 1000 && !answer; ++i) platform->loop_.drain();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << std::string(answer->body.begin(), answer->body.end());
  }
  Reply call(const std::string& command, json args = json::object()) { return finish(start(command, std::move(args))); }
  Reply call_in(const std::string& window, const std::string& command, json args = json::object()) {
    return finish(start(command, std::move(args), nullptr, window));
  }
  json ok(const std::string& command, json args = json::object()) {
    auto r = call(command, std::move(args));
    EXPECT_EQ(r.status, 200) << command << ": " << r.text;
    return r.body;
  }
  json error(const std::string& command, json args = json::object()) {
    auto r = call(command, std::move(args));
    EXPECT_EQ(r.status, 422) << command << ": " << r.text;
    return r.body;
  }

  std::filesystem::path dir;
  FakePlatform* platform = nullptr;
  std::unique_ptr<lumiko::platform::App> app;
  std::chrono::milliseconds answer_wait{5000};
  bool require_answer = false;
};
