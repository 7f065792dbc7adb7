// Two programs on one data folder: a send held halfway in one process while
// another starts up, sends or meets the entry of a process that still lives.
// The second never settles a send that may still be running, and its own send
// is refused, naming the first, rather than left waiting.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "lumiko/soundswitch_send/recover_send.hpp"
#include "hang_bound.hpp"
#include "send_project_fixture.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::fixed_now_ms;

// A pipe's two ends, closed on destruction.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void signal() const { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
  void wait() const {
    char c = 0;
    EXPECT_EQ(::read(fds[0], &c, 1), 1);
  }
  int fds[2] = {-1, -1};
};

int exit_code(pid_t child) {
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same for a child that might never end: -1 once the hang bound has passed, the child killed.
int exit_code_or_hang(pid_t child) {
  int status = 0;
  if (core::testing::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }))
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return -1;
}

class SendAcrossProcesses : public testing::SendProject {
 protected:
  // Runs a look send into `slot` in a child; with `held`, the child stops
  // once the temporary of the new venues file is on disk, says so on `held`
  // and goes on when `go` is signalled. The child ends 0 when its send
  // succeeded.
  pid_t send_in_child(std::uint32_t slot, const Pipe* held, const Pipe* go) {
    const pid_t child = ::fork();
    if (child == 0) {
      on_step = [&](SendStep step, const fs::path& file) -> std::expected<void, core::Error> {
        if (held && step == SendStep::Write && file.filename() == "SoundSwitchVenues.bin") {
          held->signal();
          go->wait();
          held = nullptr;
        }
        return {};
      };
      const auto sent = look_send(context(), project.string(), {look(slot, "Look " + std::to_string(slot))});
      ::_exit(sent ? 0 : 1);
    }
    return child;
  }

  // The project's folder and the send folder, byte for byte.
  std::string everything() const {
    std::string out;
    for (const fs::path& folder : {project, fs::path(send_folder_path())})
      for (const auto& [name, state] : testing::snapshot_folder(folder))
        out += name + " " + sha256_hex(state.bytes) + "\n";
    return out;
  }
};

TEST_P(SendAcrossProcesses, ASecondProgramsSendIsRefusedWhileOneRuns) {
  Pipe held;
  Pipe go;
  const pid_t first = send_in_child(40, &held, &go);
  held.wait();
  // The first send is between its log entry and its rename.
  const SendLog during = log();
  ASSERT_EQ(during.sends.size(), 1u);
  EXPECT_EQ(during.sends.back().state, EntryState::Started);
  EXPECT_EQ(during.sends.back().pid, static_cast<std::uint64_t>(first));
  const std::string picture = everything();

  // A second program starting on the same data folder leaves it alone, and says so.
  const auto lines = recover_sends_at_start(context());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], project.string() + ": a send of another lumiko into this project is running; that one settles it");
  EXPECT_EQ(everything(), picture);

  // The folder's lock names the first program.
  EXPECT_EQ(send_folder_holder(send_folder_path()), static_cast<std::uint64_t>(first));

  // A second program's send and undo are refused after a brief try, naming the first, and change nothing (the
  // first send would hold them for as long as it runs). The send runs in a child, so that a send that waits
  // fails the test instead of hanging it.
  const pid_t second = ::fork();
  if (second == 0) {
    const auto refused = look_send(context(), project.string(), {look(41, "Look 41")});
    const bool named = !refused && send_error_kind_word(refused.error()) == "another-send-running" &&
                       send_error_text(refused.error()) == (fs::path(send_folder_path()) / "log.json").string() +
                                                               ": a send of another lumiko (process " +
                                                               std::to_string(first) +
                                                               ") into this project hasn't ended";
    const auto undo = undo_send(context(), project.string(), fixed_now_ms, false);
    _exit(named && !undo && send_error_kind_word(undo.error()) == "another-send-running" ? 0 : 1);
  }
  EXPECT_EQ(exit_code_or_hang(second), 0)
      << "the second program's send or undo wasn't refused in the other lumiko's words";
  EXPECT_EQ(everything(), picture);
  go.signal();
  EXPECT_EQ(exit_code(first), 0);

  // The first one landed, alone.
  const SendLog after = log();
  ASSERT_EQ(after.sends.size(), 1u);
  EXPECT_EQ(after.sends[0].looks.at(0).slot, 40u);
  EXPECT_EQ(after.sends[0].state, EntryState::Completed);
  EXPECT_EQ(after.sends[0].after_sha256, sha256_hex(file_bytes(venues_path())));
}

// An entry marked by a process that still lives: a process of this same
// program (not sending: it doesn't hold the lock) is left alone with its
// temporary; a process of another program took over an ended one's number,
// so the entry is settled and the temporary named after it removed.
TEST_P(SendAcrossProcesses, AnEntryOfALiveInstanceIsLeftAlone) {
  struct Case {
    const char* what;
    bool same_program;
  };
  for (const Case& c : {Case{"this program", true}, Case{"another program", false}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(backups);
    testing::put_bytes(venues_path(), original_venues);
    ASSERT_TRUE(look_send(context(), project.string(), {look(40, "Warm")}));
    Pipe ready;
    const pid_t live = ::fork();
    if (live == 0) {
      if (!c.same_program) ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      ready.signal();
      ::pause();
      ::_exit(0);
    }
    if (c.same_program) ready.wait();
    // Until it has started the other program the child still is this one.
    ASSERT_TRUE(c.same_program ||
                core::testing::eventually([&] { return !another_live_instance(static_cast<std::uint64_t>(live)); }));
    // As a send of that process cut off before its rename: the venues file
    // still as before, the temporary beside it.
    testing::put_bytes(venues_path(), original_venues);
    SendLog marked = log();
    marked.sends.back().state = EntryState::Started;
    marked.sends.back().pid = static_cast<std::uint64_t>(live);
    marked.sends.back().project = project.string();
    ASSERT_TRUE(write_send_log(send_folder_path(), marked.sends));
    const fs::path temporary = project / send_temporary_name("SoundSwitchVenues.bin", live, 0);
    testing::put_bytes(temporary, {1, 2, 3});
    const std::string picture = everything();

    EXPECT_EQ(recover_sends_at_start(context()).size(), c.same_program ? 1u : 0u);
    const auto next = look_send(context(), project.string(), {look(41, "Cold")});
    if (c.same_program) {
      EXPECT_EQ(everything(), picture);
      ASSERT_FALSE(next);
      EXPECT_EQ(send_error_kind_word(next.error()), "another-send-running");
    } else {
      EXPECT_FALSE(fs::exists(temporary));
      ASSERT_TRUE(next) << send_error_text(next.error());
      const SendLog now = log();
      ASSERT_EQ(now.sends.size(), 1u);  // the cut-off send rolled back, the new one logged
      EXPECT_EQ(now.sends[0].looks.at(0).slot, 41u);
    }
    ::kill(live, SIGKILL);
    ASSERT_EQ(::waitpid(live, nullptr, 0), live);
    if (c.same_program) {
      // Once that process has ended, its entry is settled and its temporary gone.
      EXPECT_TRUE(recover_sends_at_start(context()).empty());
      EXPECT_EQ(project_difference(), "");
      EXPECT_TRUE(log().sends.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Snapshots, SendAcrossProcesses, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
