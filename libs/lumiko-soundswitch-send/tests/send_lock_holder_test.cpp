// Who holds a project's send folder: the system's list of locks names the
// process that holds the folder itself (its device and its inode), and a send
// refused while it does calls that process another lumiko only when it is one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumiko/soundswitch_send/send_context.hpp"
#include "send_project_fixture.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::fixed_now_ms;

// A child that locks `folder` as a send does (flock on the folder opened for
// reading) and then runs `sleep`, another program, which keeps the lock on the
// descriptor it inherits. Ready once that program runs: the child's end of a
// pipe closes on exec. Killed when it goes.
class OtherProgramHolding {
 public:
  explicit OtherProgramHolding(const fs::path& folder) {
    int ready[2] = {-1, -1};
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(1);
    }
    ::close(ready[1]);
    char c = 0;
    while (::read(ready[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) running_ = true;
  }
  ~OtherProgramHolding() { end(); }
  OtherProgramHolding(const OtherProgramHolding&) = delete;
  OtherProgramHolding& operator=(const OtherProgramHolding&) = delete;

  // Whether the other program runs, holding the lock.
  bool running() const { return running_; }
  std::uint64_t pid() const { return static_cast<std::uint64_t>(pid_); }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    running_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

class SendFolderHolder : public testing::SendProject {};

// A program that isn't lumiko holds the send folder: a send and an undo are refused in words that name that
// program, never another lumiko, and change nothing; once it has let go, the send goes through.
TEST_P(SendFolderHolder, AnotherProgramIsNotCalledAnotherLumiko) {
  const fs::path folder = send_folder_path();
  fs::create_directories(folder);
  OtherProgramHolding other(folder);
  ASSERT_TRUE(other.running());
  EXPECT_EQ(send_folder_holder(folder), other.pid());

  const std::string words = folder.string() + ": another program (process " + std::to_string(other.pid()) +
                            ", sleep) holds this project's send folder";
  const auto sent = look_send(context(), project.string(), {look(40, "Warm")});
  ASSERT_FALSE(sent);
  EXPECT_EQ(send_error_kind_word(sent.error()), "send-folder-held");
  EXPECT_EQ(send_error_text(sent.error()), words);
  const auto undone = undo_send(context(), project.string(), fixed_now_ms, false);
  ASSERT_FALSE(undone);
  EXPECT_EQ(send_error_kind_word(undone.error()), "send-folder-held");
  EXPECT_EQ(send_error_text(undone.error()), words);
  EXPECT_EQ(project_difference(), "");

  other.end();
  const auto after = look_send(context(), project.string(), {look(40, "Warm")});
  EXPECT_TRUE(after) << send_error_text(after.error());
}

INSTANTIATE_TEST_SUITE_P(Snapshots, SendFolderHolder, ::testing::Values("c05e3be"));

// Two folders with one inode number on two devices are two folders: a lock on one names no holder of the other.
// The roots of the system's small file systems share inode numbers; where no two of them do, there is nothing
// to check.
TEST(SendFolderHolders, TheSameInodeOnAnotherDeviceIsAnotherFolder) {
  const std::array<const char*, 8> roots = {"/dev", "/dev/shm", "/dev/pts", "/dev/mqueue",
                                            "/proc", "/sys", "/sys/fs/cgroup", "/run"};
  std::optional<std::pair<fs::path, fs::path>> pair;
  for (std::size_t i = 0; i < roots.size() && !pair; ++i) {
    for (std::size_t j = 0; j < roots.size() && !pair; ++j) {
      struct stat a {}, b {};
      if (i == j || ::stat(roots[i], &a) != 0 || ::stat(roots[j], &b) != 0 || !S_ISDIR(a.st_mode)) continue;
      if (a.st_ino == b.st_ino && a.st_dev != b.st_dev) pair.emplace(roots[i], roots[j]);
    }
  }
  if (!pair) GTEST_SKIP() << "no two folders of one inode number on two devices here";
  const auto& [held, other_device] = *pair;
  OtherProgramHolding other(held);
  ASSERT_TRUE(other.running()) << "couldn't lock " << held;
  EXPECT_EQ(send_folder_holder(held), other.pid());
  EXPECT_EQ(send_folder_holder(other_device), std::nullopt)
      << held << " is held, " << other_device << " has its inode number on another device";
}

// The system's list of locks changes while it is read when other processes take and drop locks (as browsers and
// desktop programs do); a held folder's holder is named by every lookup all the same, never taken for no holder
// (which would call another lumiko's running send another program's).
TEST(SendFolderHolders, TheHolderIsNamedWhileOtherProcessesTakeAndDropLocks) {
  const fs::path root = fs::temp_directory_path() / ("lumiko-lock-churn-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "held");
  OtherProgramHolding other(root / "held");
  ASSERT_TRUE(other.running());
  // Six processes, each taking and dropping locks on files of its own, endlessly.
  std::vector<pid_t> churning;
  for (int p = 0; p < 6; ++p) {
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back((root / ("f" + std::to_string(p) + "-" + std::to_string(i))).string());
    const pid_t child = ::fork();
    if (child == 0) {
      std::array<int, 100> fds{};
      std::array<bool, 100> held{};
      for (std::size_t i = 0; i < fds.size(); ++i) fds[i] = ::open(names[i].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      for (std::uint32_t x = static_cast<std::uint32_t>(p) + 1;;) {
        x = x * 1664525u + 1013904223u;
        const std::size_t i = (x >> 8) % fds.size();
        ::flock(fds[i], held[i] ? LOCK_UN : LOCK_EX);
        held[i] = !held[i];
      }
    }
    churning.push_back(child);
  }
  int unnamed = 0;
  constexpr int kReadings = 3000;
  for (int i = 0; i < kReadings; ++i)
    if (send_folder_holder(root / "held") != other.pid()) ++unnamed;
  for (const pid_t child : churning) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  other.end();
  fs::remove_all(root);
  EXPECT_EQ(unnamed, 0) << "of " << kReadings << " lookups";
}

}  // namespace
}  // namespace lumiko::soundswitch
