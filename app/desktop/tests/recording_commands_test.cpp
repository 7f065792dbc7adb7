// The recordings commands through the command table: list_recordings,
// delete_recording, and the library behind count_show_recordings and the
// status record's recordingsDir.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "command_harness.hpp"
#include "hang_bound.hpp"
#include "planted_pipe.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lumiko/core/recordings.hpp"
#include "updates/update_state.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace core = lumiko::core;

namespace {

// A creation time that start_recording and import_capture accept, for tests where the value itself
// does not matter. Recordings written straight through core::write_recording may carry any text
// there, such as "c".
const std::string kNow = "2026-06-01T12:00:00.000Z";

// Stands in for a running recorder: it drops its frames and just reports a path, so a finished
// file on disk can be made to look like the one being recorded.
class PathRecorder : public core::FrameRecorder {
 public:
  explicit PathRecorder(fs::path path) : path_(std::move(path)) {}
  void record_frame(std::uint16_t, std::span<const std::uint8_t>) override {}
  fs::path file_path() const override { return path_; }

 private:
  fs::path path_;
};

// Two frames 25 ms apart, the first on port address 1 and the second on 0. The summary is
// therefore 25 ms, 2 frames and addresses [0,1], which also shows that the addresses are sorted,
// not listed by first use.
core::Recording sample(const std::string& name, const std::string& created) {
  return core::Recording{core::RecordingMeta{name, created, "live", "0.35.0"},
                         {core::RecordedFrame{0, 1, {1, 2}}, core::RecordedFrame{25, 0, {3}}}};
}

// Opens the app with its state managed and keeps the path where the show `my-venue` has its
// recordings. The folder is not created here, because some tests check that commands leave it
// uncreated; tests that call core::write_recording directly have to create it first.
class RecordingCommandsTest : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-recording-commands");
    state = manage_app_state();
    // A fatal failure in SetUp keeps the test body from running, so no test dereferences a null
    // state.
    ASSERT_TRUE(state);
    folder = dir / "recordings" / "my-venue";
  }

  // A recording with its side file in the active show's folder.
  void put(const std::string& name, const std::string& created) {
    fs::create_directories(folder);
    ASSERT_TRUE(core::write_recording(folder / (name + ".lumikorec"), sample(name, created)));
  }
  void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  fs::path folder;
  std::shared_ptr<lumiko::AppState> state;
};

TEST_F(RecordingCommandsTest, ListingAShowWithoutRecordingsAnswersAnEmptyList) {
  EXPECT_EQ(call("list_recordings", json::object()).text, "[]");
  // Listing must not create the recordings folder as a side effect.
  EXPECT_FALSE(fs::exists(dir / "recordings"));
}

TEST_F(RecordingCommandsTest, ListingAnswersCompactSummariesNewestFirst) {
  put("Old", "2026-01-01T10:00:00.000Z");
  put("New", "2026-02-01T10:00:00.000Z");
  // The third file has the right extension but cannot be read as a recording; it is left out of
  // the list without failing the command.
  write(folder / "Broken.lumikorec", "not a recording");
  const auto size = fs::file_size(folder / "New.lumikorec");

  const auto reply = call("list_recordings", json::object());
  ASSERT_EQ(reply.status, 200) << reply.text;
  ASSERT_EQ(reply.body.size(), 2u);
  EXPECT_EQ(reply.body[1]["file"], "Old.lumikorec");
  // Cuts the first array element out of the raw text. In `[{x},{"file"` the match is at index 3,
  // and substr(1, 3) takes `{x}`, closing brace included.
  const std::string first = reply.text.substr(1, reply.text.find("},{\"file\""));
  // Comparing text, not parsed JSON, also pins the order of the keys and the absence of spaces; a
  // parsed comparison would miss both.
  EXPECT_EQ(first, "{\"file\":\"New.lumikorec\",\"path\":\"" + (folder / "New.lumikorec").string() +
                       "\",\"meta\":{\"name\":\"New\",\"created\":\"2026-02-01T10:00:00.000Z\",\"source\":\"live\","
                       "\"appVersion\":\"0.35.0\"},\"durationMs\":25,\"frames\":2,\"portAddresses\":[0,1],"
                       "\"sizeBytes\":" +
                       std::to_string(size) + ",\"music\":false}");
}

TEST_F(RecordingCommandsTest, TheRunningRecordingIsNeitherListedNorDeleted) {
  put("Done", "2026-01-01T10:00:00.000Z");
  put("Live", "2026-02-01T10:00:00.000Z");
  {
    // The recorder slot is changed under its mutex, and the block ends before the commands run so
    // that the test does not hold the lock meanwhile.
    std::lock_guard lock(state->live_feed->recorderMutex);
    state->live_feed->recorder = std::make_unique<PathRecorder>(folder / "Live.lumikorec");
  }
  const auto list = ok("list_recordings", json::object());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["file"], "Done.lumikorec");
  EXPECT_EQ(error("delete_recording", {{"file", "Live.lumikorec"}}), "Stop recording before deleting this recording.");
  EXPECT_TRUE(fs::exists(folder / "Live.lumikorec"));
  // A running recording blocks the deletion of its own file, not of the others in the folder.
  EXPECT_EQ(ok("delete_recording", {{"file", "Done.lumikorec"}}), nullptr);
}

TEST_F(RecordingCommandsTest, DeleteRemovesTheRecordingWithItsSideFiles) {
  put("Gig", "2026-01-01T10:00:00.000Z");
  write(folder / "Gig.lumikorec.wav", "RIFF");
  EXPECT_EQ(ok("delete_recording", {{"file", "Gig.lumikorec"}}), nullptr);
  // The recording, its .json and its .wav are gone, but the folder itself has to stay: is_empty
  // would throw if it did not exist.
  EXPECT_TRUE(fs::is_empty(folder));

  struct Case {
    json args;
    std::string error;
  };
  // The first case repeats the delete that just succeeded, so the system's own error text comes
  // through. The path with `..` is refused for its form, although a file exists there, and the
  // absent key fails while the arguments are read.
  const Case cases[] = {
      {{{"file", "Gig.lumikorec"}}, "No such file or directory (os error 2)"},
      {{{"file", "../shows/index.json"}}, "invalid recording name"},
      {{{"file", ""}}, "invalid recording name"},
      {json::object(),
       "invalid args `file` for command `delete_recording`: command delete_recording missing required key file"},
  };
  for (const auto& c : cases) EXPECT_EQ(error("delete_recording", c.args), c.error) << c.args.dump();
  EXPECT_TRUE(fs::exists(dir / "shows" / "index.json"));
}

TEST_F(RecordingCommandsTest, ShowsCountWhatTheLibraryLists) {
  put("Gig", "2026-01-01T10:00:00.000Z");
  write(folder / "Broken.lumikorec", "LUMIKO");
  write(folder / "Upper.LUMIKOREC", "x");
  // To std::filesystem this name is a stem without an extension, since a leading dot does not
  // start one.
  write(folder / ".lumikorec", "x");
  EXPECT_EQ(ok("count_show_recordings", {{"id", "my-venue"}}), 1);
}

TEST_F(RecordingCommandsTest, TheStatusNamesTheActiveShowsRecordingsFolder) {
  EXPECT_EQ(ok("get_status", json::object())["recordingsDir"], folder.string());
  const auto status = ok("create_show", {{"name", "Garden Party"}});
  EXPECT_EQ(status["recordingsDir"], (dir / "recordings" / "garden-party").string());
  // Neither the status nor the creation of a show makes the folder whose path is reported.
  EXPECT_FALSE(fs::exists(dir / "recordings"));
  // A folder name that is not UTF-8 is shown with replacement characters.
  state->shows_store.lock()->recordings_root = dir / "Aufnahmen\xFC";
  // The byte FC cannot occur in UTF-8. It becomes U+FFFD, the bytes EF BF BD, because a JSON
  // string has to be valid UTF-8; the rest of the path is unchanged.
  EXPECT_EQ(ok("get_status", json::object())["recordingsDir"],
            (dir / "Aufnahmen\xEF\xBF\xBD" / "garden-party").string());
}


// ---- recording and playing -------------------------------------------------

TEST_F(RecordingCommandsTest, NoRecordingStartsWhileAnUpdateIsBeingInstalled) {
  // The test keeps its own pointer to the managed update state, so it can flip `installing`
  // between two otherwise equal commands.
  auto update = std::make_shared<lumiko::UpdateState>(dir / "skipped-update.txt", true);
  app->manage(update);
  update->installing = true;
  EXPECT_EQ(error("start_recording", {{"name", "x"}, {"created", kNow}}),
            "lumiko is installing an update and will restart.");
  // The refused start must leave nothing half begun in the status.
  EXPECT_EQ(ok("get_status", json::object())["recording"], nullptr);
  update->installing = false;
  EXPECT_TRUE(ok("start_recording", {{"name", "x"}, {"created", kNow}})["recording"].is_object());
}

TEST_F(RecordingCommandsTest, ARecordingStartsShowsInTheStatusAndStopsWithItsSummary) {
  const auto started = ok("start_recording", {{"name", "  Live & Club/1 "}, {"created", "2026-05-01T20:00:00.000Z"}});
  ASSERT_TRUE(started["recording"].is_object()) << started.dump();
  EXPECT_EQ(started["recording"]["name"], "Live & Club/1");
  // The outer spaces are trimmed from the name, and in the file name `&` and `/` each become `-`.
  // The metadata keeps the trimmed name with both characters.
  EXPECT_EQ(started["recording"]["file"], "Live - Club-1.lumikorec");
  EXPECT_EQ(started["recording"]["frames"], 0);
  EXPECT_EQ(started["recording"]["music"], nullptr);
  EXPECT_EQ(error("start_recording", {{"name", "x"}, {"created", kNow}}), "Already recording.");
  // Frames through the node's callback reach the recorder and the store.
  lumiko::core::on_dmx_frame(*state->live_feed, 1, std::vector<std::uint8_t>{1, 2, 3});
  lumiko::core::on_dmx_frame(*state->live_feed, 1, std::vector<std::uint8_t>{1, 2, 3});
  lumiko::core::on_dmx_frame(*state->live_feed, 2, std::vector<std::uint8_t>{9});
  // Three frames went in but two count: the second repeats the bytes already seen on address 1.
  EXPECT_EQ(ok("get_status", json::object())["recording"]["frames"], 2);
  // Show changes and playing are refused while recording; the file is not listed.
  EXPECT_EQ(error("create_show", {{"name", "Other"}}), "Stop recording before changing shows.");
  EXPECT_EQ(error("play_recording", {{"file", "Live - Club-1.lumikorec"}}), "Stop recording before playing a show.");
  EXPECT_EQ(ok("list_recordings", json::object()), json::array());

  const auto summary = ok("stop_recording", json::object());
  EXPECT_EQ(summary["file"], "Live - Club-1.lumikorec");
  EXPECT_EQ(summary["meta"], (json{{"name", "Live & Club/1"}, {"created", "2026-05-01T20:00:00.000Z"},
                                   {"source", "live"}, {"appVersion", "0.35.0"}}));
  EXPECT_EQ(summary["portAddresses"], (json{1, 2}));
  EXPECT_EQ(ok("get_status", json::object())["recording"], nullptr);
  EXPECT_EQ(error("stop_recording", json::object()), "Not recording.");
  const auto list = ok("list_recordings", json::object());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["frames"], summary["frames"]);
  auto read = core::read_recording(folder / "Live - Club-1.lumikorec");
  ASSERT_TRUE(read);
  // The time of the first frame depends on the real clock, so it is copied from the frame itself;
  // this leaves the address and the bytes to be compared.
  EXPECT_EQ(read->frames.front(), (core::RecordedFrame{read->frames.front().t, 1, {1, 2, 3}}));
}

TEST_F(RecordingCommandsTest, NamesOfNewRecordings) {
  // The order matters: the blank name falls back to `Show` and leaves Show.lumikorec on disk, so
  // the later recording really named `Show` has to become `Show (2)`. A character that is not kept
  // turns into one dash however many bytes it has, while the accented letter stays.
  const struct {
    std::string name, file;
  } cases[] = {{"  ", "Show.lumikorec"},
               {"Caf\xC3\xA9 \xE2\x98\x95 set", "Caf\xC3\xA9 - set.lumikorec"},
               {"Show", "Show (2).lumikorec"},
               // A name is cut to a show name's 60 characters (the file name follows it).
               {std::string(10000, 'a'), std::string(60, 'a') + ".lumikorec"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ok("start_recording", {{"name", c.name}, {"created", kNow}})["recording"]["file"], c.file);
    // Without the stop, the next case would be refused with "Already recording."
    ok("stop_recording", json::object());
  }
}

TEST_F(RecordingCommandsTest, PlayingReplacesLiveDmxUntilPlaybackStops) {
  fs::create_directories(folder);
  ASSERT_TRUE(core::write_recording(folder / "Gig.lumikorec",
                                    core::Recording{core::RecordingMeta{"Gig", "c", "live", "0.35.0"},
                                                    {core::RecordedFrame{0, 7, {4, 5}}, core::RecordedFrame{20, 7, {6}}}}));
  // The same request gets another answer further down, once a recording is loaded: whether
  // something plays is checked before the action's name. `stop` is no playback action at all;
  // stop_playback does that.
  EXPECT_EQ(error("playback", {{"action", "stop"}}), "Nothing is playing.");
  EXPECT_EQ(error("play_recording", {{"file", "../Gig.lumikorec"}}), "invalid recording name");
  EXPECT_EQ(error("play_recording", {{"file", "Nope.lumikorec"}}), "No such file or directory (os error 2)");
  auto status = ok("play_recording", {{"file", "Gig.lumikorec"}});
  EXPECT_EQ(status["source"], "replay");
  EXPECT_EQ(status["playback"]["name"], "Gig");
  EXPECT_EQ(status["playback"]["durationMs"], 20);
  EXPECT_EQ(error("start_recording", {{"name", "x"}, {"created", kNow}}), "Go back to live before recording.");
  EXPECT_EQ(error("delete_recording", {{"file", "Gig.lumikorec"}}), "Stop playback before deleting this recording.");
  EXPECT_EQ(error("playback", {{"action", "stop"}}), "unknown playback action stop");

  // Paused, the position stays where a seek puts it. A running player could pass through this 20
  // ms recording before the reply is built.
  ok("playback", {{"action", "pause"}});
  struct Case {
    json args;
    const char* member;
    json value;
  };
  // Speed is clamped to 0.05 through 100 and is 1 without a value. A seek drops the fraction (1.9
  // gives 1) and is held between 0 and the duration, so 1e12 gives 20. A null value seeks to 0.
  // For a loop, a nonzero number means on, and 0 or no value means off.
  const Case cases[] = {
      {{{"action", "speed"}, {"value", 0.01}}, "speed", 0.05},
      {{{"action", "speed"}, {"value", 1000}}, "speed", 100.0},
      {{{"action", "speed"}}, "speed", 1.0},
      {{{"action", "seek"}, {"value", 1.9}}, "positionMs", 1},
      {{{"action", "seek"}, {"value", -5}}, "positionMs", 0},
      {{{"action", "seek"}, {"value", 1e12}}, "positionMs", 20},
      {{{"action", "seek"}, {"value", nullptr}}, "positionMs", 0},
      {{{"action", "loop"}, {"value", 0.5}}, "looping", true},
      {{{"action", "loop"}, {"value", 0}}, "looping", false},
      {{{"action", "loop"}}, "looping", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ok("playback", c.args)["playback"][c.member], c.value) << c.args.dump();

  // Live frames are ignored while a recording is loaded.
  lumiko::core::on_dmx_frame(*state->live_feed, 1, std::vector<std::uint8_t>{1});
  {
    std::lock_guard lock(state->live_feed->framesMutex);
    // The loaded recording uses address 7 alone, so a slot for address 1 could only come from the
    // live frame.
    EXPECT_FALSE(state->live_feed->frames.slots.contains(1));
  }
  status = ok("stop_playback", json::object());
  EXPECT_EQ(status["source"], "live");
  EXPECT_EQ(status["playback"], nullptr);
  // Unlike the playback actions, stop_playback succeeds when nothing is playing and just reports
  // the live source again.
  EXPECT_EQ(ok("stop_playback", json::object())["source"], "live");
  ok("start_recording", {{"name", "x"}, {"created", kNow}});
  ok("stop_recording", json::object());
}

TEST_F(RecordingCommandsTest, AShowChangeStopsPlayback) {
  fs::create_directories(folder);
  ASSERT_TRUE(core::write_recording(folder / "Gig.lumikorec", sample("Gig", "c")));
  ok("play_recording", {{"file", "Gig.lumikorec"}});
  // Creating a show is refused during a recording but not during playback; there it ends the
  // player, and the reply already shows the live source.
  const auto status = ok("create_show", {{"name", "Other"}});
  EXPECT_EQ(status["playback"], nullptr);
  EXPECT_EQ(status["source"], "live");
}

// A player let go (stopped, replaced, or left with its show) leaves its slot at once: neither the command that lets
// it go nor the status waits for its thread to end (with a large recording, freeing it takes a while), and the next
// player starts only once that thread has ended. The test holds each player's thread at its end, after it stopped
// sending, until a play waits for it; a thread held until its hang guard gave up was waited for.
TEST_F(RecordingCommandsTest, APlayerIsLetGoWithoutWaitingForItsThread) {
  fs::create_directories(folder);
  ASSERT_TRUE(core::write_recording(folder / "Gig.lumikorec", sample("Gig", "c")));
  ASSERT_TRUE(core::write_recording(folder / "Other.lumikorec", sample("Other", "c")));
  // Shared by the test and the player threads, under `m`. `started` numbers the players, `stopped`
  // counts those whose work has returned, and threads numbered up to `released` may end. `waited`
  // records that a held thread ran into the hang guard, which happens when something waited for it
  // before its release.
  struct Threads {
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::string> log;
    int started = 0, stopped = 0, released = 0;
    bool waited = false;
  };
  // Shared ownership, because a failed ASSERT returns from the test while player threads may still
  // use this.
  auto threads = std::make_shared<Threads>();
  // Replaces the way players get their threads. The start is logged here, before the thread
  // exists, so a start that comes too early shows up in the log ahead of the previous player's
  // end.
  state->player_threads = [threads](std::function<void()> body) -> std::expected<std::thread, core::Error> {
    int n = 0;
    {
      std::lock_guard lock(threads->m);
      n = ++threads->started;
      threads->log.push_back("start " + std::to_string(n));
    }
    return std::thread([threads, n, body = std::move(body)] {
      body();
      std::unique_lock lock(threads->m);
      ++threads->stopped;
      // The test and the held threads wait on the same condition variable, so one wakeup might
      // reach the wrong waiter; hence notify_all.
      threads->changed.notify_all();
      if (!threads->changed.wait_for(lock, lumiko::core::testing::hang_bound, [&] { return threads->released >= n; }))
        threads->waited = true;
      threads->log.push_back("end " + std::to_string(n));
    });
  };
  // Waits for a condition on the shared counters and returns false after the hang bound, so a
  // broken player fails the test instead of blocking it.
  const auto until = [&](auto done) {
    std::unique_lock lock(threads->m);
    return threads->changed.wait_for(lock, lumiko::core::testing::hang_bound, [&] { return done(*threads); });
  };
  struct Case {
    std::string command;
    json args;
    json playing;  // the playback's file once the command answered
  };
  // The three ways to let a player go: stop it, replace it, or leave its show. The switch names
  // the show that is already active, so the play that follows still finds Other.lumikorec in the
  // same folder.
  const Case cases[] = {
      {"stop_playback", json::object(), nullptr},
      {"play_recording", {{"file", "Other.lumikorec"}}, "Other.lumikorec"},
      {"switch_show", {{"id", "my-venue"}}, nullptr},
  };
  const auto release = [&](int n) {
    {
      std::lock_guard lock(threads->m);
      threads->released = n;
    }
    threads->changed.notify_all();
  };
  // Indexing into a null playback would throw on a const json, so null is passed on and compares
  // equal to the cases that expect nothing playing.
  const auto file_played = [](const json& status) { return status["playback"].is_null() ? json() : status["playback"]["file"]; };
  for (const auto& c : cases) {
    // Without this, the play below would wait for a thread that is still held, until the hang
    // guard gives up.
    release(threads->started);  // the player the last case left goes with the next play
    ok("play_recording", {{"file", "Gig.lumikorec"}});
    // The number of the player for Gig.lumikorec: 1, 3 and 5 over the three rounds, with
    // Other.lumikorec played by 2, 4 and 6.
    const int n = threads->started;
    // Runs at once on this thread when the command runs on the event loop.
    const auto answer = start(c.command, c.args);
    // The player has finished its work, but its thread is still held in the wait above. A
    // replacing play cannot have answered yet, since it needs that thread to end.
    ASSERT_TRUE(until([&](const Threads& t) { return t.stopped >= n; })) << c.command << ": the player never stopped";
    EXPECT_NE(file_played(ok("get_status")), "Gig.lumikorec") << c.command;
    {
      std::lock_guard lock(threads->m);
      // Had the command or the status joined the held thread, nothing would have released it, and
      // the hang guard would have set `waited`.
      EXPECT_FALSE(threads->waited) << c.command << " or the status waited for the player's thread";
    }
    // The next play waits for the player let go: the test lets that one end only once the play waits.
    const bool replaces = c.command == "play_recording";
    // When the command is itself a play, it is the one that waits; otherwise a second play is
    // started to do so.
    const auto next = replaces ? answer : start("play_recording", {{"file", "Other.lumikorec"}});
    lumiko::core::testing::eventually([&] { return state->active_player.waiting_for_retired() > 0; },
                                      std::chrono::milliseconds(1));
    EXPECT_EQ(state->active_player.waiting_for_retired(), 1u) << c.command << ": the next play never waited";
    // Lets the player for Gig.lumikorec end and no later one, so the waiting play can start its
    // own thread and answer.
    release(n);
    const auto reply = finish(answer);
    ASSERT_EQ(reply.status, 200) << c.command << ": " << reply.text;
    EXPECT_EQ(file_played(reply.body), c.playing) << c.command;
    EXPECT_EQ(reply.body["source"], c.playing.is_null() ? "live" : "replay") << c.command;
    if (!replaces) {
      EXPECT_EQ(file_played(finish(next).body), "Other.lumikorec") << c.command;
    }
  }
  // Releases the last player before it is stopped, so its thread can run to its end.
  release(threads->started);
  ok("stop_playback");
  // The stop does not wait for the thread, so the log may still lack its last line. Six players
  // make twelve lines.
  ASSERT_TRUE(until([&](const Threads& t) { return t.log.size() == std::size_t(2 * t.started); }));
  // Each player's thread ended before the next one started.
  std::lock_guard lock(threads->m);
  // The exact sequence start 1, end 1, start 2, end 2 and so on; an overlap of two players would
  // swap neighbouring lines.
  std::vector<std::string> in_turn;
  for (int n = 1; n <= threads->started; ++n) {
    in_turn.push_back("start " + std::to_string(n));
    in_turn.push_back("end " + std::to_string(n));
  }
  EXPECT_EQ(threads->started, 6);
  EXPECT_EQ(threads->log, in_turn);
}

TEST_F(RecordingCommandsTest, TheMusicOffsetIsClampedAndSaved) {
  EXPECT_EQ(ok("set_music_offset", {{"ms", 5000}})["musicOffsetMs"], 1000);
  EXPECT_EQ(ok("set_music_offset", {{"ms", -2000}})["musicOffsetMs"], -1000);
  // The clamped value is what reaches the disk, not the -2000 that was asked for.
  EXPECT_EQ(core::load_preferences(dir / "preferences.json").music_offset_ms, -1000);
}

TEST_F(RecordingCommandsTest, ImportingACaptureAddsARecording) {
  write(dir / "set 1.capture.jsonl", "{\"t\":5000,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AAEC\"}\n");
  choose((dir / "set 1.capture.jsonl").string());
  // Picked although it does not exist, so the later import fails on the absent file and not
  // because the path was never chosen.
  choose((dir / "none.jsonl").string());
  const auto summary = ok("import_capture", {{"path", (dir / "set 1.capture.jsonl").string()}, {"created", kNow}});
  // Both endings of `set 1.capture.jsonl` are dropped to form the recording's name.
  EXPECT_EQ(summary["file"], "set 1.lumikorec");
  EXPECT_EQ(summary["meta"]["source"], "phase0-capture");
  EXPECT_EQ(ok("list_recordings", json::object()).size(), 1u);
  EXPECT_EQ(error("import_capture", {{"path", (dir / "none.jsonl").string()}, {"created", kNow}}),
            "No such file or directory (os error 2)");
}

TEST_F(RecordingCommandsTest, TheExitFinishesARunningRecording) {
  ok("start_recording", {{"name", "Gig"}, {"created", kNow}});
  lumiko::core::on_dmx_frame(*state->live_feed, 3, std::vector<std::uint8_t>{3});
  lumiko::finish_running_recording(*state);
  // The side file must be written on this path too, not just by stop_recording.
  EXPECT_TRUE(fs::exists(folder / "Gig.lumikorec.json"));
  const auto read = core::read_recording(folder / "Gig.lumikorec");
  ASSERT_TRUE(read);
  ASSERT_FALSE(read->frames.empty());
  EXPECT_EQ(read->frames.front().data, std::vector<std::uint8_t>{3});
  lumiko::finish_running_recording(*state);  // nothing runs: nothing happens
}

TEST_F(RecordingCommandsTest, OnlyRecordingsAreDeleted) {
  put("Gig", kNow);
  write(folder / "notes.txt", "my notes");
  // These carry the suffixes of a recording's side files. If `notes.txt` were accepted, they would
  // be deleted along with it.
  for (const char* side : {"notes.txt.json", "notes.txt.m4a", "notes.txt.wav", "notes.txt.wav.part"})
    write(folder / side, "keep");
  // The right extension is not enough: this entry is a link to the show index, and the next one is
  // a folder. Both must be refused.
  fs::create_symlink(dir / "shows" / "index.json", folder / "Linked.lumikorec");
  fs::create_directories(folder / "Folder.lumikorec");
  const struct {
    std::string file, error;
  } cases[] = {{"notes.txt", "not a recording"},
               {"Gig.lumikorec.json", "not a recording"},
               {"Linked.lumikorec", "not a recording"},
               {"Folder.lumikorec", "not a recording"}};
  for (const auto& c : cases) EXPECT_EQ(error("delete_recording", {{"file", c.file}}), c.error) << c.file;
  for (const char* kept : {"notes.txt", "notes.txt.json", "notes.txt.m4a", "notes.txt.wav", "notes.txt.wav.part",
                           "Gig.lumikorec", "Gig.lumikorec.json"})
    EXPECT_TRUE(fs::exists(folder / kept)) << kept;
  EXPECT_TRUE(fs::exists(dir / "shows" / "index.json"));
}

TEST_F(RecordingCommandsTest, MetadataHasLimits) {
  const std::string huge(10 * 1024 * 1024, '9');
  // Besides the oversized text and plain nonsense, these are a day that February never has, a
  // space in place of the `T`, and a time without a zone.
  for (const std::string& created : {huge, std::string("c"), std::string("2026-02-30T10:00:00Z"),
                                     std::string("2026-06-01 12:00:00Z"), std::string("2026-06-01T12:00:00")}) {
    // A failure prints at most 40 characters of the value, since the first one is 10 MiB long.
    EXPECT_EQ(error("start_recording", {{"name", "x"}, {"created", created}}), "`created` must be an ISO 8601 time")
        << created.substr(0, 40);
  }
  EXPECT_EQ(ok("get_status")["recording"], nullptr);
  // Forms of a time the program takes.
  for (const char* created : {"2026-06-01T12:00:00.000Z", "2024-02-29T23:59:60Z", "2026-06-01T14:00:00.5+02:00"}) {
    EXPECT_TRUE(ok("start_recording", {{"name", std::string(10000, 'n')}, {"created", created}})["recording"].is_object())
        << created;
    const auto summary = ok("stop_recording");
    EXPECT_EQ(summary["meta"]["name"], std::string(60, 'n'));
    // The time is stored as it was given; the +02:00 form is not converted to UTC.
    EXPECT_EQ(summary["meta"]["created"], created);
  }
  write(dir / "c.jsonl", "[0,\"ArtDmx\",0,\"AQ==\"]\n");
  choose((dir / "c.jsonl").string());
  // The capture is picked and present, so the creation time is what gets refused; import applies
  // the same check as start_recording.
  EXPECT_EQ(error("import_capture", {{"path", (dir / "c.jsonl").string()}, {"created", huge}}),
            "`created` must be an ISO 8601 time");
}

TEST_F(RecordingCommandsTest, ACaptureWhoseClockStepsBackLastsUntilItsLatestFrame) {
  write(dir / "back.jsonl", "[5000,\"ArtDmx\",0,\"AQ==\"]\n[10,\"ArtDmx\",0,\"Ag==\"]\n[20,\"ArtDmx\",1,\"Aw==\"]\n");
  choose((dir / "back.jsonl").string());
  const auto summary = ok("import_capture", {{"path", (dir / "back.jsonl").string()}, {"created", kNow}});
  // Times count from the earliest frame, not the first line: 5000, 10 and 20 less 10 give 4990, 0
  // and 10. Sorted, the first line of the capture becomes the last frame and sets the duration.
  EXPECT_EQ(summary["durationMs"], 4990);
  const auto read = core::read_recording(folder / "back.lumikorec");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->frames, (std::vector<core::RecordedFrame>{{0, 0, {2}}, {10, 1, {3}}, {4990, 0, {1}}}));
}

TEST_F(RecordingCommandsTest, ACaptureWithoutLineEndsIsRefusedAtItsLineCap) {
  write(dir / "one-line.jsonl", std::string(2 * 1024 * 1024, 'x'));
  choose((dir / "one-line.jsonl").string());
  EXPECT_EQ(error("import_capture", {{"path", (dir / "one-line.jsonl").string()}, {"created", kNow}}),
            "a line of this capture is longer than 65536 bytes");
  // A capture only the page names, never picked by the user, is not read.
  write(dir / "unpicked.jsonl", "[0,\"ArtDmx\",0,\"AQ==\"]\n");
  EXPECT_EQ(error("import_capture", {{"path", (dir / "unpicked.jsonl").string()}, {"created", kNow}}),
            (dir / "unpicked.jsonl").string() + ": not a file chosen in this window's file dialog");
  // None of the refused imports leaves a recording behind.
  EXPECT_EQ(ok("list_recordings").size(), 0u);
}

TEST_F(RecordingCommandsTest, SideFilesThatAreNoPlainFilesCountAsMissing) {
  put("Piped", kNow);
  put("Huge", kNow);
  put("Linked", kNow);
  // The name has to be free before the pipe can take it. Opening a pipe to read normally blocks
  // until a writer comes, so a list that simply opened the side file would hang.
  fs::remove(folder / "Piped.lumikorec.json");
  PlantedPipe planted(folder / "Piped.lumikorec.json", "{}");
  // Still a regular file, but grown to 64 MiB, so its size alone has to rule it out.
  fs::resize_file(folder / "Huge.lumikorec.json", 64ull * 1024 * 1024);
  std::ofstream(dir / "elsewhere.json") << "{}";
  fs::remove(folder / "Linked.lumikorec.json");
  fs::create_symlink(dir / "elsewhere.json", folder / "Linked.lumikorec.json");
  const auto list = ok("list_recordings");
  EXPECT_FALSE(planted.released_a_reader()) << "the list waited on the pipe";
  ASSERT_EQ(list.size(), 3u);
  // Two frames is what sample() wrote, so the summaries were rebuilt from the recordings; the `{}`
  // behind the pipe and the link holds no such count.
  for (const auto& summary : list) EXPECT_EQ(summary["frames"], 2) << summary.dump();
  // The rebuilt summaries replaced what stood there.
  for (const char* side : {"Piped.lumikorec.json", "Huge.lumikorec.json", "Linked.lumikorec.json"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / side))) << side;
  // Still the two bytes `{}`: the rebuilt summary replaced the link and was not written through it
  // to its target.
  EXPECT_EQ(fs::file_size(dir / "elsewhere.json"), 2u);
}

}  // namespace
