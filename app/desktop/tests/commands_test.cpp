#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "command_harness.hpp"
#include "fake_platform.hpp"
#include "hang_bound.hpp"
#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "lumiko/core/recordings.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
using lumiko::AppState;

namespace {

class RecorderStub : public lumiko::core::FrameRecorder {
 public:
  void record_frame(std::uint16_t, std::span<const std::uint8_t>) override {}
};

class CommandsTest : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-commands");
    state = manage_app_state();
    ASSERT_TRUE(state);
  }

  Reply call(const std::string& command, json args, const std::string& window = "main") {
    bool taken = false;
    auto out = start(command, std::move(args), &taken, window);
    if (!taken) return {};
    return finish(out);
  }
  std::string file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // get_status as it answers while another thread holds what `hold` takes (it answers a guard); `waited` when the
  // read ended only because the holder gave up at the hang bound (never reached when the read does not wait).
  template <class Hold>
  json status_while(bool& waited, Hold hold) {
    std::mutex m;
    std::condition_variable changed;
    bool held = false, read = false;
    std::thread holder([&] {
      auto guard = hold();
      std::unique_lock lock(m);
      held = true;
      changed.notify_all();
      waited = !changed.wait_for(lock, lumiko::core::testing::hang_bound, [&] { return read; });
    });
    {
      std::unique_lock lock(m);
      changed.wait(lock, [&] { return held; });
    }
    json status = ok("get_status");
    {
      std::lock_guard lock(m);
      read = true;
    }
    changed.notify_all();
    holder.join();
    return status;
  }

  std::shared_ptr<AppState> state;
};

TEST_F(CommandsTest, NamesAreMatchedExactly) {
  for (auto name : {"get_statuses", "GET_STATUS", "get_status ", ""})
    EXPECT_FALSE(call(name, json::object()).taken) << name;
  EXPECT_TRUE(call("get_status", json::object()).taken);
}

TEST_F(CommandsTest, TheStatusKeepsItsMemberOrder) {
  std::vector<std::string> expected, sent;
  const auto record = lumiko::core::to_json(lumiko::core::Status{});
  const auto reply = nlohmann::ordered_json::parse(call("get_status", json::object()).text);
  for (const auto& item : record.items()) expected.push_back(item.key());
  for (const auto& item : reply.items()) sent.push_back(item.key());
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(expected.front(), "node");
}

TEST_F(CommandsTest, ArgumentErrorsChangeNothing) {
  auto body = error("set_record_music", json::object());
  EXPECT_EQ(body, "invalid args `on` for command `set_record_music`: command set_record_music missing required key on");
  EXPECT_FALSE(fs::exists(dir / "preferences.json"));
}

TEST_F(CommandsTest, AStateThatIsNotRegisteredIsAnError) {
  auto owned = std::make_unique<FakePlatform>();
  auto* p = owned.get();
  lumiko::platform::AppSettings settings;
  settings.assets = &empty_assets();
  lumiko::platform::App bare(std::move(owned), std::move(settings));
  lumiko::platform::InvokeCall c;
  c.command = "get_status";
  std::optional<lumiko::platform::Response> out;
  c.reply = lumiko::platform::Responder(&p->loop_, [&](lumiko::platform::Response r) { out = std::move(r); });
  ASSERT_TRUE(lumiko::invoke_handler(bare, c));
  p->loop_.drain();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 422);
  EXPECT_NE(std::string(out->body.begin(), out->body.end()).find("`state`"), std::string::npos);
}

TEST_F(CommandsTest, PreferenceSwitchesAnswerTheStatusAndWriteTheFile) {
  auto status = ok("set_record_music", {{"on", true}});
  EXPECT_EQ(status["recordMusic"], true);
  status = ok("set_keep_in_menu_bar", {{"keep", false}});
  EXPECT_EQ(status["keepInMenuBar"], false);
  EXPECT_EQ(status["recordMusic"], true);
  const auto text = file(dir / "preferences.json");
  EXPECT_NE(text.find("\"recordMusic\": true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"keepInMenuBar\": false"), std::string::npos) << text;
}

TEST_F(CommandsTest, AFailedSaveKeepsThePreferenceInForce) {
  fs::create_directories(dir / "preferences.json");  // can't be replaced by a file
  auto body = error("set_record_music", {{"on", true}});
  EXPECT_TRUE(body.is_string());
  EXPECT_EQ(ok("get_status", json::object())["recordMusic"], false);
}

TEST_F(CommandsTest, GuideChangesWriteOnlyWhenSomethingChanged) {
  EXPECT_EQ(ok("set_guide", {{"action", "dismiss"}, {"item", nullptr}})["guide"], nullptr);
  EXPECT_FALSE(fs::exists(dir / "preferences.json"));  // nothing changed: no file
  auto status = ok("set_guide", {{"action", "open"}});
  EXPECT_EQ(status["guide"], (json{{"dismissed", false}, {"done", json::array()}}));
  status = ok("set_guide", {{"action", "done"}, {"item", "lights"}});
  EXPECT_EQ(status["guide"]["done"], json::array({"lights"}));
  EXPECT_EQ(error("set_guide", {{"action", "finish"}, {"item", "move"}}), "unknown guide change finish Some(\"move\")");
}

TEST_F(CommandsTest, MiniPinnedIsKeptInMemoryOnly) {
  EXPECT_EQ(ok("set_mini_pinned", {{"pinned", true}})["miniPinned"], true);
  EXPECT_TRUE(state->mini_pinned.load());
  EXPECT_FALSE(fs::exists(dir / "preferences.json"));
}

TEST_F(CommandsTest, SubscribeDmxKeepsOneChannelPerWindow) {
  app->invoke_handler = &lumiko::invoke_handler;
  auto from_window = [&](const std::string& command, const json& args, const std::string& page,
                         const std::string& window) {
    lumiko::platform::Request r;
    r.method = "POST";
    r.path = "/__ipc/invoke";
    r.headers = {{"lumiko-command", command}, {"lumiko-page", page}};
    const std::string body = args.dump();
    r.body.assign(body.begin(), body.end());
    int status = 0;
    app->ipc().handle(r, {window, "webview:" + window, true},
                      [&](lumiko::platform::Response resp) { status = resp.status; });
    platform->loop_.drain();
    return status;
  };
  auto subscribe = [&](const std::string& page, const std::string& window, int channel) {
    return from_window("subscribe_dmx", {{"onFrames", "__CHANNEL__:" + std::to_string(channel)}}, page, window);
  };
  EXPECT_EQ(subscribe("a", "main", 1), 200);
  auto first = state->live_feed->subscribers.at("main@webview:main");
  EXPECT_EQ(subscribe("b", "main", 2), 200);
  EXPECT_EQ(subscribe("c", "mini", 3), 200);
  EXPECT_EQ(state->live_feed->subscribers.size(), 2u);
  EXPECT_NE(state->live_feed->subscribers.at("main@webview:main"), first);  // the newer channel replaced the older

  auto bad = call("subscribe_dmx", {{"onFrames", 5}});
  EXPECT_EQ(bad.body, "invalid args `onFrames` for command `subscribe_dmx`: expected a channel, found number");

  // Asking for every frame concerns the calling window's subscription only, and only a window that shows its
  // stage gets every frame.
  lumiko::platform::WindowRecord main_window;
  main_window.label = "main";
  lumiko::platform::WindowRecord hidden_mini;
  hidden_mini.label = "mini";
  hidden_mini.visible = false;
  ASSERT_TRUE(platform->create_window(main_window));
  ASSERT_TRUE(platform->create_window(hidden_mini));
  EXPECT_EQ(from_window("set_dmx_every_frame", {{"on", true}}, "c", "mini"), 200);
  EXPECT_TRUE(state->live_feed->everyFrame.empty());
  EXPECT_EQ(from_window("set_dmx_every_frame", {{"on", true}}, "b", "main"), 200);
  EXPECT_EQ(state->live_feed->everyFrame, (std::set<std::string>{"main@webview:main"}));
  EXPECT_EQ(from_window("set_dmx_every_frame", {{"on", false}}, "b", "main"), 200);
  EXPECT_TRUE(state->live_feed->everyFrame.empty());
  EXPECT_EQ(call("set_dmx_every_frame", {{"on", "yes"}}).body,
            "invalid args `on` for command `set_dmx_every_frame`: invalid type: string \"yes\", expected a boolean");
}

// A browser page on the loopback host that speaks as the main window, and the main window's own web view whose page
// subscribes later: each keeps its channel and gets the pump's batches (the later subscription used to take the
// frames away from the earlier page, whose poll then waited for ever).
TEST_F(CommandsTest, SubscribeDmxOfTheSameWindowFromAnotherHostKeepsBothChannels) {
  app->invoke_handler = &lumiko::invoke_handler;
  struct Page {
    std::string id;
    lumiko::platform::Peer peer;
  };
  const std::vector<Page> pages = {{"browser", {"main", "loopback", true}}, {"view", {"main", "webview:main", true}}};
  auto send = [&](lumiko::platform::Request r, const Page& page) {
    r.headers["lumiko-page"] = page.id;
    std::optional<lumiko::platform::Response> out;
    app->ipc().handle(r, page.peer, [&](lumiko::platform::Response resp) { out = std::move(resp); });
    platform->loop_.drain();
    return out;
  };
  for (const Page& page : pages) {
    lumiko::platform::Request r;
    r.method = "POST";
    r.path = "/__ipc/invoke";
    r.headers = {{"lumiko-command", "subscribe_dmx"}};
    const std::string body = json{{"onFrames", "__CHANNEL__:1"}}.dump();
    r.body.assign(body.begin(), body.end());
    const auto answer = send(r, page);
    ASSERT_TRUE(answer) << page.id;
    EXPECT_EQ(answer->status, 200) << page.id;
  }
  EXPECT_EQ(state->live_feed->subscribers.size(), 2u);

  lumiko::core::store_feed_frame(*state->live_feed, lumiko::core::FrameSource::live, 3,
                                 std::vector<std::uint8_t>{50, 20, 34});
  lumiko::core::Pump pump(*state->live_feed, lumiko::core::steady_clock(), {});
  ASSERT_TRUE(pump.tick());
  // channel frame 2, its length, channel 1, message 0, then the record: port 3, 3 bytes, the data
  const std::vector<std::uint8_t> expected = {2, 15, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 0, 50, 20, 34};
  for (const Page& page : pages) {
    lumiko::platform::Request poll;
    poll.method = "GET";
    poll.path = "/__ipc/poll";
    const auto got = send(poll, page);
    ASSERT_TRUE(got) << page.id << " heard nothing";
    EXPECT_EQ(got->status, 200) << page.id;
    EXPECT_EQ(got->body, expected) << page.id;
  }
}

// A flood of every universe a controller can send, to a page that does not collect its batches: the page is owed
// one message holding the latest data of every universe, never a queue of them (which grew until the page was
// dropped), and its next poll after collecting starts the next message.
TEST_F(CommandsTest, APageThatDoesNotCollectIsOwedOneBatchOfTheLatestFrames) {
  app->invoke_handler = &lumiko::invoke_handler;
  const lumiko::platform::Peer peer{"main", "webview:main", true};
  auto send = [&](lumiko::platform::Request r) {
    r.headers["lumiko-page"] = "flooded";
    std::optional<lumiko::platform::Response> out;
    app->ipc().handle(r, peer, [&](lumiko::platform::Response resp) { out = std::move(resp); });
    platform->loop_.drain();
    return out;
  };
  lumiko::platform::Request subscribe;
  subscribe.method = "POST";
  subscribe.path = "/__ipc/invoke";
  subscribe.headers = {{"lumiko-command", "subscribe_dmx"}};
  const std::string body = json{{"onFrames", "__CHANNEL__:4"}}.dump();
  subscribe.body.assign(body.begin(), body.end());
  ASSERT_EQ(send(subscribe)->status, 200);
  lumiko::platform::Request poll;
  poll.method = "GET";
  poll.path = "/__ipc/poll";
  // The poll's frames: kind, then the channel message's index and its batch.
  auto messages = [&]() {
    const auto got = send(poll);
    EXPECT_TRUE(got);
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> out;
    if (!got) return out;
    EXPECT_EQ(got->status, 200);
    std::vector<std::uint8_t> bytes = got->body;
    for (const auto& part : got->tail) bytes.insert(bytes.end(), part.begin(), part.end());
    const auto u32 = [&](std::size_t at) {
      return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
             std::uint32_t(bytes[at + 3]) << 24;
    };
    for (std::size_t at = 0; at + 5 <= bytes.size();) {
      const std::size_t length = u32(at + 1);
      EXPECT_EQ(bytes[at], 2);
      out.emplace_back(u32(at + 9),
                       std::vector<std::uint8_t>(bytes.begin() + long(at + 13), bytes.begin() + long(at + 5 + length)));
      at += 5 + length;
    }
    return out;
  };

  lumiko::core::Pump pump(*state->live_feed, lumiko::core::steady_clock(), {});
  constexpr std::uint16_t kUniverses = 4096;
  // 40 rounds of every universe: 84 MB of batches, past what the page's queue may hold.
  for (std::uint8_t round = 0; round < 40; ++round) {
    for (std::uint16_t pa = 0; pa < kUniverses; ++pa) {
      std::vector<std::uint8_t> data(512, round);
      data[0] = static_cast<std::uint8_t>(pa);
      lumiko::core::store_feed_frame(*state->live_feed, lumiko::core::FrameSource::live, pa, data);
    }
    ASSERT_TRUE(pump.tick());
  }
  ASSERT_EQ(state->live_feed->subscribers.size(), 1u) << "the page was dropped";
  auto got = messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 0u);
  const auto records = lumiko::core::parse_frame_batch(got[0].second);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), kUniverses);
  for (std::uint16_t pa = 0; pa < kUniverses; ++pa) {
    ASSERT_EQ((*records)[pa].portAddress, pa);
    EXPECT_EQ((*records)[pa].data[0], static_cast<std::uint8_t>(pa));
    EXPECT_EQ((*records)[pa].data[1], 39) << "the latest frame of universe " << pa;
  }

  // Collected: the next batch is a message of its own.
  lumiko::core::store_feed_frame(*state->live_feed, lumiko::core::FrameSource::live, 7, std::vector<std::uint8_t>{1});
  ASSERT_TRUE(pump.tick());
  got = messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 1u);
  EXPECT_EQ(got[0].second, (std::vector<std::uint8_t>{7, 0, 1, 0, 1}));
}

// A window's calls of one blocking command are bounded, shared calls included; another window has its own bound.
TEST_F(CommandsTest, BlockingCallsAreBoundedPerWindowAndIdenticalReadsShareOneAnswer) {
  const json id = {{"id", "my-venue"}};
  std::vector<Pending> main_calls;
  std::vector<Pending> mini_calls;
  {
    // The store held here keeps the first count running until every call is made.
    auto held = state->shows_store.lock();
    for (int i = 0; i < 12; ++i) main_calls.push_back(start("count_show_recordings", id));
    for (int i = 0; i < 2; ++i) mini_calls.push_back(start("count_show_recordings", id, nullptr, "mini"));
    // The calls past the bound are refused at once, while the first still runs.
    for (std::size_t i = lumiko::kBlockingCallsPerWindow; i < main_calls.size(); ++i) {
      const auto refused = finish(main_calls[i]);
      EXPECT_EQ(refused.status, 422);
      EXPECT_EQ(refused.body, "Too many requests are waiting. Try again in a few minutes.");
    }
  }
  for (std::size_t i = 0; i < lumiko::kBlockingCallsPerWindow; ++i) {
    const auto counted = finish(main_calls[i]);
    EXPECT_EQ(counted.status, 200) << counted.text;
    EXPECT_EQ(counted.body, 0) << i;
  }
  for (const auto& call : mini_calls) EXPECT_EQ(finish(call).body, 0);
  // Answered calls give their places back.
  for (std::size_t i = 0; i < 2 * lumiko::kBlockingCallsPerWindow; ++i) EXPECT_EQ(ok("count_show_recordings", id), 0);
}

// A read that blocks until the test lets it go: it answers the value as it stood when it began.
struct HeldRead {
  std::mutex mutex;
  std::condition_variable changed;
  int value = 0;
  int begun = 0;
  bool open = false;
};
HeldRead held_read;

void let_reads_go() {
  {
    std::lock_guard lock(held_read.mutex);
    held_read.open = true;
  }
  held_read.changed.notify_all();
}

// Holds the reads until it ends, then lets them go.
struct HeldReads {
  explicit HeldReads(int value) {
    std::lock_guard lock(held_read.mutex);
    held_read.begun = 0;
    held_read.open = false;
    held_read.value = value;
  }
  ~HeldReads() { let_reads_go(); }
};

lumiko::CommandResult held_read_body(lumiko::Cmd&) {
  std::unique_lock lock(held_read.mutex);
  const int read = held_read.value;
  ++held_read.begun;
  held_read.changed.notify_all();
  held_read.changed.wait(lock, [] { return held_read.open; });
  return json(read);
}

constexpr lumiko::CommandSpec kHeldRead{"held_read", lumiko::Run::Blocking, &held_read_body, lumiko::Lane::none,
                                        lumiko::kCallBodyLimit, lumiko::shared_by("id")};

// An identical read made once a read has begun runs anew: the running one may have read before a change.
TEST_F(CommandsTest, AnIdenticalReadMadeOnceOneHasBegunSeesTheNewState) {
  const HeldReads held(0);
  const json args = {{"id", "x"}};
  auto first = start(kHeldRead, args);
  {
    std::unique_lock lock(held_read.mutex);
    ASSERT_TRUE(
        held_read.changed.wait_for(lock, lumiko::core::testing::hang_bound, [] { return held_read.begun == 1; }));
    held_read.value = 2;  // changed after the first read began
  }
  auto second = start(kHeldRead, args);
  let_reads_go();
  EXPECT_EQ(finish(first).body, 0);
  EXPECT_EQ(finish(second).body, 2);
}

// Identical reads made while one waits for a thread share its run and its answer; they are the same read by the
// arguments the command reads, so a member it doesn't read makes no read of its own.
TEST_F(CommandsTest, IdenticalReadsWaitingForAThreadShareOneRun) {
  const HeldReads held(5);
  // Distinct reads take every thread the file work may have.
  std::vector<Pending> busy;
  for (std::size_t i = 0; i < lumiko::kFileWorkThreads; ++i) busy.push_back(start(kHeldRead, {{"id", i}}));
  {
    std::unique_lock lock(held_read.mutex);
    ASSERT_TRUE(held_read.changed.wait_for(lock, lumiko::core::testing::hang_bound,
                                           [] { return held_read.begun == int(lumiko::kFileWorkThreads); }));
  }
  const json args = {{"id", "waiting"}};
  auto first = start(kHeldRead, args, "mini");
  auto second = start(kHeldRead, args, "mini");
  auto junk = start(kHeldRead, {{"junk", 1}, {"id", "waiting"}}, "mini");
  let_reads_go();
  for (const auto& call : busy) EXPECT_EQ(finish(call).body, 5);
  EXPECT_EQ(finish(first).body, 5);
  EXPECT_EQ(finish(second).body, 5);
  EXPECT_EQ(finish(junk).body, 5);
  std::lock_guard lock(held_read.mutex);
  EXPECT_EQ(held_read.begun, int(lumiko::kFileWorkThreads) + 1);
}

TEST_F(CommandsTest, ShowsAreCreatedSwitchedRenamedAndDeleted) {
  auto status = ok("create_show", {{"name", "  Garden party  "}, {"stage", nullptr}});
  EXPECT_EQ(status["activeShow"], "garden-party");
  const auto rev = status["showsRev"].get<std::uint64_t>();
  EXPECT_EQ(ok("load_show", {{"id", "garden-party"}}), nullptr);

  EXPECT_EQ(ok("save_show", {{"id", "garden-party"}, {"show", {{"version", 15}, {"fixtures", json::array()}}}}),
            nullptr);
  EXPECT_EQ(ok("load_show", {{"id", "garden-party"}})["version"], 15);

  status = ok("switch_show", {{"id", "my-venue"}});
  EXPECT_EQ(status["activeShow"], "my-venue");
  EXPECT_GT(status["showsRev"].get<std::uint64_t>(), rev);

  status = ok("rename_show", {{"id", "garden-party"}, {"name", "Garden"}});
  EXPECT_EQ(status["shows"][1], (json{{"id", "garden-party"}, {"name", "Garden"}}));

  EXPECT_EQ(error("switch_show", {{"id", "nope"}}), "There is no show \u201cnope\u201d.");
  EXPECT_EQ(ok("count_show_recordings", {{"id", "garden-party"}}), 0);

  status = ok("delete_show", {{"id", "my-venue"}, {"deleteRecordings", true}});
  EXPECT_EQ(status["activeShow"], "garden-party");
  EXPECT_EQ(status["shows"].size(), 1u);
  EXPECT_EQ(error("delete_show", {{"id", "garden-party"}, {"deleteRecordings", false}}),
            "This is the only show; make another before deleting it.");
}

// The status record never waits for the shows store: read while another thread holds the store, it answers, and
// it shows each change of the index (and the active show's recordings folder) once the change is made.
TEST_F(CommandsTest, TheStatusIsReadWithoutWaitingForTheShowsStore) {
  const auto status_while_held = [&](bool& waited) {
    return status_while(waited, [&] { return state->shows_store.lock(); });
  };
  struct Step {
    std::string command;
    json args;
  };
  const Step steps[] = {
      {"get_status", json::object()},
      {"create_show", {{"name", "Garden party"}, {"stage", nullptr}}},
      {"rename_show", {{"id", "garden-party"}, {"name", "Garden"}}},
      {"duplicate_show", {{"id", "garden-party"}, {"name", "Barn"}}},
      {"switch_show", {{"id", "my-venue"}}},
      {"delete_show", {{"id", "barn"}, {"deleteRecordings", true}}},
      {"delete_show", {{"id", "my-venue"}, {"deleteRecordings", false}}},
  };
  for (const auto& step : steps) {
    ok(step.command, step.args);
    bool waited = false;
    const json status = status_while_held(waited);
    ASSERT_FALSE(waited) << "the status record waited for the shows store after " << step.command;
    auto shows = state->shows_store.lock();
    json listed = json::array();
    for (const auto& show : shows->index.shows) listed.push_back({{"id", show.id}, {"name", show.name}});
    EXPECT_EQ(status["shows"], listed) << step.command << " " << step.args;
    EXPECT_EQ(status["activeShow"], shows->index.active) << step.command << " " << step.args;
    EXPECT_EQ(status["showsRev"], shows->revision) << step.command << " " << step.args;
    EXPECT_EQ(status["recordingsDir"], lumiko::core::path_text(lumiko::core::active_show_recordings_dir(*shows)))
        << step.command << " " << step.args;
  }
  // A change made straight in the store is seen too.
  state->shows_store.lock()->recordings_root = dir / "elsewhere";
  bool waited = false;
  EXPECT_EQ(status_while_held(waited)["recordingsDir"], lumiko::core::path_text(dir / "elsewhere" / "garden-party"));
  EXPECT_FALSE(waited);
}

// The status record never waits for the node's state or the frame store either: the Art-Net threads take both for
// every datagram they receive, so a record that waited for them could wait as long as a flood lasts. Read while the
// state is held, the record shows the node as it was last read.
TEST_F(CommandsTest, TheStatusIsReadWithoutWaitingForTheNodeOrTheFrameStore) {
  namespace core = lumiko::core;
  struct NoSocket final : core::UdpSocket {
    std::expected<core::Received, core::ReceiveError> receive(std::span<std::uint8_t>) override {
      return std::unexpected(core::ReceiveError{core::ReceiveError::Kind::timeout, 11});
    }
    bool send_to(std::span<const std::uint8_t>, const core::SocketAddr&) override { return true; }
  };
  {
    core::ArtNetNode node;
    node.sockets = {"127.0.0.1:6454"};
    node.sharedState =
        std::make_shared<core::NodeShared>(core::default_node_config(), core::frame_callback_for(state->live_feed),
                                           core::steady_clock(), [] { return std::vector<core::Adapter>{}; });
    std::lock_guard lock(state->node_handle.mutex);
    state->node_handle.node = std::move(node);
  }
  core::NodeShared& shared = *state->node_handle.node->sharedState;
  NoSocket socket;
  core::handle_datagram(shared, socket, core::artnet::build_dmx(1, 3, std::vector<std::uint8_t>{1, 2, 3}),
                        {core::Ipv4::of(127, 0, 0, 1), 6454});
  const json before = ok("get_status");
  ASSERT_EQ(before["node"]["universes"].size(), 1u) << before["node"].dump();

  bool waited = false;
  json status = status_while(waited, [&] { return std::lock_guard(shared.stateMutex); });
  EXPECT_FALSE(waited) << "the status record waited for the node's state";
  ASSERT_EQ(status["node"]["universes"].size(), 1u) << status["node"].dump();
  EXPECT_EQ(status["node"]["universes"][0]["portAddress"], 3);
  EXPECT_EQ(status["node"]["universes"][0]["frames"], 1);
  waited = false;
  status = status_while(waited, [&] { return std::lock_guard(state->live_feed->framesMutex); });
  EXPECT_FALSE(waited) << "the status record waited for the frame store";
  EXPECT_EQ(status["source"], "live");
}

// A damaged show.json is set aside once and only while no save of the show runs: the test holds the show as a
// save does while loads that have read the damaged file come to set it aside.
TEST_F(CommandsTest, ADamagedShowIsSetAsideOnceAndNeverOverASave) {
  const fs::path folder = dir / "shows" / "my-venue";
  fs::create_directories(folder);
  const auto loads_wait = [&](std::size_t n) {
    lumiko::core::testing::eventually([&] { return state->show_writes.waiting("my-venue") >= n; },
                                      std::chrono::milliseconds(1));
    return state->show_writes.waiting("my-venue") == n;
  };
  const auto set_aside = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with("show.broken-")) names.push_back(entry.path().string());
    return names;
  };
  const json id = {{"id", "my-venue"}};

  // Two windows load at once: one sets the file aside, the other finds it gone; both get an empty show.
  std::ofstream(folder / "show.json") << "{damaged";
  Pending main_load, mini_load;
  {
    const auto saving = state->show_writes.hold("my-venue");
    main_load = start("load_show", id);
    mini_load = start("load_show", id, nullptr, "mini");
    ASSERT_TRUE(loads_wait(2));
  }
  for (const auto& load : {main_load, mini_load}) {
    const auto answer = finish(load);
    EXPECT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body, nullptr);
  }
  ASSERT_EQ(set_aside().size(), 1u);
  EXPECT_EQ(file(set_aside()[0]), "{damaged");
  EXPECT_FALSE(fs::exists(folder / "show.json"));

  // A save between a load's read and its setting aside: the saved show stays and is the answer.
  fs::remove(set_aside()[0]);
  std::ofstream(folder / "show.json") << "{damaged";
  Pending load;
  {
    const auto saving = state->show_writes.hold("my-venue");
    load = start("load_show", id);
    ASSERT_TRUE(loads_wait(1));
    std::ofstream(folder / "show.json") << R"({"version": 15})";
  }
  EXPECT_EQ(finish(load).body, (json{{"version", 15}}));
  EXPECT_EQ(file(folder / "show.json"), R"({"version": 15})");
  EXPECT_TRUE(set_aside().empty());
}

// A new show is listed only once its first stage is on disk: one that can't be written leaves no show behind, in
// the answer, the status or the shows folder.
TEST_F(CommandsTest, AShowWhoseStageCanNotBeWrittenIsNeverListed) {
  state->shows_store.lock()->show_file_max_bytes = 64;
  const json stage = {{"version", 15}, {"name", std::string(100, 'x')}};
  EXPECT_EQ(error("create_show", {{"name", "Garden party"}, {"stage", stage}}),
            "This show is larger than 64 bytes and can't be saved. The last saved version is kept.");
  const json status = ok("get_status");
  EXPECT_EQ(status["shows"], (json::array({{{"id", "my-venue"}, {"name", "My venue"}}})));
  EXPECT_EQ(status["activeShow"], "my-venue");
  EXPECT_FALSE(fs::exists(dir / "shows" / "garden-party"));
  // The name is free for the next try.
  EXPECT_EQ(ok("create_show", {{"name", "Garden party"}, {"stage", {{"version", 15}}}})["activeShow"], "garden-party");
}

// Shows made at once from three windows stop at the store's bound exactly, however their reservations and listings
// interleave (each stage is written between the two, without the store, while other calls reserve), and every call
// answers: a show that is listed, or the sentence, with nothing left behind.
TEST_F(CommandsTest, ShowsMadeAtOnceStopAtTheBound) {
  state->shows_store.lock()->max_shows = 8;
  for (const char* name : {"Bar", "Club", "Hall"}) ok("create_show", {{"name", name}});  // four listed
  const json stage = {{"version", 15}, {"pad", std::string(256 * 1024, 'x')}};
  std::vector<Pending> calls;
  for (int i = 0; i < 24; ++i) {
    const char* window = std::array{"main", "mini", "settings"}[std::size_t(i % 3)];
    calls.push_back(start("create_show", {{"name", "Venue " + std::to_string(i)}, {"stage", stage}}, nullptr, window));
  }
  std::vector<std::string> made;
  for (const auto& call : calls) {
    const Reply answer = finish(call);
    if (answer.status == 200) {
      made.push_back(answer.body["activeShow"].get<std::string>());
    } else {
      EXPECT_EQ(answer.body, "lumiko keeps up to 8 shows; delete one before making another.") << answer.text;
    }
  }
  EXPECT_EQ(made.size(), 4u);
  const json shows = ok("get_status")["shows"];
  EXPECT_EQ(shows.size(), 8u) << shows.dump();
  for (const auto& id : made) {
    EXPECT_NE(std::find_if(shows.begin(), shows.end(), [&](const json& show) { return show["id"] == id; }),
              shows.end())
        << id << " answered but not listed";
    EXPECT_EQ(ok("load_show", {{"id", id}})["pad"].get<std::string>().size(), 256u * 1024) << id;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "shows"), fs::directory_iterator()), 9)
      << "eight show folders and index.json";
}

TEST_F(CommandsTest, NoShowChangesWhileRecording) {
  {
    std::lock_guard lock(state->live_feed->recorderMutex);
    state->live_feed->recorder = std::make_unique<RecorderStub>();
  }
  for (auto [command, args] :
       std::vector<std::pair<std::string, json>>{{"switch_show", {{"id", "my-venue"}}},
                                                 {"create_show", {{"name", "B"}}},
                                                 {"duplicate_show", {{"id", "my-venue"}, {"name", "C"}}},
                                                 {"delete_show", {{"id", "my-venue"}, {"deleteRecordings", false}}}}) {
    EXPECT_EQ(error(command, args), "Stop recording before changing shows.") << command;
  }
  EXPECT_EQ(ok("rename_show", {{"id", "my-venue"}, {"name", "Hall"}})["shows"][0]["name"], "Hall");
}

TEST_F(CommandsTest, VenuesSavedAnswersSoundSwitchErrorObjects) {
  auto missing = error("soundswitch_venues_saved", {{"path", (dir / "nothing").string()}});
  EXPECT_EQ(missing["kind"], "not-a-project");
  fs::create_directories(dir / "proj" / "SoundSwitchVenues.bin");
  EXPECT_EQ(error("soundswitch_venues_saved", {{"path", (dir / "proj").string()}})["kind"], "not-a-file");
  fs::remove(dir / "proj" / "SoundSwitchVenues.bin");
  std::ofstream(dir / "proj" / "SoundSwitchVenues.bin") << "x";
  auto ms = ok("soundswitch_venues_saved", {{"path", (dir / "proj").string()}});
  EXPECT_GT(ms.get<std::uint64_t>(), 1'600'000'000'000u);
}

}  // namespace

namespace {

TEST_F(CommandsTest, ReadingAProjectAnswersItsVenueBytesAsTheyAre) {
  for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab\0\xFF", 4)}) {
    fs::remove_all(dir / "proj");
    fs::create_directories(dir / "proj");
    std::ofstream(dir / "proj" / "SoundSwitchVenues.bin", std::ios::binary) << bytes;
    auto r = call("soundswitch_read", {{"path", (dir / "proj").string()}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["venues"], json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    EXPECT_EQ(r.body["venuesSize"], bytes.size());
    EXPECT_EQ(r.body["id"], nullptr);
    EXPECT_EQ(r.body["version"], nullptr);
    EXPECT_EQ(r.body["path"], fs::canonical(dir / "proj").string());
    // The poll answers the same time as long as the file is unchanged.
    EXPECT_EQ(ok("soundswitch_venues_saved", {{"path", (dir / "proj").string()}}), r.body["venuesSavedMs"]);
  }
  auto missing = call("soundswitch_read", {{"path", (dir / "none").string()}});
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body["kind"], "not-a-project");
}

// A page's project answers that have not gone out (their readers read nothing) never hold another page's read: a
// page holds at most two of the three places of large answers, its next read waits for one of its own, and another
// page's read is answered meanwhile. Here an answer has gone out once the test lets go of it.
TEST_F(CommandsTest, OnePagesUnreadProjectsNeverHoldAnotherPagesRead) {
  fs::create_directories(dir / "proj");
  std::ofstream(dir / "proj" / "SoundSwitchVenues.bin", std::ios::binary) << "venues";
  const json args = {{"path", (dir / "proj").string()}};
  const json venues = json::binary(std::vector<std::uint8_t>{'v', 'e', 'n', 'u', 'e', 's'});
  // The answer, handed to the connection's writer (what the read keeps until then let go) and not yet gone out.
  const auto handed_over = [&](const Pending& read) {
    const Reply answer = finish(read);
    if (*read) (*read)->keep.reset();
    return answer;
  };
  std::vector<Pending> unread;
  for (int i = 0; i < 3; ++i) unread.push_back(start("soundswitch_read", args, nullptr, "mini"));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(handed_over(unread[std::size_t(i)]).status, 200);

  const Reply other = handed_over(start("soundswitch_read", args, nullptr, "main"));
  ASSERT_EQ(other.status, 200) << "another page's read waited for the unread answers";
  EXPECT_EQ(other.body["venues"], venues);
  EXPECT_FALSE(*unread[2]) << "a page's third read went on while two of its answers had not gone out";

  unread[0]->reset();
  const Reply third = handed_over(unread[2]);
  ASSERT_EQ(third.status, 200) << third.text;
  EXPECT_EQ(third.body["venues"], venues);
}

// An answer whose reader has stopped gives way (its writer then cuts its reader) to a read of another page that waits
// for its place, as many answers as those reads need and no more, and never to its own page's reads: pages whose
// readers stop reading, however many, hold another page's read only until their writers ask. Here the test is the
// writer of every answer: it holds the answers handed to it (their readers read nothing), asks each whether to give
// way once another page's read waits, and lets go of those that do.
TEST_F(CommandsTest, AnswersWhoseReadersStoppedGiveWayToAnotherPagesRead) {
  fs::create_directories(dir / "proj");
  std::ofstream(dir / "proj" / "SoundSwitchVenues.bin", std::ios::binary) << "venues";
  const json args = {{"path", (dir / "proj").string()}};
  struct Case {
    const char* stalled;      // a read whose reader stops, of the page of each letter, in the order asked
    long on_their_way;        // the answers of those reads that find a place
    std::size_t giving_way;   // the answers that give way to another page's read
  };
  const Case cases[] = {{"abc", 3, 1}, {"aabb", 3, 2}, {"aaa", 2, 0}};
  for (const auto& c : cases) {
    std::vector<Pending> stalled;
    for (const char* page = c.stalled; *page; ++page)
      stalled.push_back(start("soundswitch_read", args, nullptr, std::string(1, *page)));
    const auto answered = [&] { return std::ranges::count_if(stalled, [](const Pending& read) { return read->has_value(); }); };
    // Each answer handed to its writer as it comes (what the read keeps until then let go).
    lumiko::core::testing::eventually([&] {
      platform->loop_.drain();
      for (const auto& read : stalled)
        if (*read) (*read)->keep.reset();
      return answered() >= c.on_their_way;
    });
    ASSERT_EQ(answered(), c.on_their_way) << c.stalled;

    const Pending other = start("soundswitch_read", args, nullptr, "other");
    platform->loop_.drain();
    std::size_t gave_way = 0;
    for (auto& read : stalled) {
      if (!*read || !(*read)->delivery->give_way()) continue;
      ++gave_way;
      read->reset();
      read = nullptr;
    }
    ASSERT_EQ(gave_way, c.giving_way) << c.stalled;
    const Reply answer = finish(other);
    EXPECT_EQ(answer.status, 200) << c.stalled << ": " << answer.text;
    other->reset();
    // The stalled readers' connections end: every answer goes, and the reads that waited for them answer.
    for (auto& read : stalled) {
      if (!read) continue;
      finish(read);
      read->reset();
    }
  }
}

// Paths need not be UTF-8; replies must be. A SoundSwitch read error that
// names such a path, and the status with such a recordings folder, carry
// U+FFFD in their place.
TEST_F(CommandsTest, PathsThatAreNotUtf8ReachThePageAsReplacementCharacters) {
  const fs::path latin1 = dir / "caf\xE9";
  fs::create_directories(latin1 / "SoundSwitchVenues.bin");  // a folder: not a project's file
  fs::create_directory_symlink(latin1, dir / "link");
  auto r = call("soundswitch_read", {{"path", (dir / "link").string()}});
  ASSERT_EQ(r.status, 422) << r.text;
  EXPECT_EQ(r.body["kind"], "not-a-file");
  EXPECT_NE(r.body["message"].get<std::string>().find("caf\uFFFD"), std::string::npos) << r.body;

  auto shows = lumiko::core::load_shows_index(dir / "shows", latin1 / "Recordings");
  ASSERT_TRUE(shows);
  auto latin1_state = std::make_shared<AppState>(std::make_shared<lumiko::core::LiveFeed>(), std::move(*shows),
                                                 dir / "fixtures", dir / "stats.json", dir / "crash-report.json",
                                                 lumiko::core::Preferences{}, dir / "preferences.json", false);
  const auto status = lumiko::status_reply(*latin1_state);
  // The active show's folder of recordings, with the Latin-1 byte replaced.
  const std::string expected_root = (dir / "caf\uFFFD/Recordings/").string();
  EXPECT_EQ(status["recordingsDir"].get<std::string>().substr(0, expected_root.size()), expected_root) << status;
}

TEST_F(CommandsTest, ReadingARealProject) {
  const fs::path project = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples" / "c05e3be";
  if (!fs::exists(project)) GTEST_SKIP() << "SoundSwitch samples not found at " << project;
  auto r = call("soundswitch_read", {{"path", project.string()}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body["version"], (json{{"major", 2}, {"minor", 10}, {"hotfix", 2}, {"build", 0}}));
  EXPECT_TRUE(r.body["id"].is_string());
  EXPECT_EQ(r.body["venues"].get_binary().size(), r.body["venuesSize"].get<std::size_t>());
}

}  // namespace
