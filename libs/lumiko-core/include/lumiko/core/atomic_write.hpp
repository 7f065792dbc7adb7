#pragma once

// The atomic write: the target holds either its old content or the complete
// new one, also across a crash or power loss.

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

// Test seam: called with the temporary file's path after its data reached the
// disk and before the rename. Returning an error makes the rename fail with it.
struct AtomicWriteHooks {
  std::function<std::expected<void, Error>(const std::filesystem::path& temporary)> before_rename;
};

// Guard, then write `bytes` to "<target>.<pid>-<n>.tmp" (n = 0..99, created
// exclusively), flush it to disk, rename it over the target and flush the
// folder so the rename itself is durable. Errors: the guard's refusal; "no
// free temporary name next to {}" (kind already_exists) when all 100 names
// exist; otherwise the failing step's operating-system error. On a failure
// after the temporary file was created it is deleted and the target is
// untouched. A failure to flush the folder after the rename is reported too,
// although the target then already holds the new bytes: the rename is not
// known to be durable.
std::expected<void, Error> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                        const AtomicWriteHooks& hooks = {});

// How write_replacing writes.
struct ReplaceOptions {
  // Flush the data before the rename and the folder after it.
  bool flush = true;
  // Permission bits of the new file, before the process's umask.
  unsigned mode = 0666;
  AtomicWriteHooks hooks;
  // False: a file already at the target stays, and the write fails with
  // "File exists" (kind already_exists) instead of replacing it.
  bool replace = true;
};

// The steps of write_atomic with a choice of flushing and of the new file's
// mode. The temporary file is created exclusively and never through a link,
// so whatever stands at its name is never written through; the rename
// replaces a link at the target itself, never the file it points to.
std::expected<void, Error> write_replacing(const std::filesystem::path& target, std::string_view bytes,
                                           const ReplaceOptions& options);

// Flushes a folder's entries (a completed rename) to disk.
std::expected<void, Error> sync_folder(const std::filesystem::path& folder);

}  // namespace lumiko::core
