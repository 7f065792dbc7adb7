// Two programs on one data folder: a send held halfway in one process while
// another starts up, sends or meets the entry of a process that still lives.
// The second never settles a send that may still be running.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "lumiko/soundswitch_send/recover_send.hpp"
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

// How many processes wait for a `flock` on the file of this inode.
int flock_waiters(ino_t inode) {
  std::ifstream locks("/proc/locks");
  int waiting = 0;
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") == std::string::npos || line.find("FLOCK") == std::string::npos) continue;
    if (line.find(":" + std::to_string(inode) + " ") != std::string::npos) ++waiting;
  }
  return waiting;
}

int exit_code(pid_t child) {
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

TEST_P(SendAcrossProcesses, ASecondProgramWaitsForARunningSend) {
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

  // A second program's send waits for the first one's end.
  struct stat folder {};
  ASSERT_EQ(::stat(send_folder_path().c_str(), &folder), 0);
  const pid_t second = send_in_child(41, nullptr, nullptr);
  for (int i = 0; flock_waiters(folder.st_ino) == 0; ++i) {
    ASSERT_LT(i, 60000) << "the second send never waited for the lock";  // a hang guard only
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(everything(), picture);
  go.signal();
  EXPECT_EQ(exit_code(first), 0);
  EXPECT_EQ(exit_code(second), 0);

  // Both landed, one after the other.
  const SendLog after = log();
  ASSERT_EQ(after.sends.size(), 2u);
  EXPECT_EQ(after.sends[0].looks.at(0).slot, 40u);
  EXPECT_EQ(after.sends[1].looks.at(0).slot, 41u);
  for (const auto& entry : after.sends) EXPECT_EQ(entry.state, EntryState::Completed);
  EXPECT_EQ(after.sends[1].after_sha256, sha256_hex(file_bytes(venues_path())));
  EXPECT_EQ(after.sends[1].before_sha256, after.sends[0].after_sha256);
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
    for (int i = 0; !c.same_program && another_live_instance(static_cast<std::uint64_t>(live)); ++i) {
      ASSERT_LT(i, 60000);  // a hang guard only
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
