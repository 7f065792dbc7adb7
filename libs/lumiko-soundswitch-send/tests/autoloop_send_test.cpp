/*
 * Sends autoloops into writable copies of real sample projects, then checks the project files, the
 * send log and undo. The fixture supplies a SendContext whose probe, clock, ids and step hook are
 * driven by its own fields, so a test scripts a run by setting those before it calls
 * send_autoloops. Pictures of the project folder taken before and after show what a run changed.
 * The kill tests let a forked child die at a chosen step and then run recovery in the parent, over
 * the files the child left.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/autoloop_send.hpp"
#include "lumiko/soundswitch_send/autoloop_slot_state.hpp"
#include "lumiko/soundswitch_send/autoloop_writer.hpp"
#include "lumiko/soundswitch_send/autoloop_index_writer.hpp"
#include "lumiko/soundswitch_send/recover_send.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send/undo_send.hpp"
#include "lumiko/soundswitch_send_testing/project_copy.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

// Fixed start of the test clock, in milliseconds since the epoch of system_clock, so that the
// times in the log don't depend on the machine.
constexpr std::uint64_t start_ms = 1765000000000;

// Replaces the whole file: trunc drops the old content, so shorter bytes leave no old tail. The
// stream is a temporary, closed at the end of the statement, so the file can be read back right
// after the call.
void put(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same picture as testing::snapshot_folder for a flat folder, each file
// read in one call: the kill test takes it twice for every step, and reading
// byte by byte costs minutes under the sanitizers.
testing::FolderSnapshot picture(const fs::path& folder) {
  testing::FolderSnapshot out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // symlink_status doesn't follow links: a link counts as neither folder nor regular file and is
    // kept without bytes.
    const auto status = entry.symlink_status();
    testing::FileState state;
    // The mask keeps the nine permission bits plus set-user-id, set-group-id and sticky.
    state.mode = static_cast<unsigned>(status.permissions()) & 07777;
    state.folder = fs::is_directory(status);
    if (fs::is_regular_file(status)) {
      state.bytes.resize(fs::file_size(entry.path()));
      std::ifstream(entry.path(), std::ios::binary)
          .read(reinterpret_cast<char*>(state.bytes.data()), static_cast<std::streamsize>(state.bytes.size()));
    }
    out.emplace(entry.path().filename().string(), std::move(state));
  }
  return out;
}

// Changes the first match alone. Without a match the text comes back as it was, which SetUp turns
// into a failure by comparing the two.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A copy of a real project whose `.ssproj` says 2.11 (that text alone
// changed), slot 40 saved again as sub-version 13 when asked: the stand-in for
// a project SoundSwitch 2.11 saved.
class AutoloopSend : public ::testing::TestWithParam<const char*> {
 protected:
  // Builds the project copy from nothing but the samples, so a test can remove both folders and
  // call it again for a fresh start. For backups it sets only the path and creates no folder.
  void SetUp() override {
    const fs::path samples = testing::samples_folder(LUMIKO_SHARED_DATA);
    if (!testing::have_real_snapshots(samples)) GTEST_SKIP() << "SoundSwitch sample projects not found at " << samples;
    const fs::path from = samples / GetParam();
    project = scratch.path() / "project";
    backups = scratch.path() / "soundswitch-backups";
    fs::create_directories(project);
    for (const auto& entry : fs::directory_iterator(from)) {
      fs::copy_file(entry.path(), project / entry.path().filename());
      // The copy takes over the sample's mode, so a read-only sample would otherwise give a file
      // that put can't open for writing.
      fs::permissions(project / entry.path().filename(), fs::perms::owner_write, fs::perm_options::add);
    }
    const auto text = slurp(project / ".ssproj");
    const std::string ssproj(text.begin(), text.end());
    const std::string changed = replace_once(ssproj, "\"minor\": 10", "\"minor\": 11");
    ASSERT_NE(changed, ssproj);
    put(project / ".ssproj", std::vector<std::uint8_t>(changed.begin(), changed.end()));
    const auto lights = read_venue_lights(slurp(project / "SoundSwitchVenues.bin"));
    ASSERT_FALSE(lights.empty());
    venue = lights[0].id;
    // Flattens the cells of the first venue's lights into one list; request aims at the first of
    // them.
    for (const auto& light : lights[0].lights)
      for (const auto& cell : light.cells) cells.push_back(cell);
    ASSERT_FALSE(cells.empty());
  }

  void slot_40_as_13() { put(project / "SSAutoLoop40.ssfile", testing::resaved_as_13(slurp(project / "SSAutoLoop40.ssfile"))); }
  std::uint32_t slot_40_bars() { return parse_autoloop_file(slurp(project / "SSAutoLoop40.ssfile"))->bars; }

  // Each call makes a new context, but its functions capture the fixture and read the fields when
  // they are called. Setting now_ms, probes or on_step therefore also affects a context that
  // exists already, and a context must not outlive the fixture.
  SendContext context() {
    SendContext c;
    c.backups = backups;
    c.probe = [this] {
      // Scripted answers are used up from the front, one per probe; once the queue is empty
      // SoundSwitch counts as not running. A test that needs a certain answer at the second probe
      // has to queue one for the first as well.
      if (probes.empty()) return RunningState::NotRunning;
      auto next = std::move(probes.front());
      probes.pop_front();
      return next();
    };
    c.now = [this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)); };
    // Ids are predictable: only the last byte changes, 1 for the first id, 2 for the second. A run
    // repeated from the same count therefore gets the same ids, which the kill tests need to
    // compare files byte by byte.
    c.new_id = [this]() -> std::expected<Guid, SendError> {
      Guid id{};
      id[0] = 0x4C;
      id[15] = static_cast<std::uint8_t>(++ids);
      id[6] = 0x40;
      id[8] = 0x80;
      return id;
    };
    // The hook reports success whatever on_step does, so a test can watch a step, or die in it,
    // but not make it fail.
    c.hooks.step = [this](SendStep step, const fs::path& file) -> std::expected<void, core::Error> {
      if (on_step) on_step(step, file);
      return {};
    };
    return c;
  }

  // One aim on the venue's first head, cued on that head's own track.
  AutoloopToSend request(std::uint32_t bars, bool aimed = true) const {
    AutoloopToSend r = testing::slot_40_request(venue, bars);
    AutoloopTrack track;
    track.node = cells[0].node;
    track.colors = {{0, 2400, {255, 0, 0}, {0, 0, 255}}};
    if (aimed) {
      // The cue names its Position by index into r.aims, here 0 for "Booth". A Position that is
      // already in the project would go into the third field by its id, as the refusal tests do
      // with an unknown one. Without an aim both lists stay empty, and the send has no reason to
      // touch the venues file.
      track.positions = {{0, 2400, {{0, 0u, std::nullopt}}}};
      r.aims = {{"Booth", {1, 2, 3}, {{cells[0].node, cells[0].cell, 0.5, 0.25, false}}}};
    }
    r.tracks = {track};
    return r;
  }

  fs::path send_folder_path() const { return backups / send_folder_name(*read_project(project.string())); }
  // A log that doesn't read fails the test: it is never taken as empty.
  std::vector<StoredEntry> sends() const {
    auto log = read_send_log(send_folder_path());
    EXPECT_TRUE(log) << (log ? "" : send_error_text(log.error()));
    return log ? log->sends : std::vector<StoredEntry>{};
  }

  testing::ScratchFolder scratch{"autoloop-send"};
  fs::path project;
  fs::path backups;
  Guid venue{};
  std::vector<VenueCell> cells;
  std::uint64_t now_ms = start_ms;
  int ids = 0;
  std::deque<std::function<RunningState()>> probes;
  std::function<void(SendStep, const fs::path&)> on_step;
};

// Names that were added, removed or changed, in sorted order so that a test can compare them with
// a fixed list. A file counts as changed when its state differs in any way, so a new mode with the
// same bytes is enough.
std::vector<std::string> changed_names(const testing::FolderSnapshot& before, const testing::FolderSnapshot& after) {
  std::vector<std::string> out;
  for (const auto& [name, state] : after) {
    const auto was = before.find(name);
    if (was == before.end() || !(was->second == state)) out.push_back(name);
  }
  for (const auto& [name, state] : before)
    if (!after.contains(name)) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_P(AutoloopSend, IntoFactorySlot40WithAnAim) {
  slot_40_as_13();
  const auto before = picture(project);
  const auto old_ex = slurp(project / "SoundSwitchAutoLoopsEx.bin");
  const auto old_venues = slurp(project / "SoundSwitchVenues.bin");
  const auto old_file = *parse_autoloop_file(slurp(project / "SSAutoLoop40.ssfile"));

  const auto sent = send_autoloops(context(), project.string(), {request(slot_40_bars())});
  ASSERT_TRUE(sent) << send_error_text(sent.error());
  ASSERT_EQ(sent->size(), 1u);
  EXPECT_EQ((*sent)[0].slot, 40u);
  EXPECT_EQ((*sent)[0].replaced, (Replaced{Replaced::Kind::Factory, 40}));
  ASSERT_EQ((*sent)[0].positions.size(), 1u);

  const auto after = picture(project);
  EXPECT_EQ(changed_names(before, after),
            (std::vector<std::string>{"SSAutoLoop40.ssfile", "SoundSwitchAutoLoopsEx.bin", "SoundSwitchVenues.bin"}));
  // The modes are compared as well because a file that is replaced rather than written in place
  // could come out with other permissions.
  for (const auto& [name, state] : after) EXPECT_EQ(state.mode, before.at(name).mode) << name;

  // The index file: record 39's bytes alone.
  const auto new_ex = slurp(project / "SoundSwitchAutoLoopsEx.bin");
  const auto old_index = *parse_autoloop_index(old_ex);
  const auto new_index = *parse_autoloop_index(new_ex);
  EXPECT_EQ(new_index.lists, old_index.lists);
  for (std::size_t n = 0; n < old_index.records.size(); ++n) {
    const auto& o = old_index.records[n];
    const auto& m = new_index.records[n];
    // Index records count from 0 and slots from 1, so slot 40 is record 39. Its new name can have
    // another length and shift the records behind it, which is why the others are compared through
    // their own start and end in each file.
    if (o.index == 39) {
      EXPECT_EQ(m.name, "Lumiko 40");
      continue;
    }
    EXPECT_TRUE(std::equal(old_ex.begin() + static_cast<std::ptrdiff_t>(o.start), old_ex.begin() + static_cast<std::ptrdiff_t>(o.end),
                           new_ex.begin() + static_cast<std::ptrdiff_t>(m.start), new_ex.begin() + static_cast<std::ptrdiff_t>(m.end)));
  }
  // The venues file: one Position more, the rest as it was.
  const auto new_venues = slurp(project / "SoundSwitchVenues.bin");
  const auto old_positions = *read_positions(old_venues);
  const auto new_positions = *read_positions(new_venues);
  ASSERT_EQ(new_positions.records.size(), old_positions.records.size() + 1);
  // The new Position goes at the end of the list, and the send reports its id as text.
  EXPECT_EQ(guid_text(new_positions.records.back().id), (*sent)[0].positions[0]);
  EXPECT_EQ(read_venue_lights(new_venues), read_venue_lights(old_venues));
  // The slot file: the project's section first, the factory sections as they were.
  const auto file = *parse_autoloop_file(slurp(project / "SSAutoLoop40.ssfile"));
  ASSERT_EQ(file.sections.size(), old_file.sections.size() + 1);
  EXPECT_EQ(file.sections[0].venue, venue);
  for (std::size_t n = 0; n < old_file.sections.size(); ++n) EXPECT_EQ(file.sections[n + 1], old_file.sections[n]);

  // The log and the slot list: slot 40 is the program's own now.
  const auto log = read_send_log(send_folder_path());
  ASSERT_TRUE(log);
  ASSERT_EQ(log->sends.size(), 1u);
  const auto& entry = log->sends[0];
  ASSERT_EQ(entry.files.size(), 3u);
  EXPECT_EQ(entry.files[0].name, "SoundSwitchVenues.bin");
  EXPECT_EQ(entry.files[1].name, "SSAutoLoop40.ssfile");
  EXPECT_EQ(entry.files[2].name, "SoundSwitchAutoLoopsEx.bin");
  // The plain index file is kept here too, although this send changes only the Ex file, as the
  // list of changed names above shows.
  EXPECT_TRUE(fs::exists(send_folder_path() / "first-autoloops" / "SoundSwitchAutoLoops.bin"));
  EXPECT_TRUE(fs::exists(send_folder_path() / "first.bin"));
  const auto catalogue = build_factory_catalogue(new_venues);
  const auto analysed = read_project_autoloops(40, slurp(project / "SSAutoLoop40.ssfile"),
                                               SlotIndexEntry{"Lumiko 40", slot_40_bars()}, catalogue);
  ASSERT_TRUE(analysed);
  // A slot is recognised as the program's own by an entry that agrees in slot, name, length and
  // fingerprint, so the fingerprint is taken from the slot file as it now stands on disk.
  EXPECT_NE(last_sent_autoloop(*log, 40, "Lumiko 40", slot_40_bars(), analysed->fingerprint), nullptr);

  // The same send again: own, the same Position, nothing written into the project.
  now_ms += 1000;
  const auto again = send_autoloops(context(), project.string(), {request(slot_40_bars())});
  ASSERT_TRUE(again) << send_error_text(again.error());
  EXPECT_EQ((*again)[0].replaced, (Replaced{Replaced::Kind::Own, 0}));
  EXPECT_EQ((*again)[0].positions, (*sent)[0].positions);
  EXPECT_EQ(testing::snapshot_difference(after, picture(project)), "");
}

TEST_P(AutoloopSend, IntoAnEmptiedSlot40) {
  // Slot 40 emptied as SoundSwitch would: file, record and list entry gone.
  const auto real_ex = slurp(project / "SoundSwitchAutoLoopsEx.bin");
  auto index = *parse_autoloop_index(real_ex);
  // Copied by value: the erase below would leave a pointer into index.records dangling or on
  // another record.
  const IndexRecord record = *find_index_record(index, 39);
  std::erase_if(index.records, [](const IndexRecord& r) { return r.index == 39; });
  std::erase(index.lists[0], 39u);
  put(project / "SoundSwitchAutoLoopsEx.bin", encode_index_file(index));
  fs::remove(project / "SSAutoLoop40.ssfile");

  // Length and name come from the removed record, since the index file must end up byte for byte
  // as it was. No aim is sent, so the venues file stays out and the log entry has two files.
  auto r = request(record.bars, false);
  r.name = record.name;
  const auto sent = send_autoloops(context(), project.string(), {r});
  ASSERT_TRUE(sent) << send_error_text(sent.error());
  EXPECT_EQ((*sent)[0].replaced, (Replaced{Replaced::Kind::Empty, 0}));
  EXPECT_TRUE((*sent)[0].positions.empty());
  // Record after index 38, 39 back at its default place in bank 0: the real file again.
  EXPECT_TRUE(slurp(project / "SoundSwitchAutoLoopsEx.bin") == real_ex);
  const auto file = parse_autoloop_file(slurp(project / "SSAutoLoop40.ssfile"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->sections.size(), 1u);
  const auto log = sends();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_EQ(log[0].files.size(), 2u);
  // The first file is the slot file. It didn't exist before the send, so there is nothing to back
  // up and no hash of earlier bytes.
  EXPECT_FALSE(log[0].files[0].backup);
  EXPECT_FALSE(log[0].files[0].before_sha256);
}

TEST_P(AutoloopSend, RefusalsLeaveTheProjectAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> prepare;  // on the copy, before the picture
    std::function<AutoloopToSend()> request;
    std::string kind;
  };
  // Reads the length when it is called, not when the table is built: each case gets a new project
  // copy, and its request must fit the file that prepare left there.
  const auto bars = [this] { return slot_40_bars(); };
  const std::vector<Case> cases = {
      {"a sub-version 12 file", [] {}, [&] { return request(bars()); }, "check"},
      {"a length the other venues' cues don't have", [this] { slot_40_as_13(); },
       [&] { return request(bars() == 32 ? 64 : 32); }, "length-differs"},
      {"a 2.10 project",
       [this] {
         slot_40_as_13();
         const auto text = slurp(project / ".ssproj");
         const std::string changed = replace_once(std::string(text.begin(), text.end()), "\"minor\": 11", "\"minor\": 10");
         put(project / ".ssproj", std::vector<std::uint8_t>(changed.begin(), changed.end()));
       },
       [&] { return request(bars()); }, "unknown-version"},
      {"no Ex file", [this] { slot_40_as_13(); fs::remove(project / "SoundSwitchAutoLoopsEx.bin"); },
       [&] { return request(bars()); }, "io"},
      {"node 99", [this] { slot_40_as_13(); },
       [&] {
         auto r = request(bars(), false);
         r.tracks[0].node = 99;
         return r;
       },
       "unknown-light"},
      {"an unknown Position", [this] { slot_40_as_13(); },
       [&] {
         auto r = request(bars(), false);
         Guid unknown{};
         unknown[0] = 0xAB;
         r.tracks[0].positions = {{0, 2400, {{0, std::nullopt, unknown}}}};
         return r;
       },
       "position-gone"},
      {"SoundSwitch running at the second probe",
       [this] {
         slot_40_as_13();
         probes = {[] { return RunningState::NotRunning; }, [] { return RunningState::Running; }};
       },
       [&] { return request(bars()); }, "soundswitch-running"},
      {"the slot file changed by the second probe",
       [this] {
         slot_40_as_13();
         // The second probe doubles as a moment in the middle of the send: by then the slot file
         // has been read, and the send has to notice that it no longer matches. Flipping one bit
         // is sure to give other bytes of the same length.
         probes = {[] { return RunningState::NotRunning; },
                   [this] {
                     auto bytes = slurp(project / "SSAutoLoop40.ssfile");
                     bytes[100] ^= 1;
                     put(project / "SSAutoLoop40.ssfile", bytes);
                     return RunningState::NotRunning;
                   }};
       },
       [&] { return request(bars()); }, "changed-while-sending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest calls SetUp once per test, so each case rebuilds the copy by hand. The queue is
    // cleared because a case refused early can leave answers unused, and the next case would get
    // them.
    fs::remove_all(project);
    fs::remove_all(backups);
    SetUp();
    probes.clear();
    c.prepare();
    const auto before = picture(project);
    const auto sends_before = sends();
    const auto sent = send_autoloops(context(), project.string(), {c.request()});
    ASSERT_FALSE(sent);
    EXPECT_EQ(send_error_kind_word(sent.error()), c.kind) << send_error_text(sent.error());
    if (c.kind != "changed-while-sending") {
      EXPECT_EQ(testing::snapshot_difference(before, picture(project)), "");
    } else {
      // Only the test's own change.
      EXPECT_EQ(changed_names(before, picture(project)), (std::vector<std::string>{"SSAutoLoop40.ssfile"}));
    }
    // A refused send adds no entry to the log, so the history shows only sends that went ahead.
    EXPECT_EQ(sends(), sends_before);
    if (std::string_view(c.what) == "no Ex file") {
      const auto* read = std::get_if<send_errors::Read>(&sent.error().value);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->error.kind, ProjectReadErrorKind::Io);
      EXPECT_EQ(read->error.path, (project / "SoundSwitchAutoLoopsEx.bin").string());
      EXPECT_EQ(read->error.error, "No such file or directory");
    }
  }
}

TEST_P(AutoloopSend, RequestChecksComeFirst) {
  // If the probe were asked, Running would lead to a different refusal. The answer still waiting
  // in the queue at the end proves that both requests were turned down before that.
  probes = {[] { return RunningState::Running; }};
  const auto none = send_autoloops(context(), project.string(), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(send_error_text(none.error()), "the autoloop can't be sent: no autoloops");
  const auto twice = send_autoloops(context(), project.string(), {request(8, false), request(8, false)});
  ASSERT_FALSE(twice);
  EXPECT_EQ(send_error_text(twice.error()), "the autoloop can't be sent: a slot twice");
  EXPECT_EQ(probes.size(), 1u);  // SoundSwitch wasn't asked about
}

// Killed (SIGKILL) at every step of an autoloop send, and of its undo (files
// written back in reverse, a slot file taken away), then the program started
// again: no temporary in the project, every file as before or every file as
// after, the log reads, and the history and Undo Send agree with the files.
class AutoloopKill : public AutoloopSend {
 protected:
  // Puts the project back from a picture and drops the backups with their log, so that each round
  // starts without history. The mode is set after the bytes, since a read-only file couldn't be
  // written.
  void restore(const testing::FolderSnapshot& picture_of) {
    fs::remove_all(project);
    fs::remove_all(backups);
    fs::create_directories(project);
    for (const auto& [name, state] : picture_of)
      put(project / name, state.bytes), fs::permissions(project / name, static_cast<fs::perms>(state.mode));
    // Starts the id count again, so that the next send gives its Position the same id as the first
    // run did; otherwise its files could never equal the picture taken then.
    ids = 0;
  }

  // `run` in a child killed at its k-th step; false when it ended first.
  bool killed_at(int k, const std::function<void()>& run) {
    // The child works on its own copy of memory, so its on_step, id count and used-up probes don't
    // reach the parent; only the files on disk do. SIGKILL can't be caught, so no destructor or
    // other clean-up runs in the child, as in a real crash.
    const pid_t child = fork();
    if (child == 0) {
      int seen = 0;
      on_step = [&](SendStep, const fs::path&) {
        if (++seen == k) ::kill(::getpid(), SIGKILL);
      };
      // When the run ends before step k, _exit leaves without destructors or exit handlers. A
      // normal return would let the child go on with the test and remove the scratch folder the
      // parent still uses.
      run();
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    // A child that ended by itself, or died of another signal, gives false, so a crash isn't taken
    // for the planned kill.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // After the new start: true when the project is as after the send.
  bool expect_recovered(const testing::FolderSnapshot& before, const testing::FolderSnapshot& after) {
    // Recovery gets the same hook, so the counter has to go first: in SendAtEveryStep it adds to
    // the variable that bounds the loop, and steps taken by recovery would lengthen it.
    on_step = nullptr;
    EXPECT_TRUE(recover_sends_at_start(context()).empty());
    const auto now = picture(project);
    for (const auto& [name, state] : now) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    // A mix of old and new files matches neither picture, so it fails the check below; the
    // pictures include the modes.
    const bool as_before = testing::snapshot_difference(before, now).empty();
    const bool as_after = testing::snapshot_difference(after, now).empty();
    EXPECT_TRUE(as_before || as_after) << testing::snapshot_difference(before, now);
    const auto logged = sends();
    for (const auto& entry : logged) EXPECT_EQ(entry.state, EntryState::Completed);
    SendLog log{logged};
    // The result points into log, which therefore has to stay alive until the end of the checks.
    // After a send that stands, each file must have the hash the entry recorded, with an empty
    // text for a file that is absent; otherwise there must be nothing to undo.
    const StoredEntry* last = send_to_undo(log);
    if (as_after) {
      EXPECT_NE(last, nullptr);
      if (last) {
        for (const auto& file : last->files)
          EXPECT_EQ(now.contains(file.name) ? sha256_hex(now.at(file.name).bytes) : "", file.after_sha256) << file.name;
      }
    } else {
      EXPECT_EQ(last, nullptr);
    }
    return as_after;
  }

  void expect_undo_to(const testing::FolderSnapshot& original) {
    const auto logged = sends();
    ASSERT_FALSE(logged.empty());
    const auto undone = undo_send(context(), project.string(), logged.back().at_ms, false);
    ASSERT_TRUE(undone) << send_error_text(undone.error());
    EXPECT_EQ(testing::snapshot_difference(original, picture(project)), "");
  }
};

// A first run without a kill counts the steps and gives the picture of a finished send. Each round
// then starts from the same files and ids, so it passes the same steps: with 12 of them, k goes
// from 1 to 12 and the child must die each time.
TEST_P(AutoloopKill, SendAtEveryStep) {
  slot_40_as_13();
  const auto original = picture(project);
  const auto r = request(slot_40_bars());
  int steps = 0;
  on_step = [&](SendStep, const fs::path&) { ++steps; };
  ASSERT_TRUE(send_autoloops(context(), project.string(), {r}));
  const auto sent = picture(project);
  ASSERT_GT(steps, 5);
  int landed = 0;
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    restore(original);
    ASSERT_TRUE(killed_at(k, [&] { (void)send_autoloops(context(), project.string(), {r}); }));
    if (expect_recovered(original, sent)) {
      ++landed;
      expect_undo_to(original);
    }
  }
  // At least one kill has to come late enough for recovery to keep the send; otherwise the checks
  // on a kept send and its undo would never have run.
  EXPECT_GE(landed, 1);
}

// Each round makes a whole send in the parent, with no hook set, and kills only the undo in the
// child. Files as after the send mean that the undo didn't take hold, so it must still be
// possible; files as before mean that recovery finished it, and the log has to say so.
TEST_P(AutoloopKill, UndoAtEveryStep) {
  slot_40_as_13();
  const auto original = picture(project);
  const auto r = request(slot_40_bars());
  ASSERT_TRUE(send_autoloops(context(), project.string(), {r}));
  const auto sent = picture(project);
  int steps = 0;
  on_step = [&](SendStep, const fs::path&) { ++steps; };
  ASSERT_TRUE(undo_send(context(), project.string(), sends().back().at_ms, false));
  ASSERT_GT(steps, 4);
  int undone = 0;
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    restore(original);
    on_step = nullptr;
    ASSERT_TRUE(send_autoloops(context(), project.string(), {r}));
    ASSERT_TRUE(killed_at(k, [&] { (void)undo_send(context(), project.string(), sends().back().at_ms, false); }));
    if (expect_recovered(original, sent)) {
      expect_undo_to(original);
    } else {
      ++undone;
      // The history shows the send as undone.
      const auto logged = sends();
      ASSERT_FALSE(logged.empty());
      EXPECT_TRUE(logged.back().undone_at_ms.has_value());
    }
  }
  // As with landed above: without one finished undo, the check on undone_at_ms would never have
  // run.
  EXPECT_GE(undone, 1);
}

// Only the tests declared for AutoloopKill run here; gtest doesn't repeat those of the base
// fixture for a derived one.
INSTANTIATE_TEST_SUITE_P(Snapshots, AutoloopKill, ::testing::Values("c05e3be", "805f6c9"));

TEST_P(AutoloopSend, TwoAutoloopsWithAnAimEach) {
  slot_40_as_13();
  put(project / "SSAutoLoop41.ssfile", testing::resaved_as_13(slurp(project / "SSAutoLoop41.ssfile")));
  auto forty = request(slot_40_bars());
  auto forty_one = request(parse_autoloop_file(slurp(project / "SSAutoLoop41.ssfile"))->bars);
  forty_one.slot = 41;
  forty_one.name = "Lumiko 41";
  // Another name and pan make this a different aim, so two new Positions are expected. An aim
  // equal to an earlier one can get the same Position, as the repeated send to slot 40 shows.
  forty_one.aims[0].name = "Stage";
  forty_one.aims[0].heads[0].pan = 0.75;
  const auto sent = send_autoloops(context(), project.string(), {forty, forty_one});
  ASSERT_TRUE(sent) << send_error_text(sent.error());
  ASSERT_EQ(sent->size(), 2u);
  const auto positions = *read_positions(slurp(project / "SoundSwitchVenues.bin"));
  ASSERT_GE(positions.records.size(), 2u);
  // New Positions are appended in the order of the requests: the last but one belongs to slot 40,
  // the last to slot 41.
  const auto& first = positions.records[positions.records.size() - 2];
  const auto& second = positions.records.back();
  EXPECT_EQ((*sent)[0].positions, std::vector<std::string>{guid_text(first.id)});
  EXPECT_EQ((*sent)[1].positions, std::vector<std::string>{guid_text(second.id)});
  EXPECT_EQ(first.name, "Booth");
  EXPECT_EQ(second.name, "Stage");
  // Both records in the one index file.
  const auto index = *parse_autoloop_index(slurp(project / "SoundSwitchAutoLoopsEx.bin"));
  EXPECT_EQ(find_index_record(index, 39)->name, "Lumiko 40");
  EXPECT_EQ(find_index_record(index, 40)->name, "Lumiko 41");
  // Each slot file cues its own aim's Position.
  for (const auto& [slot, id] : {std::pair{40u, first.id}, std::pair{41u, second.id}}) {
    const auto file = *parse_autoloop_file(slurp(project / autoloop_file_name(slot)));
    // sections[0] is the project's own section, and cells[0].node is the node that request cues.
    // Resolving the cues to ids shows that index 0 meant each autoloop's own first aim, not the
    // first aim of the whole send.
    const auto& track = *std::find_if(file.sections[0].tracks.begin(), file.sections[0].tracks.end(),
                                      [&](const NodeTrack& t) { return t.node == cells[0].node; });
    const auto cued = ids_for_nodes(track.positions.entries, track.position_cues);
    ASSERT_EQ(cued.size(), 1u);
    EXPECT_EQ(cued[0], id);
  }
}

TEST_P(AutoloopSend, UnchangedBeforeWrite) {
  const auto read = read_project(project.string());
  ASSERT_TRUE(read);
  const auto file_40 = slurp(project / "SSAutoLoop40.ssfile");
  const auto file_3 = slurp(project / "SSAutoLoop3.ssfile");
  struct Case {
    const char* what;
    std::vector<FileChange> files;
    bool changed;
  };
  // Each change holds a name, the bytes expected on disk now and the bytes to write. Without
  // expected bytes the file must not exist yet; without new bytes it is to be taken away.
  const std::vector<Case> cases = {
      {"as read", {{"SSAutoLoop40.ssfile", file_40, std::nullopt}, {"SSAutoLoop41.ssfile", slurp(project / "SSAutoLoop41.ssfile"), file_40}}, false},
      {"a file that exists now", {{"SSAutoLoop40.ssfile", std::nullopt, file_40}}, true},
      {"a file that is gone now", {{"SSAutoLoop40.ssfile", file_40, std::nullopt}, {"SSAutoLoop3.ssfile", file_3, std::nullopt}}, true},
      {"other bytes", {{"SSAutoLoop40.ssfile", slurp(project / "SSAutoLoop41.ssfile"), file_40}}, true},
  };
  // Removed only after its bytes went into the table, so that the third case expects a file that
  // is gone. The first case still passes, which shows that a slot file missing from the list of
  // changes isn't checked.
  fs::remove(project / "SSAutoLoop3.ssfile");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto checked = check_unchanged_before_write(*read, c.files);
    if (!c.changed) {
      EXPECT_TRUE(checked) << send_error_text(checked.error());
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_TRUE(std::holds_alternative<send_errors::ChangedWhileSending>(checked.error().value));
  }
  // The file is absent, just as the change expects, so it is the name alone that gets this
  // refused, and with another error than a changed file gives.
  const auto not_ours = check_unchanged_before_write(*read, {{"SSAutoLoop200.ssfile", std::nullopt, file_40}});
  ASSERT_FALSE(not_ours);
  EXPECT_EQ(send_error_text(not_ours.error()),
            "the new venue file failed a check (a file a send doesn't write); nothing was written");
  // The venues file saved meanwhile.
  auto venues = slurp(project / "SoundSwitchVenues.bin");
  venues.push_back(0);
  put(project / "SoundSwitchVenues.bin", venues);
  // No changes are listed, yet the check fails: the venues file is compared with the project as it
  // was read, whether or not the send would write it. One byte more is enough.
  const auto saved = check_unchanged_before_write(*read, {});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(std::holds_alternative<send_errors::ChangedWhileSending>(saved.error().value));
}

INSTANTIATE_TEST_SUITE_P(Snapshots, AutoloopSend, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
