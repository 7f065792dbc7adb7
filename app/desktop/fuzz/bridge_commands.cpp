// libFuzzer target: random argument objects of bounded size and depth for
// every registered command, through the neutral bridge core (the same
// IpcServer the web views and the loopback host reach). No input may crash
// the program; every call must be answered with a result (200), an error
// value (422) or, for arguments that are not JSON, a refusal (400), and every
// answer must be JSON. Now and then a call's arguments are one byte past its
// command's limit, or just within it: the first must be refused (413) before
// it is read, the second read as any other. The test home holds what a careless copy or a hostile
// caller leaves in a data folder: pipes nobody writes, links to /dev/zero and
// to elsewhere, sparse files of a gigabyte, and GDTF archives whose end records
// could be read more than one way or hide a directory of 70,000 entries, also
// as paths the file dialogs answered; a call that waits on one of them is
// never answered.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../../libs/lumiko-core/tests/zip_test_support.hpp"
#include "../tests/fake_platform.hpp"
#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "soundswitch/host.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int kMaxDepth = 6;
constexpr int kMaxMembers = 48;
constexpr std::size_t kMaxText = 48;

// Argument names the commands read, so that inputs reach past the checks.
const char* const kKeys[] = {"id",     "name",     "show",     "stage",   "path", "pinned",
                             "keep",   "on",       "action",   "item",    "event", "onFrames",
                             "deleteRecordings", "version", "done", "file", "created", "fixture",
                             "venue", "looks", "autoloops", "atMs", "force"};

struct World {
  fs::path dir;
  FakePlatform* platform = nullptr;
  std::unique_ptr<lumiko::platform::App> app;
  std::vector<std::string> commands;
  int calls = 0;

  World() {
    char pattern[] = "/tmp/lumiko-fuzz-bridge-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    dir = pattern;
    auto owned = std::make_unique<FakePlatform>();
    platform = owned.get();
    lumiko::platform::AppSettings settings;
    settings.assets = &empty_assets();
    app = std::make_unique<lumiko::platform::App>(std::move(owned), std::move(settings));
    app->invoke_handler = &lumiko::invoke_handler;
    app->ipc().set_body_limit(&lumiko::call_body_limit);
    for (auto name : lumiko::command_names()) commands.emplace_back(name);
    commands.emplace_back("plugin:event|listen");
    commands.emplace_back("no_such_command");
    // SoundSwitch closed, its backups in the test home; nothing of the user's.
    auto host = std::make_shared<lumiko::SoundSwitchHost>();
    host->open_project = [] { return std::optional<fs::path>(); };
    host->music_folder = [] { return std::optional<fs::path>(); };
    host->is_running = [] { return lumiko::soundswitch::RunningState::NotRunning; };
    host->app_data_dir = [this] { return std::expected<fs::path, std::string>(dir / "data"); };
    app->manage(host);
    fresh_state();
  }

  ~World() {
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A fresh data folder now and then, so the store never grows without end.
  void fresh_state() {
    std::error_code ec;
    fs::remove_all(dir / "data", ec);
    auto shows = lumiko::core::load_shows_index(dir / "data/shows", dir / "data/Recordings");
    if (!shows) std::abort();
    auto state = std::make_shared<lumiko::AppState>(
        std::make_shared<lumiko::core::LiveFeed>(), std::move(*shows), dir / "data/fixtures", dir / "data/stats.json",
        dir / "data/crash-report.json", lumiko::core::Preferences{}, dir / "data/preferences.json", false);
    // Managed states are registered once: the store inside is replaced.
    if (auto existing = app->state<lumiko::AppState>()) {
      *existing->shows_store.lock() = std::move(*state->shows_store.lock());
      *existing->preferences.lock() = lumiko::core::Preferences{};
      existing->preferences_path = state->preferences_path;
    } else {
      app->manage(state);
    }
    plant();
  }

  // The planted names, in the home and in the data folders.
  static constexpr const char* kPlanted[] = {
      "home/pipe.json",
      "home/zero.jsonl",
      "home/huge.gdtf",
      "home/pipe.lumikorec",
      "data/fixtures/pipe.json",
      "data/fixtures/zero.json",
      "data/fixtures/huge.json",
      "data/fixtures/outside.json",
      "data/shows/my-venue/show.json",
      "data/Recordings/my-venue/Gig.lumikorec.json",
      "data/Recordings/my-venue/Zero.lumikorec.json",
      "data/Recordings/my-venue/Huge.lumikorec",
      "data/Recordings/my-venue/Huge.lumikorec.json",
      "home/ss-project",
      "home/ss-pipe",
      "home/ss-zero",
      "home/crafted-0.gdtf",
      "home/crafted-1.gdtf",
      "home/crafted-2.gdtf",
      "home/crafted-3.gdtf",
      "home/crafted-4.gdtf",
      "home/crafted-5.gdtf",
  };

  void plant() {
    std::error_code ec;
    for (const char* folder : {"home", "data/fixtures", "data/shows/my-venue", "data/Recordings/my-venue"})
      fs::create_directories(dir / folder, ec);
    const auto pipe = [&](const char* name) { (void)::mkfifo((dir / name).c_str(), 0600); };
    const auto zero = [&](const char* name) { fs::create_symlink("/dev/zero", dir / name, ec); };
    const auto huge = [&](const char* name) {
      { std::ofstream touch(dir / name); }
      fs::resize_file(dir / name, 1ull << 30, ec);  // sparse: no disk taken
    };
    pipe("home/pipe.json");
    zero("home/zero.jsonl");
    huge("home/huge.gdtf");
    pipe("home/pipe.lumikorec");
    pipe("data/fixtures/pipe.json");
    zero("data/fixtures/zero.json");
    huge("data/fixtures/huge.json");
    fs::create_symlink(dir / "home", dir / "data/fixtures/outside.json", ec);
    fs::create_symlink(dir / "home", dir / "data/fixtures/.trash", ec);
    fs::remove(dir / "data/shows/my-venue/show.json", ec);
    pipe("data/shows/my-venue/show.json");
    { std::ofstream(dir / "data/Recordings/my-venue/Gig.lumikorec") << "LUMIKO"; }
    pipe("data/Recordings/my-venue/Gig.lumikorec.json");
    { std::ofstream(dir / "data/Recordings/my-venue/Zero.lumikorec") << "LUMIKO"; }
    zero("data/Recordings/my-venue/Zero.lumikorec.json");
    huge("data/Recordings/my-venue/Huge.lumikorec");
    huge("data/Recordings/my-venue/Huge.lumikorec.json");
    // SoundSwitch projects to send to: one of 2.11 with a venues file that
    // doesn't read, and ones whose files are a pipe and an endless link.
    for (const char* folder : {"home/ss-project", "home/ss-pipe", "home/ss-zero"}) {
      fs::create_directories(dir / folder, ec);
      std::ofstream(dir / folder / ".ssproj")
          << R"({"id": "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}", "version": {"major": 2, "minor": 11, "hotfix": 0}})";
    }
    { std::ofstream(dir / "home/ss-project/SoundSwitchVenues.bin") << std::string(64, '\x01'); }
    pipe("home/ss-pipe/SoundSwitchVenues.bin");
    pipe("home/ss-project/SSAutoLoop40.ssfile");
    zero("home/ss-zero/SoundSwitchVenues.bin");
    // Crafted archives, written once.
    if (!fs::exists(dir / "home/crafted-0.gdtf")) {
      const auto crafted = lumiko::core::testing::crafted_end_records("<GDTF/>");
      for (std::size_t i = 0; i < crafted.size(); ++i)
        std::ofstream(dir / ("home/crafted-" + std::to_string(i) + ".gdtf"), std::ios::binary) << crafted[i].second;
    }
    // As if the user had picked them: the commands that take picked paths reach them.
    for (const char* window : {"main", "mini"}) {
      std::vector<std::string> chosen;
      for (const char* name : kPlanted) chosen.push_back((dir / name).string());
      app->chosen_paths().grant(window, chosen);
    }
  }
};

World& world() {
  static World w;
  return w;
}

std::string text(FuzzedDataProvider& in, const World& w) {
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
      return (w.dir / in.ConsumeRandomLengthString(kMaxText)).string();  // a path in our own folder
    case 6:
      return (w.dir / in.PickValueInArray(World::kPlanted)).string();  // a pipe, a link, a huge file
    case 1:
      return "my-venue";
    case 2:
      return "__CHANNEL__:" + std::to_string(in.ConsumeIntegralInRange(0, 1000000000));
    case 3:
      return in.PickValueInArray({"open", "dismiss", "done", "move", "lights", "record", "index.json", ".."});
    default:
      return in.ConsumeRandomLengthString(kMaxText);
  }
}

json value(FuzzedDataProvider& in, const World& w, int depth, int& budget) {
  const int kind = in.ConsumeIntegralInRange(0, depth >= kMaxDepth || budget <= 0 ? 5 : 7);
  --budget;
  switch (kind) {
    case 0:
      return nullptr;
    case 1:
      return in.ConsumeBool();
    case 2:
      return in.ConsumeIntegral<std::int64_t>();
    case 3:
      return in.ConsumeIntegral<std::uint64_t>();
    case 4:
      return in.ConsumeFloatingPoint<double>();
    case 5:
      return text(in, w);
    case 6: {
      json list = json::array();
      const int n = in.ConsumeIntegralInRange(0, 6);
      for (int i = 0; i < n && budget > 0; ++i) list.push_back(value(in, w, depth + 1, budget));
      return list;
    }
    default: {
      json object = json::object();
      const int n = in.ConsumeIntegralInRange(0, 6);
      for (int i = 0; i < n && budget > 0; ++i) {
        const std::string key = in.ConsumeBool() ? in.PickValueInArray(kKeys) : in.ConsumeRandomLengthString(16);
        object[key] = value(in, w, depth + 1, budget);
      }
      return object;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  if (++w.calls % 500 == 0) w.fresh_state();
  FuzzedDataProvider in(data, size);

  lumiko::platform::Request request;
  request.method = "POST";
  request.path = "/__ipc/invoke";
  const std::string command = w.commands[in.ConsumeIntegralInRange<std::size_t>(0, w.commands.size() - 1)];
  const std::string window = in.ConsumeBool() ? "main" : "mini";
  // A page belongs to one window: its id says which.
  request.headers = {{"lumiko-command", command},
                     {"lumiko-page", window + "-" + std::to_string(in.ConsumeIntegralInRange(0, 3))},
                     {"content-type", "application/json"}};
  std::string body;
  const std::size_t limit = w.app->ipc().body_limit(command);
  const int shape = in.ConsumeIntegralInRange(0, 499);
  bool past_limit = false;
  // Arguments one byte past the limit, or of the limit's size where that is
  // small enough to read often: {"pad": "xx…"}.
  if (shape == 0 || (shape == 1 && limit <= lumiko::kCallBodyLimit)) {
    past_limit = shape == 0;
    const std::size_t size = limit + (past_limit ? 1 : 0);
    body = R"({"pad":")" + std::string(size - 10, 'x') + R"("})";
  } else if (in.ConsumeIntegralInRange(0, 9) == 0) {
    body = in.ConsumeRandomLengthString(4096);  // any text: the strict reader and its nesting limit
  } else {
    json args = json::object();
    int budget = kMaxMembers;
    const int n = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < n && budget > 0; ++i) {
      args[in.PickValueInArray(kKeys)] = value(in, w, 1, budget);
    }
    // Random texts need not be UTF-8; as JSON they go as U+FFFD (the bytes
    // themselves reach the reader through the branch above).
    body = args.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  request.body.assign(body.begin(), body.end());

  std::optional<lumiko::platform::Response> answer;
  lumiko::platform::Peer peer{window, "fuzz", true};
  w.app->ipc().handle(request, peer, [&](lumiko::platform::Response r) { answer = std::move(r); });
  for (int i = 0; i < 20000 && !answer; ++i) {
    w.platform->loop_.drain();
    if (!answer) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto fault = [&](const char* what) {
    std::fprintf(stderr, "%s: %s %s -> %d %.*s\n", what, command.c_str(), body.c_str(), answer ? answer->status : 0,
                 answer ? static_cast<int>(answer->body.size()) : 0,
                 answer ? reinterpret_cast<const char*>(answer->body.data()) : "");
    std::abort();
  };
  if (!answer) fault("a call nobody answered");
  const int status = answer->status;
  if (past_limit != (status == 413)) fault(past_limit ? "arguments past the limit were taken" : "arguments within the limit were refused");
  if (past_limit) return 0;
  if (status != 200 && status != 422 && status != 400) fault("an answer that is no result and no error");
  if (status != 400 && !json::accept(answer->body.begin(), answer->body.end())) fault("an answer that is not JSON");
  return 0;
}
