/*
 * Exercises replacing a file through a temporary file beside it, followed by a rename. The tests
 * look at the target's content and also count the folder's entries, since a leftover or a wrongly
 * deleted file would show there. A hook that runs between the temporary write and the rename lets
 * them inject an error or end the process at that point.
 */
#include "lumiko/core/atomic_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Mirrors the naming scheme of write_atomic: target, process id, then a number from 0. It must
// change together with that scheme, or the collision test would block the wrong names.
fs::path temporary_name(const fs::path& target, int n) {
  return target.native() + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
}

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempFolder tmp;
  const fs::path target = tmp / "plan.pdf";
  write_file(target, "old content that is longer");
  ASSERT_TRUE(write_atomic(target, "new").has_value());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(AtomicWrite, SkipsTakenTemporaryNamesAndFailsWhenAllHundredAreTaken) {
  TempFolder tmp;
  const fs::path target = tmp / "log.json";
  write_file(temporary_name(target, 0), "leftover");
  // Name 0 is taken, so the write goes through name 1, which the rename frees again.
  ASSERT_TRUE(write_atomic(target, "one").has_value());
  EXPECT_EQ(read_file(target), "one");
  EXPECT_EQ(read_file(temporary_name(target, 0)), "leftover");

  // Fills 1 to 99; with the leftover at 0, all hundred names are now in use.
  for (int n = 1; n < 100; ++n) write_file(temporary_name(target, n), "leftover");
  const auto result = write_atomic(target, "two");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::already_exists);
  EXPECT_EQ(result.error().message, "no free temporary name next to " + target.string());
  EXPECT_EQ(read_file(target), "one");
  // The 100 leftovers plus the target.
  EXPECT_EQ(entries_in(tmp.path()), 101u);  // nothing deleted to make room
}

TEST(AtomicWrite, RefusesAProjectFolderBeforeCreatingAnything) {
  TempFolder tmp;
  const auto result = write_atomic(tmp / "set.ssproj/backup.bin", "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::permission_denied);
  // Not even the project folder may have been created on the way to the refusal.
  EXPECT_EQ(entries_in(tmp.path()), 0u);
}

TEST(AtomicWrite, AFailedRenameRemovesTheTemporaryFileAndKeepsTheTarget) {
  TempFolder tmp;
  // A non-empty folder cannot be replaced by a file.
  const fs::path target = tmp / "busy";
  write_file(target / "inside.txt", "kept");
  const auto result = write_atomic(target, "new");
  ASSERT_FALSE(result.has_value());
  // The message carries the system's error number, so the failure came from the operating system
  // and not from a check made beforehand.
  EXPECT_NE(result.error().message.find("(os error "), std::string::npos) << result.error().message;
  EXPECT_EQ(read_file(target / "inside.txt"), "kept");
  EXPECT_EQ(entries_in(tmp.path()), 1u);

  // A failure reported by the seam takes the same path.
  const fs::path file = tmp / "file.json";
  write_file(file, "old");
  // The hook's error must reach the caller unchanged, after the same clean-up as a failed rename.
  const AtomicWriteHooks failing{
      [](const fs::path&) -> std::expected<void, Error> { return std::unexpected(make_error("disk went away")); }};
  const auto hooked = write_atomic(file, "new", failing);
  ASSERT_FALSE(hooked.has_value());
  EXPECT_EQ(hooked.error().message, "disk went away");
  EXPECT_EQ(read_file(file), "old");
  // The folder "busy" from the first half and file.json, with no temporary file.
  EXPECT_EQ(entries_in(tmp.path()), 2u);
}

TEST(AtomicWrite, ACrashBetweenTheTemporaryWriteAndTheRenameLeavesTheOldFile) {
  TempFolder tmp;
  const fs::path target = tmp / "send-log.json";
  write_file(target, "old");
  // The child ends through _exit, which runs no destructors. A normal exit path could let its copy
  // of the TempFolder delete the folder the parent still checks.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The process dies right before the rename, as in a crash or power loss.
    const AtomicWriteHooks crash{[](const fs::path&) -> std::expected<void, Error> { ::_exit(0); }};
    (void)write_atomic(target, "complete new content", crash);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The hook exits with 0, while the line after write_atomic exits with 1, so the status tells
  // whether the hook ran.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the seam was not reached";
  EXPECT_EQ(read_file(target), "old");
  // The new bytes were complete on disk under the child's temporary name.
  const fs::path leftover = target.native() + "." + std::to_string(child) + "-0.tmp";
  // The name holds the child's process id, because the child did the writing; temporary_name()
  // would insert the parent's.
  EXPECT_EQ(read_file(leftover), "complete new content");
}

}  // namespace
}  // namespace lumiko::core
