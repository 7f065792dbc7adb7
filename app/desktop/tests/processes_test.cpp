// The program's own child processes: finding them in the process list, and ending them when the program ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/processes.hpp"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("lumiko-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void stat_file(const fs::path& proc, const std::string& pid, const std::string& stat) {
  fs::create_directories(proc / pid);
  std::ofstream(proc / pid / "stat") << stat;
}

// Starts `sleep 60` as a child of this process.
pid_t start_sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace

TEST(ChildProcesses, ReadsTheParentAfterTheLastParenthesisOfTheName) {
  const fs::path proc = fresh_dir("proc-children");
  stat_file(proc, "10", "10 (WebKitWebProces) S 7 10 10 0 -1");
  stat_file(proc, "11", "11 (a) 7 (b) S 8 11 11 0 -1");  // a name that looks like fields; its parent is 8
  stat_file(proc, "12", "12 (x) 7) S 7 12 12 0 -1");      // a name with a ')' of its own
  stat_file(proc, "13", "13 (net) S 70 13 13 0 -1");
  stat_file(proc, "14", "garbage");
  fs::create_directories(proc / "self");
  auto children = lumiko::platform::child_processes(proc, 7);
  std::sort(children.begin(), children.end());
  EXPECT_EQ(children, (std::vector<int>{10, 12}));
  EXPECT_TRUE(lumiko::platform::child_processes("/nonexistent-proc", 7).empty());
  fs::remove_all(proc);
}

TEST(ChildProcesses, EndsThemAllAndKillsThoseThatIgnoreSigterm) {
  // Children of an earlier test would be counted too.
  ASSERT_TRUE(lumiko::platform::child_processes("/proc", ::getpid()).empty());
  const pid_t polite = start_sleeper();
  // Ignores SIGTERM; says so on a pipe once the trap is set.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t stubborn = ::fork();
  if (stubborn == 0) {
    ::signal(SIGTERM, SIG_IGN);
    ::close(ready[0]);
    ::close(ready[1]);
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 0);  // the child ignores SIGTERM (it closed its end after that)
  ::close(ready[0]);
  ASSERT_TRUE(alive(polite));
  ASSERT_TRUE(alive(stubborn));

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(lumiko::platform::end_child_processes(std::chrono::milliseconds(300)), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  // Both are gone and reaped: nothing is left to wait for.
  EXPECT_FALSE(alive(polite));
  EXPECT_FALSE(alive(stubborn));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(lumiko::platform::child_processes("/proc", ::getpid()).empty());
}

TEST(ChildProcesses, NoChildrenEndsAtOnce) {
  EXPECT_EQ(lumiko::platform::end_child_processes(std::chrono::seconds(30)), 0);
}
