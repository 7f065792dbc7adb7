/*
 * Reads /proc for two purposes: finding a running SoundSwitch by the file name in argv[0], and
 * finding and ending this process's own children. Both walks take the folders with all-digit names
 * as processes and pass over those whose files can't be read. The search stops at its first match;
 * the ending works on one list of children taken at the start, first asking, then waiting, then
 * killing.
 */
#include "platform/processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace lumiko::platform {
namespace {

using soundswitch::RunningState;

std::string os_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Tells process folders such as "1234" from other entries such as "self" or "meminfo". An empty
// name is no number.
bool all_digits(const char* name) {
  if (!*name) return false;
  for (; *name; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// argv[0] of a process: its command line up to the first zero byte. Empty for
// a process that ended meanwhile, a kernel thread, or one we may not look at.
std::string first_argument(const std::filesystem::path& cmdline) {
  const int fd = ::open(cmdline.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const auto* end = static_cast<const char*>(std::memchr(buffer, 0, static_cast<std::size_t>(got)));
    if (end) {
      out.append(buffer, static_cast<std::size_t>(end - buffer));
      break;
    }
    // No zero byte in this block: the argument goes on in the next read, or the file ends without
    // one.
    out.append(buffer, static_cast<std::size_t>(got));
    if (out.size() > 65536) break;  // no program name is this long
  }
  ::close(fd);
  return out;
}

// Both separators count: "C:\\Apps\\SoundSwitch.exe" and "/opt/SoundSwitch.exe" both give
// "SoundSwitch.exe". An argument without a separator is returned whole.
std::string_view file_name(std::string_view argument) {
  const auto at = argument.find_last_of("/\\");
  return at == std::string_view::npos ? argument : argument.substr(at + 1);
}

}  // namespace

RunningState soundswitch_is_running(const std::filesystem::path& proc_root, std::ostream& diagnostics) {
  DIR* dir = ::opendir(proc_root.c_str());
  if (!dir) {
    diagnostics << "lumiko: no process list to look for " << soundswitch::soundswitch_process_name << " in ("
                << os_text(errno) << ")\n";
    return RunningState::CantTell;
  }
  RunningState state = RunningState::NotRunning;
  for (;;) {
    // readdir answers null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it before each call is what tells the two apart, as the calls made for the entry
    // before may have set it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) {
        diagnostics << "lumiko: the process list ended early while looking for "
                    << soundswitch::soundswitch_process_name << " (" << os_text(errno) << ")\n";
        state = RunningState::CantTell;
      }
      break;
    }
    if (!all_digits(entry->d_name)) continue;
    const std::string argument = first_argument(proc_root / entry->d_name / "cmdline");
    if (soundswitch::is_soundswitch_process_name(file_name(argument))) {
      state = RunningState::Running;
      break;
    }
  }
  ::closedir(dir);
  return state;
}

RunningState soundswitch_is_running() { return soundswitch_is_running("/proc", std::cerr); }

}  // namespace lumiko::platform

namespace lumiko::platform {

// A process list that can't be opened gives an empty result, the same as a parent without
// children.
std::vector<int> child_processes(const std::filesystem::path& proc_root, int parent) {
  std::vector<int> children;
  DIR* dir = ::opendir(proc_root.c_str());
  if (!dir) return children;
  while (const dirent* entry = ::readdir(dir)) {
    if (!all_digits(entry->d_name)) continue;
    std::ifstream in(proc_root / entry->d_name / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int ppid = 0;
    // For "12 (a) b) S 7 ..." the text after the last ')' is " S 7 ...", so state reads "S" and
    // ppid 7. A stat that doesn't parse is skipped.
    if (!(rest >> state >> ppid) || ppid != parent) continue;
    children.push_back(std::atoi(entry->d_name));
  }
  ::closedir(dir);
  return children;
}

namespace {

// Reaps `pid` if it has ended; answers whether it is gone (reaped here, by someone else, or never ours).
bool gone(int pid) {
  // waitpid answers 0 while the child still runs. ECHILD means there is no such child to wait for,
  // so signal 0, which only probes, tells whether a process with that id still exists.
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid) return true;
  if (r < 0 && errno == ECHILD) return ::kill(pid, 0) != 0 && errno == ESRCH;
  return false;
}

}  // namespace

// Takes in direct children that exist at the moment of the call; a child started later, or a
// child's own children, are not in the list.
int end_child_processes(std::chrono::milliseconds bound) {
  std::vector<int> left = child_processes("/proc", static_cast<int>(::getpid()));
  for (const int pid : left) ::kill(pid, SIGTERM);
  // The steady clock keeps the wait to its length when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    std::erase_if(left, gone);
    // The check follows a reaping pass, so even a bound of zero collects children that have
    // already ended.
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // SIGKILL can't be caught, so this wait has no time limit; it reaps the child, which would
  // otherwise stay as a zombie while this process lives.
  for (const int pid : left) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return static_cast<int>(left.size());
}

}  // namespace lumiko::platform
