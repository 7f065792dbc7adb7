/*
 * Writes, removes and reads back the files of a send so that a failure leaves the folder as it
 * was, or says that it couldn't. A list of changes is written one file at a time, each through a
 * temporary file and a rename, then read again and compared. When one fails, the changes are
 * undone from that file back to the first by the same write path. The hooks run around the steps
 * and can stop them by returning an error.
 */
#include "lumiko/soundswitch_send/safe_write.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/file_write.hpp"
#include "lumiko/soundswitch_send/send_context.hpp"

namespace lumiko::soundswitch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexFile = "SoundSwitchAutoLoops.bin";
constexpr std::string_view kIndexFileEx = "SoundSwitchAutoLoopsEx.bin";

std::unexpected<SendError> io(const fs::path& path, core::Error error) {
  return std::unexpected(SendError{send_errors::Io{path, std::move(error)}});
}

// "SSAutoLoop{n}.ssfile" for n from 1 to 128, written without leading zeros.
bool is_autoloop_file(std::string_view name) {
  for (int n = 1; n <= 128; ++n)
    if (name == "SSAutoLoop" + std::to_string(n) + ".ssfile") return true;
  return false;
}

// Place in the fixed order: venues file, autoloop files, index files.
int rank(std::string_view name) {
  if (name == venues_file_name) return 0;
  if (name == kIndexFile || name == kIndexFileEx) return 2;
  return 1;
}

// A missing file and an empty one are different: the first is an empty optional, the second an
// empty vector.
bool equal_content(const std::optional<std::vector<std::uint8_t>>& a,
                   const std::optional<std::vector<std::uint8_t>>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool is_equal(const FileChange& change) { return equal_content(change.before, change.after); }

// A bare file name has an empty parent path, which can't be opened as a folder, so "." stands in
// for it.
fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Replaces the file at `path` with `bytes` through a fresh temporary file
// beside it that keeps the old file's permission bits.
std::expected<void, SendError> replace_file(const fs::path& path, std::string_view name, Bytes bytes,
                                            const SendStepHooks& hooks) {
  mode_t mode = 0644;
  struct stat old {};
  // lstat looks at the name itself, so a symbolic link doesn't lend its target's bits and the new
  // file gets 0644. The mask drops the file type: 0100640 becomes 0640.
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;

  const long pid = static_cast<long>(::getpid());
  fs::path temporary;
  int fd = -1;
  for (int n = 0; n < send_temporary_attempts && fd < 0; ++n) {
    temporary = folder_of(path) / send_temporary_name(name, pid, n);
    // Created only when nothing stands at the name, never through a link.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a name already in use leads to the next attempt number; another error would come back
    // with any name.
    if (fd < 0 && errno != EEXIST) return io(path, core::last_os_error());
  }
  if (fd < 0)
    return io(path, core::make_error("no free temporary name next to " + path.string(),
                                     core::ErrorKind::already_exists));

  // For failures up to the rename, while the old file still stands untouched. Callers build the
  // error before this runs, so unlink and close can't overwrite the errno it came from.
  auto fail = [&](core::Error error) {
    ::unlink(temporary.c_str());
    ::close(fd);
    return io(path, std::move(error));
  };
  // The mode given to open passes through the umask; the old file's bits
  // are set exactly.
  if (::fchmod(fd, mode) != 0) return fail(core::last_os_error());
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = core::write_all(fd, text); !written) return fail(written.error());
  // The bytes must reach the disk before the rename, or a power cut could leave the final name on
  // a file with missing content.
  if (::fsync(fd) != 0) return fail(core::last_os_error());
  if (auto hooked = hooks(SendStep::Write, path); !hooked) return fail(hooked.error());
  // Both names are in the same folder, so the rename swaps the file in one step and a reader finds
  // either the old content or the new.
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(core::last_os_error());
  ::close(fd);
  // From here the new file is in place and the temporary name is gone, so errors no longer go
  // through fail. An error now means "changed, but failed", which is why write_ordered also puts
  // back the file that failed. Syncing the folder makes the rename itself last.
  if (auto synced = core::sync_folder(folder_of(path)); !synced) return io(path, synced.error());
  if (auto hooked = hooks(SendStep::Written, path); !hooked) return io(path, hooked.error());
  return {};
}

std::expected<void, SendError> remove_file(const fs::path& path, const SendStepHooks& hooks) {
  if (auto hooked = hooks(SendStep::Remove, path); !hooked) return io(path, hooked.error());
  if (::unlink(path.c_str()) != 0) {
    // A file that is already gone is the wanted result, not a failure.
    if (errno == ENOENT) return {};
    return io(path, core::last_os_error());
  }
  if (auto synced = core::sync_folder(folder_of(path)); !synced) return io(path, synced.error());
  return {};
}

}  // namespace

std::string_view send_step_name(SendStep step) {
  switch (step) {
    case SendStep::Backup: return "backup";
    case SendStep::Log: return "log";
    case SendStep::Write: return "write";
    case SendStep::Written: return "written";
    case SendStep::Remove: return "remove";
  }
  return "step";
}

// For the venues or index files alike the name starts with a dot; for example, process 4242 gets
// ".SoundSwitchAutoLoops.bin.lumiko-4242-0.tmp" on its first attempt.
std::string send_temporary_name(std::string_view name, long pid, int attempt) {
  return "." + std::string(name) + ".lumiko-" + std::to_string(pid) + "-" + std::to_string(attempt) + ".tmp";
}

// The whole name must match a known one before a path is built, so a name with folders in it, such
// as "../x", never gets that far.
std::expected<fs::path, SendError> allowed_send_file(const fs::path& folder, std::string_view name) {
  if (name == venues_file_name || name == kIndexFile || name == kIndexFileEx || is_autoloop_file(name))
    return folder / fs::path(std::string(name));
  return std::unexpected(SendError{send_errors::Check{"a file a send doesn't write"}});
}

// Success with an empty optional means there is no file; a file that is there but can't be read is
// an error.
std::expected<std::optional<std::vector<std::uint8_t>>, SendError> read_back_file(const fs::path& folder,
                                                                                  std::string_view name) {
  auto path = allowed_send_file(folder, name);
  if (!path) return std::unexpected(std::move(path.error()));
  std::error_code ec;
  const auto status = fs::symlink_status(*path, ec);
  // A missing file can set the error code too, so that one code is let through to the test below.
  // Links aren't followed, so a link to nothing still counts as present.
  if (ec && ec != std::errc::no_such_file_or_directory) return io(*path, core::os_error(ec));
  if (!fs::exists(status)) return std::optional<std::vector<std::uint8_t>>{};
  auto file = read_stable_file(*path, venues_file_cap);
  if (!file) return std::unexpected(SendError{send_errors::Read{std::move(file.error())}});
  return std::optional(std::move(file->bytes));
}

// Empty content means the file should be gone. Either way the result is read from the folder
// again, and success is only reported when it equals what was asked for.
std::expected<void, SendError> safe_write(const fs::path& folder, std::string_view name,
                                          const std::optional<std::vector<std::uint8_t>>& content,
                                          const SendStepHooks& hooks) {
  auto path = allowed_send_file(folder, name);
  if (!path) return std::unexpected(std::move(path.error()));
  if (content) {
    if (auto replaced = replace_file(*path, name, *content, hooks); !replaced) return replaced;
  } else {
    if (auto removed = remove_file(*path, hooks); !removed) return removed;
  }
  auto back = read_back_file(folder, name);
  if (!back) return std::unexpected(std::move(back.error()));
  if (!equal_content(*back, content)) return std::unexpected(SendError{send_errors::WriteDidNotStick{}});
  return {};
}

std::expected<void, SendError> write_ordered(const fs::path& folder, const std::vector<FileChange>& changes,
                                             const SendStepHooks& hooks) {
  if (changes.empty()) return {};
  // The rename sequence: the program's exit waits for its end.
  const SendWriting writing;
  // Ranks may go up or down but not both, and equal ranks fit either way. Venues, autoloop, index
  // (0, 1, 2) and its reverse pass; 0, 2, 1 is refused before a file is touched.
  if (changes.size() >= 2) {
    bool rising = true;
    bool falling = true;
    for (std::size_t i = 1; i < changes.size(); ++i) {
      const int a = rank(changes[i - 1].name);
      const int b = rank(changes[i].name);
      rising = rising && a <= b;
      falling = falling && a >= b;
    }
    if (!rising && !falling) return std::unexpected(SendError{send_errors::Check{"the order of a send's files"}});
  }

  std::size_t failed_at = 0;
  std::optional<SendError> failure;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (is_equal(changes[i])) continue;
    if (auto written = safe_write(folder, changes[i].name, changes[i].after, hooks); !written) {
      failed_at = i;
      failure = std::move(written.error());
      break;
    }
  }
  if (!failure) return {};

  // True when the failed file was the first real write. Once it is back, the caller gets the plain
  // failure, not the one that tells of restored files.
  const bool nothing_before = std::all_of(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(failed_at),
                                          [](const FileChange& c) { return is_equal(c); });
  auto wrap_not_restored = [&] {
    return std::unexpected(SendError{send_errors::WriteFailedNotRestored{
        std::make_shared<const SendError>(std::move(*failure))}});
  };

  // Put back from the failed change down to the first; once a file could not
  // go back, files of another kind are left as written.
  std::optional<int> unrestored_rank;
  // Counts down without letting the unsigned k go below zero: with failed_at 2 it visits 2, 1 and
  // 0. The failed change is included because its file may already have been replaced.
  for (std::size_t k = failed_at + 1; k-- > 0;) {
    const FileChange& change = changes[k];
    // If an autoloop file can't go back, the other autoloop files are still tried, but the loop
    // stops at the venues or index file.
    if (unrestored_rank && rank(change.name) != *unrestored_rank) return wrap_not_restored();
    if (is_equal(change)) continue;
    // A write that failed before its rename left the old content, so there is nothing to put back.
    // If the file can't be read, the restore is tried anyway.
    if (auto current = read_back_file(folder, change.name); current && equal_content(*current, change.before))
      continue;
    if (auto restored = safe_write(folder, change.name, change.before, hooks); !restored)
      unrestored_rank = rank(change.name);
  }
  if (unrestored_rank) return wrap_not_restored();
  if (nothing_before) return std::unexpected(std::move(*failure));
  return std::unexpected(
      SendError{send_errors::WriteFailedRestored{std::make_shared<const SendError>(std::move(*failure))}});
}

// Without a probe the state counts as unknown, and unknown refuses just as running does.
std::expected<void, SendError> require_soundswitch_closed(const std::function<RunningState()>& probe) {
  const RunningState state = probe ? probe() : RunningState::CantTell;
  if (state == RunningState::Running) return std::unexpected(SendError{send_errors::SoundSwitchRunning{}});
  if (state == RunningState::CantTell) return std::unexpected(SendError{send_errors::CantTellIfRunning{}});
  return {};
}

std::expected<void, SendError> write_look_send(const Project& project, Bytes new_venues,
                                               const std::function<RunningState()>& probe,
                                               const SendStepHooks& hooks) {
  if (auto closed = require_soundswitch_closed(probe); !closed) return closed;
  auto again = read_project(project.folder.string());
  if (!again) return std::unexpected(SendError{send_errors::Read{std::move(again.error())}});
  // The new venues were made from the project as first read; if the file differs by now, writing
  // them would wipe out the other change. The same old bytes then serve as the content to go back
  // to.
  if (again->venues != project.venues) return std::unexpected(SendError{send_errors::ChangedWhileSending{}});
  std::vector<FileChange> changes{
      FileChange{std::string(venues_file_name), project.venues,
                 std::vector<std::uint8_t>(new_venues.begin(), new_venues.end())}};
  return write_ordered(project.folder, changes, hooks);
}

}  // namespace lumiko::soundswitch
