// Undo of autoloop sends, file by file, on copies of the real projects. The
// autoloop send itself is built elsewhere; these entries and backups are made
// by hand the way it leaves them: copies in "autoloops-before-{at}", the
// venues file's in "before-{at}.bin", one FileEntry per changed file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/soundswitch_send/autoloop_index_writer.hpp"
#include "lumiko/soundswitch_send/recover_send.hpp"

#include "send_project_fixture.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::fixed_now_ms;
using testing::put_bytes;
using testing::SendProject;

constexpr std::uint64_t sent_at = fixed_now_ms - 60000;

class UndoAutoloop : public SendProject {
 protected:
  void SetUp() override {
    SendProject::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Before the send slot 9 was empty: no SSAutoLoop9.ssfile, and no record
    // of it in the index.
    fs::remove(project / "SSAutoLoop9.ssfile");
    index_listing_9 = file_bytes(project / "SoundSwitchAutoLoops.bin");
    auto index = parse_autoloop_index(index_listing_9);
    ASSERT_TRUE(index);
    ASSERT_NE(find_index_record(*index, 8), nullptr) << "the real index lists slot 9";
    std::erase_if(index->records, [](const IndexRecord& r) { return r.index == 8; });
    for (auto& list : index->lists) std::erase(list, 8u);
    put_bytes(project / "SoundSwitchAutoLoops.bin", encode_index_file(*index));
    original = testing::snapshot_folder(project);
    auto read = read_project(project.string());
    ASSERT_TRUE(read);
    folder = backups / send_folder_name(*read);
    fs::create_directories(folder / autoloops_before_name(sent_at));
  }

  // The send: changes the named files (a file missing before is created) and
  // logs them in the send's order.
  void send(const std::vector<std::string>& names) {
    StoredEntry entry;
    entry.at_ms = sent_at;
    entry.before_sha256 = sha256_hex(original_venues);
    entry.after_sha256 = entry.before_sha256;
    // Slot 5 held a factory autoloop; slot 9 was empty, its file new.
    entry.autoloops = {{venue, 5, "Chase", 16, "f", "c", {Replaced::Kind::Factory, 5}, {}, std::nullopt},
                       {venue, 9, "Sweep", 16, "g", "d", {Replaced::Kind::Empty, 0}, {}, std::nullopt}};
    for (const auto& name : names) {
      const fs::path path = project / name;
      FileEntry file{name, std::nullopt, std::nullopt, ""};
      if (fs::exists(path)) {
        const auto before = file_bytes(path);
        file.backup = backup_file_name(sent_at, name);
        file.before_sha256 = sha256_hex(before);
        put_bytes(folder / *file.backup, before);
      }
      std::vector<std::uint8_t> after = fs::exists(path) ? file_bytes(path) : std::vector<std::uint8_t>{0x53, 0x53};
      after.push_back(0x42);  // what the send wrote
      put_bytes(path, after);
      file.after_sha256 = sha256_hex(after);
      if (name == "SoundSwitchVenues.bin") entry.after_sha256 = file.after_sha256;
      entry.files.push_back(file);
    }
    ASSERT_TRUE(write_send_log(folder, {entry}));
    sent = testing::snapshot_folder(project);
  }

  std::vector<std::pair<SendStep, std::string>> project_steps() const {
    std::vector<std::pair<SendStep, std::string>> out;
    for (const auto& s : steps)
      if (s.first != SendStep::Backup && s.first != SendStep::Log) out.push_back(s);
    return out;
  }

  fs::path folder;
  std::vector<std::uint8_t> index_listing_9;  // the real project's index, which lists slot 9
  testing::FolderSnapshot sent;
  const std::vector<std::string> three = {"SoundSwitchVenues.bin", "SSAutoLoop5.ssfile", "SoundSwitchAutoLoops.bin"};
};

TEST_P(UndoAutoloop, ThreeFilesBackIndexFirstVenuesLast) {
  send(three);
  const auto undone = undo_send(context(), project.string(), sent_at, false);
  ASSERT_TRUE(undone) << send_error_text(undone.error());
  EXPECT_EQ(undone->autoloops.size(), 2u);
  EXPECT_EQ(project_difference(), "");
  const std::vector<std::pair<SendStep, std::string>> order = {
      {SendStep::Write, "SoundSwitchAutoLoops.bin"}, {SendStep::Written, "SoundSwitchAutoLoops.bin"},
      {SendStep::Write, "SSAutoLoop5.ssfile"},       {SendStep::Written, "SSAutoLoop5.ssfile"},
      {SendStep::Write, "SoundSwitchVenues.bin"},    {SendStep::Written, "SoundSwitchVenues.bin"}};
  EXPECT_EQ(project_steps(), order);
  // What the undo replaced is kept.
  const std::string n = std::to_string(fixed_now_ms);
  EXPECT_EQ(file_bytes(folder / ("undone-" + n + ".bin")), sent.at("SoundSwitchVenues.bin").bytes);
  EXPECT_EQ(file_bytes(folder / ("autoloops-undone-" + n) / "SSAutoLoop5.ssfile"), sent.at("SSAutoLoop5.ssfile").bytes);
  EXPECT_EQ(file_bytes(folder / ("autoloops-undone-" + n) / "SoundSwitchAutoLoops.bin"),
            sent.at("SoundSwitchAutoLoops.bin").bytes);
  EXPECT_EQ(log().sends[0].undone_at_ms, fixed_now_ms);
}

TEST_P(UndoAutoloop, ACreatedFileIsTakenAwayAndKept) {
  send({"SSAutoLoop9.ssfile"});
  ASSERT_TRUE(undo_send(context(), project.string(), sent_at, false));
  EXPECT_EQ(project_difference(), "");
  EXPECT_EQ(file_bytes(folder / ("autoloops-undone-" + std::to_string(fixed_now_ms)) / "SSAutoLoop9.ssfile"),
            sent.at("SSAutoLoop9.ssfile").bytes);
}

// The undo of an autoloop send that rewrote three files and created a slot
// file, killed (SIGKILL) at every step, then the program started again: no
// temporary, every file as before or every file as after the send, the log
// reads and says which, and Undo Send agrees.
TEST_P(UndoAutoloop, KilledAtEveryStep) {
  const std::vector<std::string> four = {"SoundSwitchVenues.bin", "SSAutoLoop5.ssfile", "SSAutoLoop9.ssfile",
                                         "SoundSwitchAutoLoops.bin"};
  send(four);
  const auto sent_log = log();
  const auto sent_backups = testing::snapshot_folder(folder / autoloops_before_name(sent_at));
  const auto sent_venues_copy = file_bytes(folder / before_copy_name(sent_at));
  ASSERT_TRUE(undo_send(context(), project.string(), sent_at, false));
  const int count = static_cast<int>(steps.size());
  ASSERT_GE(count, 10);
  int undone = 0;
  for (int k = 1; k <= count; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    // The project and the send folder as the send left them.
    for (const auto& [name, state] : sent) put_bytes(project / name, state.bytes);
    fs::remove_all(folder);
    fs::create_directories(folder / autoloops_before_name(sent_at));
    for (const auto& [name, state] : sent_backups)
      put_bytes(folder / autoloops_before_name(sent_at) / name, state.bytes);
    put_bytes(folder / before_copy_name(sent_at), sent_venues_copy);
    ASSERT_TRUE(write_send_log(folder, sent_log.sends));

    const pid_t child = ::fork();
    if (child == 0) {
      int seen = 0;
      on_step = [&](SendStep, const fs::path&) -> std::expected<void, core::Error> {
        if (++seen == k) ::raise(SIGKILL);
        return {};
      };
      (void)undo_send(context(), project.string(), sent_at, false);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    on_step = nullptr;
    EXPECT_TRUE(recover_sends_at_start(context()).empty());
    const auto now = testing::snapshot_folder(project);
    for (const auto& [name, state] : now) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    const bool as_before = testing::snapshot_difference(original, now).empty();
    const bool as_after = testing::snapshot_difference(sent, now).empty();
    ASSERT_TRUE(as_before || as_after) << testing::snapshot_difference(original, now);
    auto read = read_send_log(folder);
    ASSERT_TRUE(read) << send_error_text(read.error());
    ASSERT_EQ(read->sends.size(), 1u);
    EXPECT_EQ(read->sends[0].state, EntryState::Completed);
    EXPECT_EQ(read->sends[0].undone_at_ms.has_value(), as_before);
    if (as_before) {
      ++undone;
    } else {
      ASSERT_TRUE(undo_send(context(), project.string(), sent_at, false));
      EXPECT_EQ(project_difference(), "");
    }
  }
  EXPECT_GE(undone, 1);
}

TEST_P(UndoAutoloop, NoFilesMakesAnEmptyUndoneFolder) {
  send({});
  ASSERT_TRUE(undo_send(context(), project.string(), sent_at, false));
  EXPECT_EQ(project_difference(), "");
  EXPECT_TRUE(fs::is_empty(folder / ("autoloops-undone-" + std::to_string(fixed_now_ms))));
  EXPECT_TRUE(project_steps().empty());
}

TEST_P(UndoAutoloop, AFailedWriteIsPutBack) {
  send(three);
  on_step = [](SendStep step, const fs::path& file) -> std::expected<void, core::Error> {
    if (step == SendStep::Write && file.filename() == "SoundSwitchVenues.bin")
      return std::unexpected(core::make_error("device gone"));
    return {};
  };
  const auto failed = undo_send(context(), project.string(), sent_at, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(send_error_reply(failed.error()).kind, "write-failed-restored");
  EXPECT_EQ(send_error_text(failed.error()),
            (project / "SoundSwitchVenues.bin").string() + ": device gone; every file written is back as it was");
  EXPECT_EQ(testing::snapshot_difference(sent, testing::snapshot_folder(project)), "");
  EXPECT_FALSE(log().sends[0].undone_at_ms);

  // Tried again, it goes through; its copies don't replace the first try's.
  on_step = {};
  ASSERT_TRUE(undo_send(context(), project.string(), sent_at, false));
  EXPECT_EQ(project_difference(), "");
  EXPECT_EQ(log().sends[0].undone_at_ms, fixed_now_ms + 1);
}

TEST_P(UndoAutoloop, ChecksBeforeWriting) {
  send(three);
  const auto entry = log().sends[0];
  auto expect_refused = [&](const char* what, const std::vector<FileEntry>& files, bool force,
                            std::string_view kind) {
    const auto before = testing::snapshot_folder(project);
    const auto refused = undo_send_files(project, folder, files, fixed_now_ms, context().probe, force);
    ASSERT_FALSE(refused) << what;
    EXPECT_EQ(send_error_reply(refused.error()).kind, kind) << what << ": " << send_error_text(refused.error());
    EXPECT_EQ(testing::snapshot_difference(before, testing::snapshot_folder(project)), "") << what;
  };
  auto files = entry.files;
  files[1].before_sha256.reset();
  expect_refused("backup without digest", files, false, "backup-missing");
  files = entry.files;
  files[1].backup = "autoloops-before-" + std::to_string(sent_at) + "/../../../../" + project.filename().string() +
                    "/SSAutoLoop5.ssfile";
  expect_refused("backup outside the send folder", files, true, "backup-missing");
  files = entry.files;
  files[2].name = ".ssproj";
  expect_refused("a file a send doesn't write", files, true, "check");

  // SoundSwitch saved the autoloop file after the send.
  put_bytes(project / "SSAutoLoop5.ssfile", {1, 2, 3});
  expect_refused("changed since the send", entry.files, false, "changed-since-send");
  // Forced, the file reverted by hand to its state before the send needs no
  // write; the others go back.
  put_bytes(project / "SSAutoLoop5.ssfile", original.at("SSAutoLoop5.ssfile").bytes);
  ASSERT_TRUE(undo_send_files(project, folder, entry.files, fixed_now_ms, context().probe, true, context().hooks));
  EXPECT_EQ(project_difference(), "");
  for (const auto& s : project_steps()) EXPECT_NE(s.second, "SSAutoLoop5.ssfile");
}

TEST_P(UndoAutoloop, SoundSwitchSavesJustBeforeTheWrite) {
  send(three);
  probe_script = {[] { return RunningState::NotRunning; },
                  [&] {
                    put_bytes(project / "SoundSwitchAutoLoops.bin", {9, 9});
                    return RunningState::NotRunning;
                  }};
  const auto refused = undo_send(context(), project.string(), sent_at, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(send_error_reply(refused.error()).kind, "changed-while-sending");
  EXPECT_TRUE(project_steps().empty());
}

// The number of a process that has ended.
std::uint64_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<std::uint64_t>(child);
}

// A send cut off with its files half as before, half as after: the venues
// file and the slot file as after it, the index back as before.
class RecoverAutoloop : public UndoAutoloop {
 protected:
  void cut_off(std::uint64_t pid) {
    send(three);
    put_bytes(project / "SoundSwitchAutoLoops.bin", original.at("SoundSwitchAutoLoops.bin").bytes);
    mark(pid);
  }
  void mark(std::uint64_t pid) {
    SendLog cut = log();
    cut.sends.back().state = EntryState::Started;
    cut.sends.back().pid = pid;
    cut.sends.back().project = project.string();
    ASSERT_TRUE(write_send_log(folder, cut.sends));
  }
};

// A log entry names files; recovery touches only those its own autoloops
// imply, and deletes one only where the send's copies say it wasn't there and
// the index file it puts back from the send's backup shows the slot empty.
TEST_P(RecoverAutoloop, TouchesOnlyWhatTheEntryImplies) {
  // What the entry says of SoundSwitchAutoLoops.bin, the index of slots 1 to 32.
  enum class Index { NotNamed, BackupListsSlot, BackupShowsEmpty };
  struct Case {
    const char* what;
    std::uint32_t slot;          // the entry's autoloop slot
    Replaced::Kind replaced;     // what that slot held
    bool copies_folder;          // the send's "autoloops-before-{at}" is there
    bool copy_of_file;           // and holds a copy of the file
    Index index;
    bool deleted;
    bool interrupted;            // the entry is marked so, for the DJ to decide
  };
  const Case cases[] = {
      {"a file no autoloop of the entry implies", 5, Replaced::Kind::Empty, true, false, Index::BackupShowsEmpty, false, false},
      {"a slot that wasn't empty", 9, Replaced::Kind::Own, true, false, Index::BackupShowsEmpty, false, false},
      {"no copies folder", 9, Replaced::Kind::Empty, false, false, Index::BackupShowsEmpty, false, false},
      {"a copy of the file", 9, Replaced::Kind::Empty, true, true, Index::BackupShowsEmpty, false, false},
      {"no index file put back", 9, Replaced::Kind::Empty, true, false, Index::NotNamed, false, true},
      {"an index put back that lists the slot", 9, Replaced::Kind::Empty, true, false, Index::BackupListsSlot, false, true},
      {"a file the send made", 9, Replaced::Kind::Empty, true, false, Index::BackupShowsEmpty, true, false},
  };
  // The DJ's SSAutoLoop9.ssfile, unknown to the log's copies.
  const std::vector<std::uint8_t> djs = {0x53, 0x53, 0x09};
  const std::vector<std::uint8_t> index_before = original.at("SoundSwitchAutoLoops.bin").bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder / autoloops_before_name(sent_at));
    for (const auto& [name, state] : original) put_bytes(project / name, state.bytes);
    put_bytes(project / "SSAutoLoop9.ssfile", djs);
    // The venues file changed by the send, now as before; the slot file and the index as after.
    send({"SoundSwitchVenues.bin"});
    put_bytes(project / "SoundSwitchVenues.bin", original_venues);
    SendLog crafted = log();
    StoredEntry& entry = crafted.sends.back();
    entry.autoloops = {{venue, c.slot, "Sweep", 16, "g", "d", {c.replaced, 0}, {}, std::nullopt}};
    // In the send's order: venues file, slot files, index files.
    entry.files.push_back({"SSAutoLoop9.ssfile", std::nullopt, std::nullopt, sha256_hex(djs)});
    if (c.index != Index::NotNamed) {
      const auto& backup = c.index == Index::BackupListsSlot ? index_listing_9 : index_before;
      const std::string name = backup_file_name(sent_at, "SoundSwitchAutoLoops.bin");
      put_bytes(folder / name, backup);
      entry.files.push_back({"SoundSwitchAutoLoops.bin", name, sha256_hex(backup), sha256_hex(index_before)});
    }
    entry.state = EntryState::Started;
    entry.pid = ended_pid();
    entry.project = project.string();
    ASSERT_TRUE(write_send_log(folder, crafted.sends));
    if (!c.copies_folder) fs::remove_all(folder / autoloops_before_name(sent_at));
    if (c.copy_of_file) put_bytes(folder / autoloops_before_name(sent_at) / "SSAutoLoop9.ssfile", djs);

    (void)recover_sends_at_start(context());
    EXPECT_EQ(fs::exists(project / "SSAutoLoop9.ssfile"), !c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(file_bytes(project / "SSAutoLoop9.ssfile"), djs);
    }
    if (c.interrupted) {
      ASSERT_FALSE(log().sends.empty());
      EXPECT_EQ(log().sends.back().state, EntryState::Interrupted);
    }
    EXPECT_EQ(file_bytes(project / "SoundSwitchVenues.bin"), original_venues);
    fs::remove(project / "SSAutoLoop9.ssfile");
    EXPECT_EQ(project_difference(), "");
  }
}

// Recovery cut off in turn (SIGKILL at each of its steps): its temporaries
// are named after its own process, which the entry names first, so the next
// start removes them and finishes the rollback.
TEST_P(RecoverAutoloop, CutOffDuringRecovery) {
  cut_off(ended_pid());
  const auto sent_log = log();
  const auto half = testing::snapshot_folder(project);
  steps.clear();
  EXPECT_TRUE(recover_sends_at_start(context()).empty());
  EXPECT_EQ(project_difference(), "");
  const int count = static_cast<int>(steps.size());
  ASSERT_GE(count, 3);
  for (int k = 1; k <= count; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    for (const auto& [name, state] : half) put_bytes(project / name, state.bytes);
    ASSERT_TRUE(write_send_log(folder, sent_log.sends));
    const pid_t child = ::fork();
    if (child == 0) {
      int seen = 0;
      on_step = [&](SendStep, const fs::path&) -> std::expected<void, core::Error> {
        if (++seen == k) ::raise(SIGKILL);
        return {};
      };
      (void)recover_sends_at_start(context());
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    on_step = nullptr;
    EXPECT_TRUE(recover_sends_at_start(context()).empty());
    EXPECT_EQ(project_difference(), "");
    EXPECT_TRUE(log().sends.empty());
  }
}

// Just before writing back, recovery asks again whether SoundSwitch runs and
// whether the files are still as it read them; if not, nothing is written.
TEST_P(RecoverAutoloop, AsksAgainBeforeWriting) {
  struct Case {
    const char* what;
    std::function<RunningState()> second_look;
  };
  const Case cases[] = {
      {"SoundSwitch started", [] { return RunningState::Running; }},
      {"SoundSwitch saved a file",
       [this] {
         put_bytes(project / "SSAutoLoop5.ssfile", {7, 7});
         return RunningState::NotRunning;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, state] : original) put_bytes(project / name, state.bytes);
    fs::remove(project / "SSAutoLoop9.ssfile");
    cut_off(ended_pid());
    steps.clear();
    probe_script = {[] { return RunningState::NotRunning; }, c.second_look};
    EXPECT_EQ(recover_sends_at_start(context()).size(), 1u);
    EXPECT_TRUE(project_steps().empty());
    EXPECT_EQ(log().sends.back().state, EntryState::Started);
  }
}

// A send that ended "write-failed-not-restored" keeps its entry for Undo
// Send; undoing it rolls it back through recovery and answers success, and
// the send before it stays as it was.
TEST_P(RecoverAutoloop, UndoOfASendThatFailedHalfway) {
  send({});
  SendLog two = log();
  two.sends.front().at_ms = sent_at - 1000;
  ASSERT_TRUE(write_send_log(folder, two.sends));
  send(three);
  SendLog both = log();
  both.sends.insert(both.sends.begin(), two.sends.front());
  ASSERT_TRUE(write_send_log(folder, both.sends));
  put_bytes(project / "SoundSwitchAutoLoops.bin", original.at("SoundSwitchAutoLoops.bin").bytes);
  mark(static_cast<std::uint64_t>(::getpid()));

  const auto undone = undo_send(context(), project.string(), sent_at, false);
  ASSERT_TRUE(undone) << send_error_text(undone.error());
  EXPECT_EQ(undone->at_ms, sent_at);
  EXPECT_EQ(project_difference(), "");
  const SendLog now = log();
  ASSERT_EQ(now.sends.size(), 2u);
  EXPECT_TRUE(now.sends[1].undone_at_ms);
  EXPECT_EQ(now.sends[1].state, EntryState::Completed);
  EXPECT_FALSE(now.sends[0].undone_at_ms);
}

INSTANTIATE_TEST_SUITE_P(Snapshots, RecoverAutoloop, ::testing::Values("c05e3be", "805f6c9"));

INSTANTIATE_TEST_SUITE_P(Snapshots, UndoAutoloop, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
