#include "lumiko/soundswitch_send/send_context.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "lumiko/soundswitch_send/guid_v4.hpp"
#include "lumiko/soundswitch_send/recover_send.hpp"
#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"

namespace lumiko::soundswitch {

std::mutex& send_lock() {
  static std::mutex lock;
  return lock;
}

SendFolderLock::SendFolderLock(SendFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SendFolderLock& SendFolderLock::operator=(SendFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SendFolderLock::~SendFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<SendFolderLock>, SendError> SendFolderLock::take(const std::filesystem::path& folder,
                                                                             std::chrono::milliseconds patience) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(SendError{send_errors::Io{folder, core::os_error(errno)}});
  SendFolderLock lock(fd);
  // flock has no time limit of its own: the lock is tried now and then.
  constexpr std::chrono::milliseconds kAgainAfter{20};
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<SendFolderLock>(std::move(lock));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(SendError{send_errors::Io{folder, core::os_error(errno)}});
    if (std::chrono::steady_clock::now() >= until) return std::optional<SendFolderLock>();
    std::this_thread::sleep_for(kAgainAfter);
  }
}

namespace {

// The holder of the lock on the file of device `device` and inode `inode` in one reading of the system's list of locks.
std::optional<std::uint64_t> holder_in_list_of_locks(dev_t device, ino_t inode) {
  // Lines as "1: FLOCK  ADVISORY  WRITE 4242 08:02:131085 0 EOF": the locked
  // file as its device's major and minor number (in hex) and its inode (in
  // decimal); the same inode on another device is another file. A process
  // waiting for the lock is on a line of its own marked "->".
  const auto number = [](std::string_view text, int base, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
  };
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string index, kind, mode, access, pid, file;
    if (!(fields >> index >> kind >> mode >> access >> pid >> file) || kind != "FLOCK") continue;
    const auto first = file.find(':');
    const auto second = file.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string_view text(file);
    std::uint64_t major_number = 0, minor_number = 0, inode_number = 0, value = 0;
    if (!number(text.substr(0, first), 16, major_number) ||
        !number(text.substr(first + 1, second - first - 1), 16, minor_number) ||
        !number(text.substr(second + 1), 10, inode_number))
      continue;
    if (major_number != major(device) || minor_number != minor(device) || inode_number != inode) continue;
    if (number(pid, 10, value) && value > 0) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> send_folder_holder(const std::filesystem::path& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return std::nullopt;
  // The kernel hands the list out a page at a time, and other processes take and drop locks between the pages: a
  // line can be skipped (on a busy desktop, about one reading in thirty). A lock that is there is in nearly every
  // reading, so a few more readings tell a skipped line from no holder.
  constexpr int kReadings = 16;
  for (int reading = 0; reading < kReadings; ++reading)
    if (auto holder = holder_in_list_of_locks(status.st_dev, status.st_ino)) return holder;
  return std::nullopt;
}

namespace {

// The first line of a /proc file, empty when it can't be read.
std::string proc_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A process's command name, empty when it can't be read.
std::string process_name(std::uint64_t pid) { return proc_line("/proc/" + std::to_string(pid) + "/comm"); }

}  // namespace

bool another_live_instance(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX) || pid == static_cast<std::uint64_t>(::getpid()))
    return false;
  const auto id = static_cast<pid_t>(pid);
  if (::kill(id, 0) != 0 && errno != EPERM) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  // A zombie has ended: its descriptors, its lock with them, are gone.
  const std::string stat = proc_line(proc + "/stat");
  if (const auto close = stat.rfind(')'); close != std::string::npos && close + 2 < stat.size() &&
                                          (stat[close + 2] == 'Z' || stat[close + 2] == 'X'))
    return false;
  const std::string name = process_name(pid);
  return !name.empty() && name == proc_line("/proc/self/comm");
}

SendError send_folder_held_error(const std::filesystem::path& folder) {
  const auto holder = send_folder_holder(folder);
  if (holder && another_live_instance(*holder))
    return SendError{send_errors::AnotherSendRunning{folder / send_log_file_name, holder}};
  std::string name = holder ? process_name(*holder) : std::string();
  return SendError{send_errors::SendFolderHeld{folder, holder, std::move(name)}};
}

namespace {
std::atomic<int> busy_count{0};
std::atomic<int> writing_count{0};
}  // namespace

SendActivity send_activity() { return {busy_count.load() > 0, writing_count.load() > 0}; }
SendBusy::SendBusy() { ++busy_count; }
SendBusy::~SendBusy() { --busy_count; }
SendWriting::SendWriting() { ++writing_count; }
SendWriting::~SendWriting() { --writing_count; }

std::uint64_t send_now_ms(const SendContext& context) {
  return core::unix_milliseconds(context.now ? context.now() : std::chrono::system_clock::now());
}

std::expected<Guid, SendError> next_position_id(const SendContext& context) {
  return context.new_id ? context.new_id() : new_guid_v4();
}

std::expected<Project, SendError> read_project_to_send(std::string_view path) {
  auto project = read_project(path);
  if (!project) return std::unexpected(SendError{send_errors::Read{std::move(project.error())}});
  if (!project->version || project->version->major != 2 || project->version->minor != 11)
    return std::unexpected(SendError{send_errors::UnknownProjectVersion{project->version}});
  return std::move(*project);
}

std::expected<SendStart, SendError> start_send(const SendContext& context, std::string_view path,
                                               std::optional<std::uint64_t> undo_at) {
  if (auto closed = require_soundswitch_closed(context.probe); !closed) return std::unexpected(std::move(closed.error()));
  auto project = read_project_to_send(path);
  if (!project) return std::unexpected(std::move(project.error()));
  auto folder = send_folder(context.backups, *project);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Another process's send into the project may last minutes: this one
  // tries briefly, then is refused in words the page shows.
  auto lock = SendFolderLock::take(*folder, send_folder_patience);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (!*lock) return std::unexpected(send_folder_held_error(*folder));
  // That send may have changed the project meanwhile: read it again.
  project = read_project_to_send(path);
  if (!project) return std::unexpected(std::move(project.error()));
  if (send_folder_name(*project) != folder->filename().string())
    return std::unexpected(SendError{send_errors::ChangedWhileSending{}});
  auto log = read_send_log(*folder);
  if (!log) return std::unexpected(std::move(log.error()));
  // A send or undo cut off earlier is settled first; the project is read
  // again when that wrote its files.
  bool changed = false;
  auto recovered = recover_last_entry(project->folder, *folder, *log, context, changed, undo_at);
  if (!recovered) return std::unexpected(std::move(recovered.error()));
  if (*recovered == Recovered::Running)
    return std::unexpected(
        SendError{send_errors::AnotherSendRunning{*folder / send_log_file_name, log->sends.back().pid}});
  if (changed || *recovered != Recovered::Nothing) {
    project = read_project_to_send(path);
    if (!project) return std::unexpected(std::move(project.error()));
  }
  const bool undone = *recovered == Recovered::Undone && undo_at && !log->sends.empty() &&
                     log->sends.back().at_ms == *undo_at;
  return SendStart{std::move(*project), std::move(*folder), std::move(**lock), std::move(*log), undone};
}

}  // namespace lumiko::soundswitch
