// A look send, its undo and the restore after a failed write, each killed
// (SIGKILL) at every step, then the program started again: whatever the
// moment, the project holds exactly its files from before or from after,
// no temporary is left in it, the log reads, and the history and Undo Send
// agree with the files.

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

bool is_temporary(const std::string& name) { return name.starts_with(".") && name.ends_with(".tmp"); }

class KillAtEveryStep : public testing::SendProject {
 protected:
  std::vector<LookToSend> looks() const {
    auto aimed = look(40, "Aimed");
    aimed.aim = aim();
    return {look(1, "One"), aimed};
  }

  // Runs `run` in a child that kills itself at the k-th step; true when it
  // was killed there, false when it ended before reaching it.
  bool run_killed_at(int k, const std::function<void()>& run) {
    steps.clear();
    const pid_t child = ::fork();
    if (child == 0) {
      int seen = 0;
      auto fail_first = fail_at;
      on_step = [&](SendStep step, const fs::path& file) -> std::expected<void, core::Error> {
        if (++seen == k) ::raise(SIGKILL);
        if (fail_first && fail_first(step, file)) {
          fail_first = nullptr;
          return std::unexpected(core::make_error("disk full"));
        }
        return {};
      };
      run();
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) return false;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return true;
  }

  // The program starts again, then: no temporary, every file as before or
  // as after (byte for byte, mode kept), and the log says which.
  // Returns whether the project is as after.
  bool expect_recovered(const testing::FolderSnapshot& before, const testing::FolderSnapshot& after, int k) {
    on_step = nullptr;
    EXPECT_TRUE(recover_sends_at_start(context()).empty()) << "step " << k;
    const auto now = testing::snapshot_folder(project);
    for (const auto& [name, state] : now) EXPECT_FALSE(is_temporary(name)) << name << ", step " << k;
    const bool as_before = testing::snapshot_difference(before, now).empty();
    const bool as_after = testing::snapshot_difference(after, now).empty();
    EXPECT_TRUE(as_before || as_after) << "step " << k << ": " << testing::snapshot_difference(before, now);
    // A log that doesn't read fails here: it is never taken as empty.
    auto read = read_send_log(send_folder_path());
    EXPECT_TRUE(read) << "step " << k << ": " << (read ? "" : send_error_text(read.error()));
    if (!read) return as_after;
    for (const auto& entry : read->sends) EXPECT_EQ(entry.state, EntryState::Completed) << "step " << k;
    const StoredEntry* last = send_to_undo(*read);
    if (as_after && !as_before) {
      EXPECT_TRUE(last && last->after_sha256 == sha256_hex(file_bytes(venues_path()))) << "step " << k;
    } else {
      EXPECT_EQ(last, nullptr) << "step " << k;
    }
    return as_after && !as_before;
  }

  void fresh_copy() {
    ids_made = 0;  // the same Position ids, so the same new bytes
    fs::remove_all(project);
    fs::remove_all(backups);
    ASSERT_TRUE(testing::sendable_copy(testing::sample_project(GetParam()), project));
  }

  // Undo Send without force: the files are as the log says.
  void expect_undo_to_original(int k) {
    const SendLog now = log();
    const StoredEntry* last = send_to_undo(now);
    ASSERT_NE(last, nullptr) << "step " << k;
    const auto undone = undo_send(context(), project.string(), last->at_ms, false);
    ASSERT_TRUE(undone) << "step " << k << ": " << send_error_text(undone.error());
    EXPECT_EQ(testing::snapshot_difference(original, testing::snapshot_folder(project)), "") << "step " << k;
  }

  std::function<bool(SendStep, const fs::path&)> fail_at;
};

TEST_P(KillAtEveryStep, LookSend) {
  // A run that is not killed gives the new bytes and the number of steps.
  ASSERT_TRUE(look_send(context(), project.string(), looks()));
  const auto sent = testing::snapshot_folder(project);
  const int count = static_cast<int>(steps.size());
  ASSERT_GE(count, 6);
  int landed = 0;
  for (int k = 1; k <= count; ++k) {
    fresh_copy();
    ASSERT_TRUE(run_killed_at(k, [&] { (void)look_send(context(), project.string(), looks()); })) << k;
    if (expect_recovered(original, sent, k)) {
      ++landed;
      expect_undo_to_original(k);
    }
  }
  // Killed after the rename: the read-back and the log's completion mark.
  EXPECT_GE(landed, 1);
}

TEST_P(KillAtEveryStep, Undo) {
  ASSERT_TRUE(look_send(context(), project.string(), looks()));
  const auto sent = testing::snapshot_folder(project);
  steps.clear();
  ASSERT_TRUE(undo_send(context(), project.string(), fixed_now_ms, false));
  const int count = static_cast<int>(steps.size());
  ASSERT_GE(count, 5);
  for (int k = 1; k <= count; ++k) {
    fresh_copy();
    ASSERT_TRUE(look_send(context(), project.string(), looks()));
    ASSERT_TRUE(run_killed_at(k, [&] { (void)undo_send(context(), project.string(), fixed_now_ms, false); })) << k;
    if (expect_recovered(original, sent, k)) expect_undo_to_original(k);
  }
}

// The write fails after the rename (the read-back step), so the engine puts
// the old file back: killed anywhere in that restore.
TEST_P(KillAtEveryStep, RestoreAfterAFailedWrite) {
  ASSERT_TRUE(look_send(context(), project.string(), looks()));
  const auto sent = testing::snapshot_folder(project);
  fail_at = [](SendStep step, const fs::path& file) {
    return step == SendStep::Written && file.filename() == "SoundSwitchVenues.bin";
  };
  // A run that is not killed: the write fails, the old file goes back.
  fresh_copy();
  bool failed = false;
  on_step = [&](SendStep step, const fs::path& file) -> std::expected<void, core::Error> {
    if (!failed && fail_at(step, file)) {
      failed = true;
      return std::unexpected(core::make_error("disk full"));
    }
    return {};
  };
  steps.clear();
  const auto refused = look_send(context(), project.string(), looks());
  ASSERT_FALSE(refused);
  EXPECT_EQ(project_difference(), "");
  const int count = static_cast<int>(steps.size());
  std::size_t failed_at = 0;
  while (failed_at < steps.size() && !(steps[failed_at].first == SendStep::Written)) ++failed_at;
  ASSERT_LT(static_cast<int>(failed_at) + 1, count);  // the restore has steps of its own
  for (int k = 1; k <= count; ++k) {
    fresh_copy();
    ASSERT_TRUE(run_killed_at(k, [&] { (void)look_send(context(), project.string(), looks()); })) << k;
    if (expect_recovered(original, sent, k)) expect_undo_to_original(k);
  }
}

// A send cut off whose venues file was then changed by someone else: neither
// finished nor rolled back, and Undo says so; Undo Anyway puts the backup back.
TEST_P(KillAtEveryStep, AnInterruptedSendIsNamedAsSuch) {
  ASSERT_TRUE(look_send(context(), project.string(), looks()));
  SendLog cut = log();
  cut.sends.back().state = EntryState::Started;
  cut.sends.back().pid = 1;
  cut.sends.back().project = project.string();
  ASSERT_TRUE(write_send_log(send_folder_path(), cut.sends));
  auto edited = file_bytes(venues_path());
  edited.back() ^= 1;
  testing::put_bytes(venues_path(), edited);

  EXPECT_EQ(recover_sends_at_start(context()).size(), 1u);
  EXPECT_EQ(log().sends.back().state, EntryState::Interrupted);
  const auto refused = undo_send(context(), project.string(), fixed_now_ms, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(send_error_text(refused.error()),
            "the last send was interrupted and its files are neither as before nor as after it");
  EXPECT_EQ(send_error_kind_word(refused.error()), "changed-since-send");  // the page offers Undo Anyway
  EXPECT_EQ(file_bytes(venues_path()), edited);
  ASSERT_TRUE(undo_send(context(), project.string(), fixed_now_ms, true));
  EXPECT_EQ(project_difference(), "");
  EXPECT_EQ(log().sends.back().state, EntryState::Completed);
  EXPECT_TRUE(log().sends.back().undone_at_ms);
}

INSTANTIATE_TEST_SUITE_P(Snapshots, KillAtEveryStep, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
