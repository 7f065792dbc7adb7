// A look send and an undo killed (SIGKILL) at every step: whatever the
// moment, the venues file holds exactly its old or its new bytes, no other
// project file changed, the log reads, and Undo Send brings back the
// original.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "send_project_fixture.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::fixed_now_ms;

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
      on_step = [&](SendStep, const fs::path&) -> std::expected<void, core::Error> {
        if (++seen == k) ::raise(SIGKILL);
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

  // The project after a kill: the venues file old or new, nothing else but a
  // hidden temporary of the venues file.
  void expect_whole(const std::vector<std::uint8_t>& other, const testing::FolderSnapshot& before, int k) {
    const auto now = file_bytes(venues_path());
    EXPECT_TRUE(now == original_venues || now == other) << "step " << k;
    auto after = testing::snapshot_folder(project);
    std::erase_if(after, [](const auto& e) {
      return e.first.starts_with(".SoundSwitchVenues.bin.lumiko-") && e.first.ends_with(".tmp");
    });
    auto expected = before;
    expected["SoundSwitchVenues.bin"] = after["SoundSwitchVenues.bin"];
    EXPECT_EQ(testing::snapshot_difference(expected, after), "") << "step " << k;
    EXPECT_EQ(after["SoundSwitchVenues.bin"].mode, before.at("SoundSwitchVenues.bin").mode) << "step " << k;
    const auto folder = send_folder_path();
    EXPECT_TRUE(read_send_log(folder)) << "step " << k;
  }

  // Undo Send, forced when the log names a send that never landed, until the
  // original bytes are back.
  void undo_to_original(int k) {
    for (auto entry = log(); const StoredEntry* last = send_to_undo(entry); entry = log()) {
      const bool landed = sha256_hex(file_bytes(venues_path())) == last->after_sha256;
      const auto undone = undo_send(context(), project.string(), last->at_ms, !landed);
      ASSERT_TRUE(undone) << "step " << k << ": " << send_error_text(undone.error());
    }
    EXPECT_EQ(file_bytes(venues_path()), original_venues) << "step " << k;
  }

  void fresh_copy() {
    ids_made = 0;  // the same Position ids, so the same new bytes
    fs::remove_all(project);
    fs::remove_all(backups);
    ASSERT_TRUE(testing::sendable_copy(testing::sample_project(GetParam()), project));
  }
};

TEST_P(KillAtEveryStep, LookSend) {
  // A run that is not killed gives the new bytes and the number of steps.
  ASSERT_TRUE(look_send(context(), project.string(), looks()));
  const auto sent = file_bytes(venues_path());
  const int count = static_cast<int>(steps.size());
  ASSERT_GE(count, 5);
  int landed = 0;
  int leftovers = 0;
  for (int k = 1; k <= count; ++k) {
    fresh_copy();
    const auto before = testing::snapshot_folder(project);
    ASSERT_TRUE(run_killed_at(k, [&] { (void)look_send(context(), project.string(), looks()); })) << k;
    expect_whole(sent, before, k);
    landed += file_bytes(venues_path()) == sent;
    leftovers += testing::snapshot_folder(project).size() > before.size();
    undo_to_original(k);
  }
  // Killed before the rename (a temporary left) and after it (the new file).
  EXPECT_EQ(leftovers, 1);
  EXPECT_EQ(landed, 1);
}

TEST_P(KillAtEveryStep, Undo) {
  ASSERT_TRUE(look_send(context(), project.string(), looks()));
  const auto sent = file_bytes(venues_path());
  steps.clear();
  ASSERT_TRUE(undo_send(context(), project.string(), fixed_now_ms, false));
  const int count = static_cast<int>(steps.size());
  ASSERT_GE(count, 4);
  for (int k = 1; k <= count; ++k) {
    fresh_copy();
    ASSERT_TRUE(look_send(context(), project.string(), looks()));
    const auto before = testing::snapshot_folder(project);
    ASSERT_TRUE(run_killed_at(k, [&] { (void)undo_send(context(), project.string(), fixed_now_ms, false); })) << k;
    // Old here means the bytes of the send, new the original.
    const auto now = file_bytes(venues_path());
    EXPECT_TRUE(now == sent || now == original_venues) << "step " << k;
    expect_whole(sent, [&] {
      auto b = before;
      b["SoundSwitchVenues.bin"].bytes = now;
      return b;
    }(), k);
    undo_to_original(k);
  }
}

INSTANTIATE_TEST_SUITE_P(Snapshots, KillAtEveryStep, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
