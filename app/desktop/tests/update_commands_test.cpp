// The update commands and the exit step through the command bridge, over a
// fake updater (state rules) and over the real one against the stand-in server.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "command_harness.hpp"
#include "hang_bound.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "update_fixture.hpp"
#include "updates/update_state.hpp"
#include "updates/updater_plugin.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using lumiko::UpdateState;
using lumiko::platform::UpdateRecord;

// An updater whose answers the test sets.
struct FakeUpdates {
  // Guards the fields below. The fake updater's methods take it, and a test takes it to change an
  // answer, since a download may be running in the background at that moment.
  std::mutex mutex;
  // Three outcomes of a check: an error text is a failed check, an empty optional means no update,
  // and a record is the update on offer. It starts as no update.
  std::expected<std::optional<UpdateRecord>, std::string> offered = std::optional<UpdateRecord>();
  std::expected<std::vector<std::uint8_t>, std::string> file = std::vector<std::uint8_t>{1, 2, 3, 4, 5};
  std::size_t chunk = 2;
  std::optional<std::uint64_t> total = 5;
  std::shared_future<void> download_gate;  // when set, downloads wait for it
  // A promise can be fulfilled once and hands out its future once, so a test that waits for a
  // second download must put a fresh promise here first.
  std::promise<void> download_started;
  // Set by a test that wants to know when a download has begun. The download clears it as it
  // signals, so a later one doesn't fulfil the same promise again, which would throw.
  bool signal_start = false;
  // Empty means that an install succeeds.
  std::string install_error;
  std::vector<std::string> installed;  // versions, in order
  int checks = 0;
};

// The plugin builds a new updater through its `build` function, so this class holds nothing of its
// own: answers and counts live in the shared FakeUpdates, where they outlast each instance and
// stay in the test's reach.
class FakeUpdater : public lumiko::platform::Updater {
 public:
  explicit FakeUpdater(std::shared_ptr<FakeUpdates> f) : f_(std::move(f)) {}
  std::expected<std::optional<UpdateRecord>, std::string> check() override {
    std::lock_guard lock(f_->mutex);
    ++f_->checks;
    return f_->offered;
  }
  // Copies its settings under the lock, then waits and reports without it. Changes the test makes
  // during a download therefore touch the next download, not this one.
  std::expected<std::vector<std::uint8_t>, std::string> download(
      const UpdateRecord&, const lumiko::platform::ProgressFn& progress) override {
    std::shared_future<void> gate;
    std::expected<std::vector<std::uint8_t>, std::string> file;
    std::size_t chunk;
    std::optional<std::uint64_t> total;
    {
      std::lock_guard lock(f_->mutex);
      gate = f_->download_gate;
      file = f_->file;
      chunk = f_->chunk;
      total = f_->total;
      if (f_->signal_start) {
        f_->signal_start = false;
        f_->download_started.set_value();
      }
    }
    // Waited for outside the lock. A test runs a check while the download hangs here and opens the
    // gate only afterwards; with the mutex held, that check would block and neither side could go
    // on.
    if (gate.valid()) gate.wait();
    // Progress is told in chunk sizes, not running totals: the default 5 bytes in chunks of 2 give
    // 2, 2 and 1. A failed download reports none.
    if (file)
      for (std::size_t at = 0; at < file->size(); at += chunk) progress(std::min(chunk, file->size() - at), total);
    return file;
  }
  // An install that fails returns before the version is noted, so `installed` lists successes
  // alone.
  std::expected<void, std::string> install(const UpdateRecord& update, std::span<const std::uint8_t>) override {
    std::lock_guard lock(f_->mutex);
    if (!f_->install_error.empty()) return std::unexpected(f_->install_error);
    f_->installed.push_back(update.version);
    return {};
  }

 private:
  std::shared_ptr<FakeUpdates> f_;
};

// An offer as a check returns it. The fake never fetches the address, and the default manifest is
// an empty object, so it has no release notes.
UpdateRecord offer(const std::string& version, json manifest = json::object()) {
  UpdateRecord r;
  r.version = version;
  r.current_version = "0.35.0";
  r.notes = "Notes of " + version;
  r.manifest = std::move(manifest);
  r.url = "https://example.invalid/" + version;
  return r;
}

// Stands for a recording in progress. The restart test needs a recorder to be present, not the
// frames, so they are dropped.
class RecorderStub : public lumiko::core::FrameRecorder {
 public:
  void record_frame(std::uint16_t, std::span<const std::uint8_t>) override {}
};

// Runs the commands against an application whose updater is the fake. Tests steer it through
// `fake` and look at the outcome in the answers, in the state's cache and in the skipped-version
// file.
class UpdateCommandsTest : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-update-commands");
    require_answer = true;
    // Joins the exit event to the install step, so a test that quits or restarts the application
    // also runs what happens to a pending update on the way out.
    app->on_run_event = [](lumiko::platform::App& a, lumiko::platform::RunEventKind kind) {
      if (kind == lumiko::platform::RunEventKind::Exit) lumiko::install_pending_update(a);
    };
    state = std::make_shared<UpdateState>(dir / "data" / "skipped-update.txt", true);
    // Takes the place of the browser. The address is noted before the error is returned, so a
    // failed opening is counted in `opened` as well.
    state->open_url = [this](std::string_view url) -> std::expected<void, std::string> {
      opened.emplace_back(url);
      if (!open_error.empty()) return std::unexpected(open_error);
      return {};
    };
    app->manage(state);
    fake = std::make_shared<FakeUpdates>();
    auto plugin = std::make_shared<lumiko::platform::UpdaterPlugin>();
    plugin->build = [f = fake]() -> std::expected<std::unique_ptr<lumiko::platform::Updater>, std::string> {
      return std::make_unique<FakeUpdater>(f);
    };
    app->manage(plugin);
  }
  // The application goes first, while the state, the fake and this fixture, which the functions
  // given to it point to, still exist.
  void TearDown() override {
    app.reset();
    CommandHarness::TearDown();
  }

  // Runs a command that must be refused with status 422 and returns its text. A body that isn't a
  // string comes back as JSON text, so the caller's comparison fails with something readable.
  std::string refused(const std::string& command, json args = json::object()) {
    auto a = call(command, std::move(args));
    EXPECT_EQ(a.status, 422) << command << ": " << a.body.dump();
    return a.body.is_string() ? a.body.get<std::string>() : a.body.dump();
  }
  // What the next check finds; nullopt means no update. The cache doesn't change until a check has
  // run.
  void set_offer(std::optional<UpdateRecord> r) {
    std::lock_guard lock(fake->mutex);
    fake->offered = std::move(r);
  }
  // Version of the file kept for installing, or nullopt. It is copied out while the cache is
  // locked, so the caller holds no lock afterwards.
  std::optional<std::string> downloaded_version() {
    auto cache = state->cache.lock();
    if (!cache->downloaded_update) return std::nullopt;
    return cache->downloaded_update->update.version;
  }

  std::shared_ptr<UpdateState> state;
  std::shared_ptr<FakeUpdates> fake;
  std::vector<std::string> opened;
  std::string open_error;
};

// Needs a second application because the fixture's state has updates switched on. No updater is
// given to this one, so the null answer to a manual check has to come from the switch alone.
TEST_F(UpdateCommandsTest, DisabledUpdatesAnswerFalseAndNullWithoutAsking) {
  auto off = std::make_shared<UpdateState>(dir / "skipped-update.txt", false);
  auto owned = std::make_unique<FakePlatform>();
  // Taken before ownership moves into the application; it stays valid as long as `other` lives.
  auto* p = owned.get();
  lumiko::platform::AppSettings settings;
  settings.assets = &empty_assets();
  lumiko::platform::App other(std::move(owned), std::move(settings));
  other.manage(off);
  for (const char* command : {"updates_enabled", "check_for_update"}) {
    std::optional<lumiko::platform::Response> out;
    lumiko::platform::InvokeCall c;
    c.command = command;
    c.payload = json{{"manual", true}};
    c.window = "main";
    c.reply = lumiko::platform::Responder(&p->loop_, [&](lumiko::platform::Response r) { out = std::move(r); });
    ASSERT_TRUE(lumiko::invoke_handler(other, c));
    // The answer is delivered through the platform's loop and may be queued later by another
    // thread, so the loop is drained again on each try.
    lumiko::core::testing::eventually([&] {
      p->loop_.drain();
      return out.has_value();
    });
    ASSERT_TRUE(out);
    EXPECT_EQ(json::parse(out->body.begin(), out->body.end()),
              std::string_view(command) == "updates_enabled" ? json(false) : json(nullptr));
  }
  // The fixture's own application is the counterpart: the same command answers true when updates
  // are on.
  EXPECT_TRUE(ok("updates_enabled").get<bool>());
}

TEST_F(UpdateCommandsTest, SkipWritesTheVersionWholeOrRefuses) {
  const fs::path file = dir / "data" / "skipped-update.txt";
  for (const char* version : {"1.4.0-beta.2+build7", "2.0-rc.1", "1.5.0"}) {
    EXPECT_TRUE(ok("skip_update_version", {{"version", version}}).is_null());
    EXPECT_EQ(update_test::read_file(file), version);
  }
  // Refused are an empty version, one of 65 characters, a trailing space, an underscore and a
  // letter outside ASCII.
  for (std::string bad :
       {std::string(), std::string(65, '1'), std::string("1.4.0 "), std::string("1_4"), std::string("1.4.\xc3\xa9")}) {
    EXPECT_EQ(refused("skip_update_version", {{"version", bad}}), "invalid version") << bad;
    // Each refusal leaves the last accepted version in the file, so a bad value neither empties
    // nor replaces it.
    EXPECT_EQ(update_test::read_file(file), "1.5.0");
  }
  // A position of 0 means that the answer starts with this text; what follows it is left open.
  EXPECT_EQ(refused("skip_update_version", {{"version", 1}})
                .find("invalid args `version` for command "
                      "`skip_update_version`"),
            0u);
  // Inside a SoundSwitch project the write guard refuses.
  auto guarded = std::make_shared<UpdateState>(dir / "Show.ssproj" / "skipped-update.txt", true);
  // The folder exists, so the refusal can't come from a missing one.
  fs::create_directories(dir / "Show.ssproj");
  {
    auto owned = std::make_unique<FakePlatform>();
    lumiko::platform::AppSettings settings;
    settings.assets = &empty_assets();
    auto* p = owned.get();
    lumiko::platform::App other(std::move(owned), std::move(settings));
    other.manage(guarded);
    std::optional<lumiko::platform::Response> out;
    lumiko::platform::InvokeCall c;
    c.command = "skip_update_version";
    c.payload = json{{"version", "1.0.0"}};
    c.window = "main";
    c.reply = lumiko::platform::Responder(&p->loop_, [&](lumiko::platform::Response r) { out = std::move(r); });
    lumiko::invoke_handler(other, c);
    // Drained once, without waiting: the test relies on the command having answered by the time
    // invoke_handler returns.
    p->loop_.drain();
    ASSERT_TRUE(out);
    EXPECT_EQ(json::parse(out->body.begin(), out->body.end())
                  .get<std::string>()
                  .rfind("lumiko never writes in a "
                         "SoundSwitch project (",
                         0),
              0u);
  }
  EXPECT_FALSE(fs::exists(dir / "Show.ssproj" / "skipped-update.txt"));
}

TEST_F(UpdateCommandsTest, SkipReplacesTheFileWholeInsteadOfWritingIntoIt) {
  // The file is replaced through a rename: what it was linked to keeps its bytes,
  // where writing in place would have cut and overwritten them.
  const fs::path file = dir / "data" / "skipped-update.txt";
  // A hard link can't be made in a folder that doesn't exist, so it is created before the command
  // runs.
  fs::create_directories(file.parent_path());
  update_test::write_file(dir / "elsewhere.txt", "1.2.0");
  fs::create_hard_link(dir / "elsewhere.txt", file);
  ok("skip_update_version", {{"version", "1.5.0"}});
  EXPECT_EQ(update_test::read_file(file), "1.5.0");
  EXPECT_EQ(update_test::read_file(dir / "elsewhere.txt"), "1.2.0");
  // One entry in the folder: the temporary file behind the rename isn't left over.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdateCommandsTest, SkippedFileIsReadTrimmedAndOnlyWhenItIsText) {
  const fs::path file = dir / "skipped.txt";
  // Trimming covers a Unicode space and a Windows line end as well as plain blanks. Blank content
  // counts as no version, and a byte that isn't valid UTF-8 voids the whole file, even after a
  // good version.
  struct Case {
    std::string content;
    std::optional<std::string> version;
  } cases[] = {{"1.4.0\n", "1.4.0"},
               {"\xe2\x80\x83 1.4.0\r\n", "1.4.0"},
               {" \n", std::nullopt},
               {"1.4.0\xff", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) {
    update_test::write_file(file, c.content);
    EXPECT_EQ(lumiko::read_skipped_version(file), c.version) << c.content;
  }
  EXPECT_EQ(lumiko::read_skipped_version(dir / "missing.txt"), std::nullopt);
}

TEST_F(UpdateCommandsTest, CheckAnswersTheUpdateAndKeepsTheCacheTrue) {
  // No update: null.
  EXPECT_TRUE(ok("check_for_update", {{"manual", false}}).is_null());

  // Holds a field the answer must leave out (`extra`) and languages out of order, which the answer
  // gives sorted: de, en, fr.
  const json manifest = json::parse(R"({"version": "1.4.0", "releaseNotes": [
      {"version": "1.4.0", "extra": 1, "notes": [{"type": "new", "text": {"fr": "Nouveau", "de": "Neu", "en": "New"}}]},
      {"version": "1.3.0", "notes": []}]})");
  set_offer(offer("1.4.0", manifest));
  auto info = call("check_for_update", {{"manual", false}});
  // Compared as raw text, because comparing parsed JSON objects would hide a change in the order
  // of their members.
  EXPECT_EQ(
      info.text,
      R"({"version":"1.4.0","currentVersion":"0.35.0","notes":"Notes of 1.4.0","releaseNotes":[{"version":"1.4.0",)"
      R"("notes":[{"type":"new","text":{"de":"Neu","en":"New","fr":"Nouveau"}}]},{"version":"1.3.0","notes":[]}],)"
      R"("ready":false})");

  // Malformed release notes anywhere give the empty list; the rest stays.
  for (const char* notes : {R"({"version": "1.4.0"})", R"([{"version": "1.4.0"}])",
                            R"([{"version": "1.4.0", "notes": [{"type": 5, "text": {}}]}])",
                            R"([{"version": "1.4.0", "notes": [{"type": "new", "text": {"en": 1}}]}])"}) {
    // In turn: an object in place of the list, an entry without notes, a type that is a number and
    // a text that is a number.
    set_offer(offer("1.4.0", json{{"releaseNotes", json::parse(notes)}}));
    auto answer = ok("check_for_update", {{"manual", true}});
    EXPECT_EQ(answer["releaseNotes"], json::array()) << notes;
    EXPECT_EQ(answer["notes"], "Notes of 1.4.0");
  }
  auto plain = offer("1.4.0");
  plain.notes.clear();
  set_offer(plain);
  EXPECT_EQ(ok("check_for_update", {{"manual", true}})["notes"], "");

  // A failed check answers the updater's text and leaves the cache alone.
  {
    // The block ends the lock before the command is called: the check takes the same mutex and
    // would otherwise never get it.
    std::lock_guard lock(fake->mutex);
    fake->offered = std::unexpected(std::string("Couldn't check for updates: timed out"));
  }
  EXPECT_EQ(refused("check_for_update", {{"manual", true}}), "Couldn't check for updates: timed out");
  // Still the version found by the last check that succeeded.
  EXPECT_EQ(state->cache.lock()->found->version, "1.4.0");
  EXPECT_EQ(refused("check_for_update", {{"manual", "yes"}}).find("invalid args `manual`"), 0u);
}

TEST_F(UpdateCommandsTest, OnlyTheAutomaticCheckHonoursTheSkippedVersion) {
  set_offer(offer("1.4.0"));
  ok("check_for_update", {{"manual", false}});
  EXPECT_EQ(ok("download_update"), "1.4.0");
  ok("skip_update_version", {{"version", "1.4"}});
  EXPECT_EQ(ok("check_for_update", {{"manual", false}})["version"], "1.4.0");  // plain text comparison
  ok("skip_update_version", {{"version", "1.4.0"}});
  // The updater still offers 1.4.0, but the automatic check hides it and also clears the found
  // update, so there is nothing left to download.
  EXPECT_TRUE(ok("check_for_update", {{"manual", false}}).is_null());
  EXPECT_FALSE(state->cache.lock()->found);
  EXPECT_FALSE(downloaded_version());
  EXPECT_EQ(ok("check_for_update", {{"manual", true}})["version"], "1.4.0");
  // Three automatic checks and one manual: the one that answered null because of the skipped
  // version asked the updater too.
  EXPECT_EQ(fake->checks, 4);
}

TEST_F(UpdateCommandsTest, ADownloadedUpdateStaysReadyOnlyForItsVersion) {
  EXPECT_EQ(refused("download_update"), "There is no update to install. Check for updates first.");
  set_offer(offer("1.4.0"));
  ok("check_for_update", {{"manual", false}});
  EXPECT_EQ(ok("download_update"), "1.4.0");  // the flag was cleared by the refusal
  // Ready, because the version on offer is the one already downloaded. Further down, an offer of
  // 1.5.0 drops the 1.4.0 file, and a check that finds nothing drops the 1.5.0 file.
  EXPECT_TRUE(ok("check_for_update", {{"manual", false}})["ready"].get<bool>());
  EXPECT_EQ(downloaded_version(), "1.4.0");
  set_offer(offer("1.5.0"));
  EXPECT_FALSE(ok("check_for_update", {{"manual", false}})["ready"].get<bool>());
  EXPECT_FALSE(downloaded_version());
  EXPECT_EQ(ok("download_update"), "1.5.0");
  set_offer(std::nullopt);
  EXPECT_TRUE(ok("check_for_update", {{"manual", false}}).is_null());
  EXPECT_FALSE(downloaded_version());
  // A failed download answers the updater's text and keeps nothing.
  set_offer(offer("1.6.0"));
  ok("check_for_update", {{"manual", false}});
  {
    std::lock_guard lock(fake->mutex);
    fake->file = std::unexpected(std::string("The update was refused: bad"));
  }
  EXPECT_EQ(refused("download_update"), "The update was refused: bad");
  EXPECT_FALSE(downloaded_version());
  // The flag must fall after a failure too, or later downloads would be refused as already
  // running.
  EXPECT_FALSE(state->downloading.load());
}

TEST_F(UpdateCommandsTest, DownloadsRunOneAtATimeAndKeepNothingWhenACheckMovedOn) {
  set_offer(offer("1.4.0"));
  ok("check_for_update", {{"manual", false}});
  std::promise<void> gate;
  {
    std::lock_guard lock(fake->mutex);
    // Shared, because each download copies the future out of the fake and waits on its own copy.
    fake->download_gate = gate.get_future().share();
    fake->signal_start = true;
  }
  auto started = fake->download_started.get_future();
  auto first = start("download_update", json::object());
  // Waits until the download is inside the fake, so the second call is sure to meet a running one
  // rather than win a race.
  started.wait();
  EXPECT_EQ(refused("download_update"), "The update is already downloading.");
  // The same version offered again does not disturb it; another one does.
  EXPECT_EQ(ok("check_for_update", {{"manual", false}})["version"], "1.4.0");
  gate.set_value();
  EXPECT_EQ(finish(first).body, "1.4.0");

  std::promise<void> gate2;
  {
    std::lock_guard lock(fake->mutex);
    fake->download_gate = gate2.get_future().share();
    fake->signal_start = true;
    // The first promise is used up: its future was taken and its value set.
    fake->download_started = std::promise<void>();
  }
  auto started2 = fake->download_started.get_future();
  auto second = start("download_update", json::object());
  // Version 1.4.0 is already downloaded at this point, yet the command fetches it again; if it
  // didn't, this wait would not end.
  started2.wait();
  set_offer(offer("1.5.0"));
  ok("check_for_update", {{"manual", false}});
  gate2.set_value();
  auto answer = finish(second);
  EXPECT_EQ(answer.status, 200);
  // A download overtaken by another offer isn't an error: the answer is null with status 200. The
  // 1.4.0 file kept from the first round is gone as well.
  EXPECT_TRUE(answer.body.is_null());
  EXPECT_FALSE(downloaded_version());
  EXPECT_FALSE(state->downloading.load());
}

TEST_F(UpdateCommandsTest, RestartInstallsOnceAndTheExitStepDoesNotInstallAgain) {
  EXPECT_EQ(refused("restart_to_update"), "There is no update to install. Check for updates first.");
  set_offer(offer("1.4.0"));
  ok("check_for_update", {{"manual", false}});
  ok("download_update");

  // A recording refuses the install until it stops.
  auto app_state = std::make_shared<lumiko::AppState>(
      std::make_shared<lumiko::core::LiveFeed>(), lumiko::core::ShowsStore{}, dir / "fixtures", dir / "stats.json",
      dir / "crash-report.json", lumiko::core::Preferences{}, dir / "preferences.json", false);
  app->manage(app_state);
  // The command takes a recorder being set as a recording in progress; resetting the pointer ends
  // it.
  app_state->live_feed->recorder = std::make_unique<RecorderStub>();
  EXPECT_EQ(refused("restart_to_update"), "Stop the recording before updating.");
  app_state->live_feed->recorder.reset();

  // A failed install answers its text and may be tried again with the same file.
  {
    std::lock_guard lock(fake->mutex);
    fake->install_error = "Couldn't install the update: Permission denied (os error 13)";
  }
  EXPECT_EQ(refused("restart_to_update"), "Couldn't install the update: Permission denied (os error 13)");
  // A failed install clears the flag. Left set, the retry below would be refused as already
  // installing.
  EXPECT_FALSE(state->installing.load());
  {
    std::lock_guard lock(fake->mutex);
    fake->install_error.clear();
  }
  EXPECT_TRUE(ok("restart_to_update").is_null());
  EXPECT_EQ(fake->installed, std::vector<std::string>{"1.4.0"});
  // After a successful install the flag stays set, so a second request is turned away while the
  // restart is still waiting in the loop.
  EXPECT_EQ(refused("restart_to_update"), "An update is already installing.");
  // The restart is an orderly exit; its exit step installs nothing more.
  platform->loop_.drain();
  EXPECT_EQ(platform->exit_code, 0);
  EXPECT_EQ(fake->installed, std::vector<std::string>{"1.4.0"});
  // The downloaded update is still in the cache, so the exit step held back although there was a
  // file it could have installed.
  EXPECT_EQ(downloaded_version(), "1.4.0");
}

// The exit step gets three chances here, two exits and a direct call, and must use one. The
// install takes the downloaded file out of the cache but leaves the found version.
TEST_F(UpdateCommandsTest, QuittingInstallsAPendingUpdateOnceUnlessItWasSkipped) {
  set_offer(offer("1.4.0"));
  ok("check_for_update", {{"manual", false}});
  ok("download_update");
  app->exit(0);
  app->exit(0);
  lumiko::install_pending_update(*app);
  EXPECT_EQ(fake->installed, std::vector<std::string>{"1.4.0"});
  EXPECT_FALSE(downloaded_version());
  EXPECT_EQ(state->cache.lock()->found->version, "1.4.0");
}

TEST_F(UpdateCommandsTest, SkippingTheDownloadedVersionDropsItSoQuittingInstallsNothing) {
  set_offer(offer("1.4.0"));
  ok("check_for_update", {{"manual", false}});
  ok("download_update");
  // Skipping some other version leaves the downloaded one in place.
  ok("skip_update_version", {{"version", "1.3.9"}});
  EXPECT_EQ(downloaded_version(), "1.4.0");
  ok("skip_update_version", {{"version", "1.4.0"}});
  EXPECT_FALSE(downloaded_version());
  lumiko::install_pending_update(*app);
  EXPECT_TRUE(fake->installed.empty());
}

TEST_F(UpdateCommandsTest, WhatsNewOpensThePageOfTheLanguage) {
  for (const char* language : {"en", "de", "es", "fr", "it", "pt-BR"})
    EXPECT_TRUE(ok("open_whats_new_page", {{"language", language}}).is_null()) << language;
  // The language goes into the address exactly as given, capitals included.
  EXPECT_EQ(opened.back(), "https://lumiko.app/whats-new?lang=pt-BR");
  EXPECT_EQ(opened.size(), 6u);
  // The match is exact: other capitals, a regional form that isn't listed and an empty text are
  // refused, and the unchanged count below shows that no page was opened for them.
  for (const char* language : {"pt-br", "PT-BR", "en-US", ""})
    EXPECT_EQ(refused("open_whats_new_page", {{"language", language}}), "invalid language") << language;
  EXPECT_EQ(opened.size(), 6u);
  open_error = "xdg-open: not found";
  EXPECT_EQ(refused("open_whats_new_page", {{"language", "en"}}), "Couldn't open the browser: xdg-open: not found");
}

// The real updater over HTTPS through the bridge: a page listens, the check sees
// the update, the download's progress events arrive in order, and the restart
// installs the verified file in place of a program in a test folder.
TEST_F(UpdateCommandsTest, RealUpdaterChecksDownloadsAndInstallsThroughTheBridge) {
  if (!update_test::tools_present()) GTEST_SKIP() << "minisign, openssl or python3 missing";
  auto key = update_test::make_key(dir, "trusted");
  update_test::Server server(dir);
  ASSERT_GT(server.port, 0);
  // The installer wants a Linux program, so the content starts with the four ELF bytes, followed
  // by 30000 letters: 30004 bytes in all. The literal is split because E is a hex digit and would
  // otherwise be read as part of the \x7f escape.
  std::string program(std::string("\x7f"
                                  "ELF",
                                  4) +
                      std::string(30000, 'n'));
  update_test::write_file(server.folder / "lumiko", program);
  // Signed after the file is written, since the signature covers its bytes; changing the program
  // later means signing it again.
  const std::string signature =
      update_test::base64_of_file(update_test::sign(key, server.folder / "lumiko", "lumiko 1.4.0"));
  auto m = update_test::manifest("1.4.0", server.url("nolength/lumiko"), signature);
  m["releaseNotes"] = json::array({{{"version", "1.4.0"}, {"notes", json::array()}}});
  update_test::write_file(server.folder / "latest.json", m.dump());

  const fs::path installed = dir / "install" / "lumiko";
  fs::create_directories(installed.parent_path());
  update_test::write_file(installed, "old program");
  // Permissions unlike those a new file usually gets, so the check after the install shows that
  // they were carried over from the old program.
  fs::permissions(installed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto config = lumiko::updater_config_for({{server.url("redirect/files/latest.json")}, key.pub_base64()}, "0.35.0");
  // The test server's certificate isn't known to the system, so it is named for both connections,
  // the manifest's and the file's.
  config.manifest_http.ca_file = config.download_http.ca_file = server.cert.string();
  // A fresh application with the real updater in place of the fake one.
  auto owned = std::make_unique<FakePlatform>();
  // Assigning the new application below destroys the old one with its platform, so the harness's
  // pointer must move to the new platform.
  platform = owned.get();
  lumiko::platform::AppSettings settings;
  settings.assets = &empty_assets();
  app = std::make_unique<lumiko::platform::App>(std::move(owned), std::move(settings));
  app->on_run_event = [](lumiko::platform::App& a, lumiko::platform::RunEventKind kind) {
    if (kind == lumiko::platform::RunEventKind::Exit) lumiko::install_pending_update(a);
  };
  state = std::make_shared<UpdateState>(dir / "data" / "skipped-update.txt", true);
  app->manage(state);
  // The installer is pointed at the file in the test folder, so the program running the test isn't
  // touched.
  app->manage(lumiko::make_updater_plugin(config, std::make_shared<lumiko::platform::ExecutableInstaller>(installed)));

  // A page of the main window listens to the progress event.
  const lumiko::platform::Peer page{"main", "webview:main", true};
  auto request = [](std::string method, std::string path, std::string command, std::string body) {
    lumiko::platform::Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.headers = {{"lumiko-page", "p1"}, {"content-type", "application/json"}};
    // A poll carries no command, so the header is left out when the name is empty.
    if (!command.empty()) r.headers["lumiko-command"] = command;
    r.body.assign(body.begin(), body.end());
    return r;
  };
  std::optional<lumiko::platform::Response> listened;
  // Subscribed before the download starts, so that its progress events have a listener from the
  // first one on.
  app->ipc().handle(request("POST", "/__ipc/invoke", "plugin:event|listen", R"({"event":"lumiko://update-progress"})"),
                    page, [&](lumiko::platform::Response r) { listened = std::move(r); });
  platform->loop_.drain();
  ASSERT_TRUE(listened);
  ASSERT_EQ(listened->status, 200);

  // Skipped, the automatic check offers nothing; another skip, and it offers the update.
  ok("skip_update_version", {{"version", "1.4.0"}});
  EXPECT_TRUE(ok("check_for_update", {{"manual", false}}).is_null());
  EXPECT_EQ(ok("check_for_update", {{"manual", true}})["version"], "1.4.0");
  ok("skip_update_version", {{"version", "1.3.0"}});
  auto info = call("check_for_update", {{"manual", false}});
  ASSERT_EQ(info.status, 200) << info.text;
  EXPECT_EQ(info.text, R"({"version":"1.4.0","currentVersion":"0.35.0","notes":"Fixes and more",)"
                       R"("releaseNotes":[{"version":"1.4.0","notes":[]}],"ready":false})");
  EXPECT_EQ(ok("download_update"), "1.4.0");

  std::optional<lumiko::platform::Response> polled;
  // Polled after the download has ended: the events have been waiting for the page and come
  // together in one body.
  app->ipc().handle(request("GET", "/__ipc/poll", "", ""), page,
                    [&](lumiko::platform::Response r) { polled = std::move(r); });
  platform->loop_.drain();
  ASSERT_TRUE(polled);
  std::vector<json> events;
  // The body is a row of frames: one kind byte (1 here), four length bytes with the lowest first,
  // then that many bytes of JSON. Length bytes 44, 1, 0, 0 give 44 + 256 = 300, so the next frame
  // starts 305 bytes further on.
  for (std::size_t at = 0; at + 5 <= polled->body.size();) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= std::uint32_t(polled->body[at + 1 + i]) << (8 * i);
    EXPECT_EQ(polled->body[at], 1);
    auto frame = json::parse(polled->body.begin() + long(at + 5), polled->body.begin() + long(at + 5 + length));
    EXPECT_EQ(frame["event"], "lumiko://update-progress");
    events.push_back(frame["payload"]);
    at += 5 + length;
  }
  ASSERT_FALSE(events.empty());
  std::uint64_t last = 0;
  for (const auto& e : events) {
    EXPECT_TRUE(e["total"].is_null());  // the file came without Content-Length
    // The event carries the running total, not the size of a chunk, so it must grow each time and
    // end at the full 30004 bytes.
    EXPECT_GT(e["downloaded"].get<std::uint64_t>(), last);
    last = e["downloaded"].get<std::uint64_t>();
  }
  EXPECT_EQ(last, program.size());
  EXPECT_EQ(update_test::read_file(installed), "old program");  // nothing on disk before the install

  EXPECT_TRUE(ok("restart_to_update").is_null());
  EXPECT_EQ(update_test::read_file(installed), program);
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The new program took the old one's place and no helper file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);
  platform->loop_.drain();
  EXPECT_EQ(platform->exit_code, 0);
}

TEST(ExecutableInstaller, RefusesAFileThatIsNotAProgramAndKeepsTheOld) {
  // The process id keeps test runs at the same time apart; leftovers under the same name are
  // cleared first.
  const fs::path folder = fs::temp_directory_path() / ("lumiko-installer-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path program = folder / "lumiko";
  update_test::write_file(program, "old");
  lumiko::platform::ExecutableInstaller installer(program);
  const std::string script = "#!/bin/sh\necho hi\n";
  // The record is empty because the refusal depends on the bytes alone: a script starts with #!
  // and not with the ELF mark.
  auto refused = installer.install({}, std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Couldn't install the update: it is not a Linux program");
  EXPECT_EQ(update_test::read_file(program), "old");
  // A folder the program may not write into: the operating system's text, the old file kept.
  const std::string elf = std::string(
                              "\x7f"
                              "ELF",
                              4) +
                          "new";
  // The parent folder doesn't exist. The bytes do start with the ELF mark, so the failure comes
  // from the file system and not from the check above.
  lumiko::platform::ExecutableInstaller nowhere(folder / "missing" / "lumiko");
  auto failed = nowhere.install({}, std::span(reinterpret_cast<const std::uint8_t*>(elf.data()), elf.size()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("Couldn't install the update: No such file or directory", 0), 0u) << failed.error();
  fs::remove_all(folder);
}

}  // namespace
