// Undo of autoloop sends, file by file, on copies of the real projects. The
// autoloop send itself is built elsewhere; these entries and backups are made
// by hand the way it leaves them: copies in "autoloops-before-{at}", the
// venues file's in "before-{at}.bin", one FileEntry per changed file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // Before the send the project had no SSAutoLoop9.ssfile.
    fs::remove(project / "SSAutoLoop9.ssfile");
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
    entry.autoloops = {{venue, 5, "Chase", 16, "f", "c", {Replaced::Kind::Factory, 5}, {}, std::nullopt}};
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
  testing::FolderSnapshot sent;
  const std::vector<std::string> three = {"SoundSwitchVenues.bin", "SSAutoLoop5.ssfile", "SoundSwitchAutoLoops.bin"};
};

TEST_P(UndoAutoloop, ThreeFilesBackIndexFirstVenuesLast) {
  send(three);
  const auto undone = undo_send(context(), project.string(), sent_at, false);
  ASSERT_TRUE(undone) << send_error_text(undone.error());
  EXPECT_EQ(undone->autoloops.size(), 1u);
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

INSTANTIATE_TEST_SUITE_P(Snapshots, UndoAutoloop, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
