#pragma once
// A fixture base for tests that drive commands through the command table: an
// App over a FakePlatform in a fresh temp folder, and helpers that send a
// command and drain the fake loop until it answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "fake_platform.hpp"
#include "hang_bound.hpp"
#include "lib/app_state.hpp"
#include "lib/command.hpp"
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
    auto c = invoke_call(command, std::move(args), window, out);
    const bool handled = lumiko::invoke_handler(*app, c);
    if (taken) {
      *taken = handled;
    } else {
      EXPECT_TRUE(handled) << command;
    }
    return out;
  }
  // Sends a command whose caller has gone (its connection closed) once `gone` is set.
  Pending start_until_gone(const std::string& command, json args, std::shared_ptr<const std::atomic<bool>> gone,
                           const std::string& window = "main") {
    auto out = std::make_shared<std::optional<lumiko::platform::Response>>();
    auto c = invoke_call(command, std::move(args), window, out);
    c.reply.abandoned_with(std::move(gone));
    EXPECT_TRUE(lumiko::invoke_handler(*app, c)) << command;
    return out;
  }
  // Sends a call of a command of the test's own, not in the table.
  Pending start(const lumiko::CommandSpec& spec, json args, const std::string& window = "main") {
    auto out = std::make_shared<std::optional<lumiko::platform::Response>>();
    auto c = invoke_call(std::string(spec.name), std::move(args), window, out);
    lumiko::run_command(*app, c, spec);
    return out;
  }
  lumiko::platform::InvokeCall invoke_call(const std::string& command, json args, const std::string& window,
                                           const Pending& out) {
    lumiko::platform::InvokeCall c;
    c.command = command;
    c.payload = std::move(args);
    c.window = window;
    c.reply =
        lumiko::platform::Responder(&platform->loop_, [out](lumiko::platform::Response r) { *out = std::move(r); });
    return c;
  }
  // Drains the loop until the answer comes (or the hang bound has passed).
  Reply finish(const Pending& out) {
    lumiko::core::testing::eventually([&] {
      platform->loop_.drain();
      return out->has_value();
    });
    if (require_answer) {
      EXPECT_TRUE(*out) << "no answer";
    }
    Reply reply;
    reply.taken = true;
    if (*out) {
      reply.status = (*out)->status;
      // The page reads the body and its tail as one.
      std::vector<std::uint8_t> bytes = std::move((*out)->body);
      for (const auto& part : (*out)->tail) bytes.insert(bytes.end(), part.begin(), part.end());
      reply.text.assign(bytes.begin(), bytes.end());
      reply.body = (*out)->content_type == lumiko::platform::kPartsType ? parts(bytes) : json::parse(reply.text);
    }
    return reply;
  }
  // An answer in the bridge's parts form as one object, its byte members as binary values.
  static json parts(const std::vector<std::uint8_t>& body) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= std::uint32_t(body.at(std::size_t(i))) << (8 * i);
    const json head = json::parse(body.begin() + 4, body.begin() + 4 + n);
    json value = head.at("value");
    auto at = body.begin() + 4 + n;
    for (const auto& part : head.at("bytes")) {
      const auto size = part.at(1).get<std::size_t>();
      value[part.at(0).get<std::string>()] = json::binary(std::vector<std::uint8_t>(at, at + long(size)));
      at += long(size);
    }
    return value;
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
  // An error answer that must be exactly {kind, message} in that order (the SoundSwitch commands').
  json kind_and_message(const std::string& command, json args) {
    auto r = call(command, std::move(args));
    EXPECT_EQ(r.status, 422) << command << ": " << r.text;
    const auto ordered = nlohmann::ordered_json::parse(r.text);
    std::vector<std::string> keys;
    for (const auto& item : ordered.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "message"})) << r.text;
    return r.body;
  }

  // A page of the window that listens to the events named.
  void listen(const std::string& label,
              std::initializer_list<const char*> events = {"lumiko://stage-visible", "lumiko://appearance"}) {
    for (const char* event : events) {
      lumiko::platform::Request r;
      r.method = "POST";
      r.path = "/__ipc/invoke";
      r.headers = {{"lumiko-command", "plugin:event|listen"}, {"lumiko-page", "page-" + label}};
      const std::string text = json{{"event", event}}.dump();
      r.body.assign(text.begin(), text.end());
      app->ipc().handle(r, peer(label), [](lumiko::platform::Response) {});
      platform->loop_.drain();
    }
  }
  static lumiko::platform::Peer peer(const std::string& label) { return {label, "webview:" + label, true}; }
  // Decodes the event frames of a poll answer into (event, payload) pairs.
  static std::vector<std::pair<std::string, json>> events_of(const lumiko::platform::Response& r) {
    std::vector<std::pair<std::string, json>> out;
    std::size_t at = 0;
    const auto& b = r.body;
    while (at + 5 <= b.size()) {
      std::uint32_t len = 0;
      for (int i = 0; i < 4; ++i) len |= std::uint32_t(b[at + 1 + i]) << (8 * i);
      if (b[at] == 1) {
        auto e = json::parse(b.begin() + long(at + 5), b.begin() + long(at + 5 + len));
        out.emplace_back(e["event"].get<std::string>(), e["payload"]);
      }
      at += 5 + len;
    }
    return out;
  }
  // The events the window's page received since the last call.
  std::vector<std::pair<std::string, json>> received(const std::string& label) {
    lumiko::platform::Request r;
    r.method = "GET";
    r.path = "/__ipc/poll";
    r.headers = {{"lumiko-page", "page-" + label}};
    std::optional<lumiko::platform::Response> out;
    app->ipc().handle(r, peer(label), [&](lumiko::platform::Response resp) { out = std::move(resp); });
    platform->loop_.drain();
    if (!out) {
      // Nothing queued: the poll waits; end it with a harmless event nobody else reads.
      app->ipc().emit_to(label, "lumiko://stage-visible", "end");
      platform->loop_.drain();
    }
    auto events = out ? events_of(*out) : std::vector<std::pair<std::string, json>>{};
    if (!events.empty() && events.back().second == "end") events.pop_back();
    return events;
  }

  std::filesystem::path dir;
  FakePlatform* platform = nullptr;
  std::unique_ptr<lumiko::platform::App> app;
  bool require_answer = false;
};
