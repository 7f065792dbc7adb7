/*
 * Replaces a file in one step, so that a reader of the target's name finds the old content or the
 * new, not a half. The bytes go to a temporary file in the same folder, are flushed if asked, and
 * only then take the target's name. The folder is synced last, since a name is an entry in the
 * folder and not part of the file.
 */
#include "lumiko/core/atomic_write.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "lumiko/core/file_write.hpp"
#include "lumiko/core/write_guard.hpp"

namespace lumiko::core {

namespace fs = std::filesystem;

namespace {

constexpr int kTemporaryNames = 100;

// A bare name such as "show.json" has an empty parent path, which cannot be opened, so "." stands
// for it.
fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

std::expected<void, Error> sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  if (::fsync(fd) != 0) {
    // Taken before close, which may change errno.
    const Error error = last_os_error();
    ::close(fd);
    return std::unexpected(error);
  }
  ::close(fd);
  return {};
}

std::expected<void, Error> write_atomic(const fs::path& target, std::string_view bytes, const AtomicWriteHooks& hooks) {
  return write_replacing(target, bytes, ReplaceOptions{true, 0666, hooks});
}

std::expected<void, Error> write_replacing(const fs::path& target, std::string_view bytes,
                                           const ReplaceOptions& options) {
  // Judged is the file actually written: the new file in the target's folder.
  if (auto guarded = guard_replace_path(target); !guarded) return guarded;

  const long pid = static_cast<long>(::getpid());
  fs::path temporary;
  int fd = -1;
  // Process 412 writing show.json tries show.json.412-0.tmp, then show.json.412-1.tmp, and so on
  // up to 412-99.
  for (int n = 0; n < kTemporaryNames && fd < 0; ++n) {
    temporary = fs::path(target.native() + "." + std::to_string(pid) + "-" + std::to_string(n) + ".tmp");
    // A name that exists, a link included, is skipped: nothing is ever
    // written through a file that was there before.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(options.mode));
    if (fd < 0 && errno != EEXIST) return std::unexpected(last_os_error());
  }
  if (fd < 0) {
    return std::unexpected(make_error("no free temporary name next to " + target.string(), ErrorKind::already_exists));
  }

  // The error is built before the call, since unlink and close may change errno.
  auto fail = [&](Error error) -> std::expected<void, Error> {
    ::unlink(temporary.c_str());
    ::close(fd);
    return std::unexpected(std::move(error));
  };

  if (auto written = write_all(fd, bytes); !written) return fail(written.error());
  if (options.flush && ::fsync(fd) != 0) return fail(last_os_error());
  if (options.hooks.before_rename) {
    if (auto hooked = options.hooks.before_rename(temporary); !hooked) return fail(hooked.error());
  }
  // RENAME_NOREPLACE checks and renames in one step: an existing target stays as it is and gives
  // EEXIST.
  const int renamed = options.replace
                          ? ::rename(temporary.c_str(), target.c_str())
                          : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) return fail(last_os_error());
  ::close(fd);
  if (!options.flush) return {};
  // An error from here comes after the rename, when the target already has the new bytes.
  return sync_folder(folder_of(target));
}

}  // namespace lumiko::core
