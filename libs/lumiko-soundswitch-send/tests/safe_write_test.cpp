/*
 * Runs safe_write and write_ordered on real files in scratch folders and looks at what is left on
 * disk. Step hooks, called during a write with the step and the file, let a test fail a chosen
 * write, watch the folder in mid-write or alter a file before it is read back. The first tests
 * cover a single file: its name, temporary, mode and read back. The WriteOrdered tests cover a
 * list of changes, which has to run from venue file through autoloop files to index or exactly the
 * other way, and the restoring of earlier files when a later one fails.
 */
#include "lumiko/soundswitch_send/safe_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lumiko/soundswitch_send_testing/project_copy.hpp"
#include "lumiko/soundswitch_send_testing/test_reads.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using Content = std::optional<std::vector<std::uint8_t>>;
using testing::ScratchFolder;
using testing::snapshot_difference;
using testing::snapshot_folder;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The unnamed stream closes at the end of its statement, so the bytes are written before the mode
// is set. replace sets the mode exactly, whatever the umask gave a new file.
void put(const fs::path& path, std::string_view text, unsigned mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

using testing::content;

// Step hooks that fail the given step of the given file, the n-th time it
// comes (counting from 1).
SendStepHooks fail_at(SendStep step, std::string name, int nth = 1) {
  // Copying a hook copies its captures. The shared counter keeps the copies counting together, and
  // it can be raised although the lambda's own captures are const.
  auto seen = std::make_shared<int>(0);
  return {[=](SendStep s, const fs::path& file) -> std::expected<void, core::Error> {
    // The order of the conditions matters: the count goes up only when step and name both match.
    // With nth 2 the first match passes, the second fails and a third passes again.
    if (s == step && file.filename() == name && ++*seen == nth)
      return std::unexpected(core::make_error("injected failure at " + name));
    return {};
  }};
}

SendError io_at(const fs::path& path, const std::string& name) {
  return {send_errors::Io{path, core::make_error("injected failure at " + name)}};
}

TEST(AllowedSendFile, OnlyTheFilesASendWrites) {
  const fs::path folder = "/p";
  for (const char* name : {"SoundSwitchVenues.bin", "SoundSwitchAutoLoops.bin", "SoundSwitchAutoLoopsEx.bin",
                           "SSAutoLoop1.ssfile", "SSAutoLoop5.ssfile", "SSAutoLoop128.ssfile"}) {
    const auto path = allowed_send_file(folder, name);
    ASSERT_TRUE(path) << name;
    EXPECT_EQ(*path, folder / name);
  }
  // The match is exact: autoloop numbers run from 1 to 128 without a leading zero, and letter case
  // counts. Joining a name with "../" would lead out of the folder, and joining "" would give the
  // folder itself.
  for (const char* name : {"SSAutoLoop0.ssfile", "SSAutoLoop129.ssfile", "SSAutoLoop05.ssfile", "ssautoloop5.ssfile",
                           ".ssproj", "soundswitchvenues.bin", "../SoundSwitchVenues.bin", "SoundSwitchVenues.bin.backup",
                           ""}) {
    const auto path = allowed_send_file(folder, name);
    ASSERT_FALSE(path) << name;
    EXPECT_EQ(send_error_text(path.error()), "the new venue file failed a check (a file a send doesn't write); nothing was written");
  }
}

TEST(SafeWrite, RefusesOtherFilesBeforeTouchingAnything) {
  ScratchFolder dir("safe-write");
  put(dir.path() / ".ssproj", "{}");
  const auto before = snapshot_folder(dir.path());
  // A name that isn't a send's file, and a number just past 128. The snapshots around the loop
  // show that the refusal leaves the folder as it was.
  for (const char* name : {".ssproj", "SSAutoLoop129.ssfile"}) {
    const auto written = safe_write(dir.path(), name, bytes_of("x"));
    ASSERT_FALSE(written);
    EXPECT_TRUE(std::holds_alternative<send_errors::Check>(written.error().value));
  }
  EXPECT_EQ(snapshot_difference(before, snapshot_folder(dir.path())), "");
}

TEST(SafeWrite, ReplacesKeepingTheModeAndLeavesNoTemporary) {
  ScratchFolder dir("safe-write");
  // 0755 differs from put's default, so a replacement that took an ordinary mode for new files
  // would show.
  put(dir.path() / "SoundSwitchVenues.bin", "old", 0755);
  ASSERT_TRUE(safe_write(dir.path(), "SoundSwitchVenues.bin", bytes_of("new bytes")));
  EXPECT_EQ(content(dir.path() / "SoundSwitchVenues.bin"), "new bytes");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "SoundSwitchVenues.bin").c_str(), &st), 0);
  // st_mode also holds the file type; the mask keeps just the mode bits.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // One entry means the target alone: the iterator skips . and .. but does list other names that
  // begin with a dot, as the temporary's does.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SafeWrite, CreatesAndRemoves) {
  ScratchFolder dir("safe-write");
  ASSERT_TRUE(safe_write(dir.path(), "SSAutoLoop9.ssfile", bytes_of("loop")));
  EXPECT_EQ(content(dir.path() / "SSAutoLoop9.ssfile"), "loop");
  ASSERT_TRUE(safe_write(dir.path(), "SSAutoLoop9.ssfile", std::nullopt));
  EXPECT_FALSE(fs::exists(dir.path() / "SSAutoLoop9.ssfile"));
  // Removing what is already gone succeeds.
  EXPECT_TRUE(safe_write(dir.path(), "SSAutoLoop9.ssfile", std::nullopt));
}

TEST(SafeWrite, SkipsTakenTemporaryNamesAndNeverWritesThroughThem) {
  ScratchFolder dir("safe-write");
  put(dir.path() / "SoundSwitchVenues.bin", "old");
  const long pid = static_cast<long>(::getpid());
  put(dir.path() / "elsewhere", "not to be written");
  // Takes the names 0 to 6 for this process, so 7 is the first free one. Number 3 is a link: a
  // writer that opened it without insisting on a new file would put the bytes into elsewhere.
  for (int n = 0; n < 7; ++n) {
    const auto leftover = dir.path() / send_temporary_name("SoundSwitchVenues.bin", pid, n);
    if (n == 3) {
      fs::create_symlink(dir.path() / "elsewhere", leftover);
    } else {
      put(leftover, "leftover");
    }
  }
  EXPECT_EQ(send_temporary_name("SoundSwitchVenues.bin", 4242, 0), ".SoundSwitchVenues.bin.lumiko-4242-0.tmp");
  std::string used;
  // Looks into the folder during the Write step because the temporary is gone once the call has
  // ended. used is captured by reference and has to outlive the safe_write call.
  SendStepHooks watch{[&](SendStep s, const fs::path&) -> std::expected<void, core::Error> {
    if (s == SendStep::Write)
      for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() == send_temporary_name("SoundSwitchVenues.bin", pid, 7)) used = e.path().filename();
    return {};
  }};
  ASSERT_TRUE(safe_write(dir.path(), "SoundSwitchVenues.bin", bytes_of("new"), watch));
  EXPECT_EQ(used, send_temporary_name("SoundSwitchVenues.bin", pid, 7));
  EXPECT_EQ(content(dir.path() / "elsewhere"), "not to be written");
  EXPECT_EQ(content(dir.path() / "SoundSwitchVenues.bin"), "new");
  EXPECT_TRUE(fs::exists(dir.path() / send_temporary_name("SoundSwitchVenues.bin", pid, 0)));
}

TEST(SafeWrite, AllTemporaryNamesTaken) {
  ScratchFolder dir("safe-write");
  put(dir.path() / "SoundSwitchVenues.bin", "old");
  const long pid = static_cast<long>(::getpid());
  // With 0 to 99 taken, safe_write gives up with already_exists and leaves the target alone.
  for (int n = 0; n < 100; ++n) put(dir.path() / send_temporary_name("SoundSwitchVenues.bin", pid, n), "");
  const auto written = safe_write(dir.path(), "SoundSwitchVenues.bin", bytes_of("new"));
  ASSERT_FALSE(written);
  const auto target = dir.path() / "SoundSwitchVenues.bin";
  EXPECT_EQ(send_error_text(written.error()), target.string() + ": no free temporary name next to " + target.string());
  EXPECT_EQ(std::get<send_errors::Io>(written.error().value).error.kind, core::ErrorKind::already_exists);
  EXPECT_EQ(content(target), "old");
}

TEST(SafeWrite, FailureBeforeTheRenameLeavesTheFileAndNoTemporary) {
  ScratchFolder dir("safe-write");
  put(dir.path() / "SoundSwitchVenues.bin", "old");
  const auto before = snapshot_folder(dir.path());
  // At the Write step the temporary exists and the target is still the old file. Equal snapshots
  // therefore show two things: the target kept its bytes, and the temporary was removed.
  const auto written = safe_write(dir.path(), "SoundSwitchVenues.bin", bytes_of("new"),
                                  fail_at(SendStep::Write, "SoundSwitchVenues.bin"));
  ASSERT_FALSE(written);
  EXPECT_EQ(send_error_text(written.error()),
            send_error_text(io_at(dir.path() / "SoundSwitchVenues.bin", "SoundSwitchVenues.bin")));
  EXPECT_EQ(snapshot_difference(before, snapshot_folder(dir.path())), "");
}

TEST(SafeWrite, AReadBackThatDiffersDidNotStick) {
  ScratchFolder dir("safe-write");
  put(dir.path() / "SoundSwitchVenues.bin", "old");
  SendStepHooks tamper{[](SendStep s, const fs::path& file) -> std::expected<void, core::Error> {
    // Written comes after the rename and before the read back, so the comparison finds these bytes
    // instead of the new ones.
    if (s == SendStep::Written) put(file, "someone else's");
    return {};
  }};
  const auto written = safe_write(dir.path(), "SoundSwitchVenues.bin", bytes_of("new"), tamper);
  ASSERT_FALSE(written);
  EXPECT_TRUE(std::holds_alternative<send_errors::WriteDidNotStick>(written.error().value));
}

struct Files {
  std::string venues, loop, index;
};

// Three files of an autoloop send in the project folder.
struct WriteOrdered : ::testing::Test {
  ScratchFolder dir{"write-ordered"};
  // Tests also call this themselves to bring the three files back to the old text; other files in
  // the folder stay as they are.
  void SetUp() override {
    put(dir.path() / "SoundSwitchVenues.bin", "venues old");
    put(dir.path() / "SSAutoLoop5.ssfile", "loop old");
    put(dir.path() / "SoundSwitchAutoLoops.bin", "index old");
  }
  Files now() const {
    return {content(dir.path() / "SoundSwitchVenues.bin"), content(dir.path() / "SSAutoLoop5.ssfile"),
            content(dir.path() / "SoundSwitchAutoLoops.bin")};
  }
  // The before bytes have to equal what SetUp writes, because a restore puts them back and the
  // tests then compare with the old text.
  static std::vector<FileChange> send() {
    return {{"SoundSwitchVenues.bin", bytes_of("venues old"), bytes_of("venues new")},
            {"SSAutoLoop5.ssfile", bytes_of("loop old"), bytes_of("loop new")},
            {"SoundSwitchAutoLoops.bin", bytes_of("index old"), bytes_of("index new")}};
  }
};

TEST_F(WriteOrdered, TheOrderOfTheFiles) {
  const auto before = snapshot_folder(dir.path());
  auto changes = send();
  // The index ahead of the autoloop file is neither a send's order nor its reverse, so the list is
  // refused before the first write.
  std::swap(changes[1], changes[2]);  // venues, index, autoloop
  const auto refused = write_ordered(dir.path(), changes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(send_error_text(refused.error()),
            "the new venue file failed a check (the order of a send's files); nothing was written");
  EXPECT_EQ(snapshot_difference(before, snapshot_folder(dir.path())), "");

  // The exact reverse is an undo's order.
  changes = send();
  std::reverse(changes.begin(), changes.end());
  // An undo is the same call with the list reversed and before and after exchanged, so the index
  // goes first and the venue file last.
  for (auto& c : changes) std::swap(c.before, c.after);
  ASSERT_TRUE(write_ordered(dir.path(), send()));
  EXPECT_EQ(now().index, "index new");
  ASSERT_TRUE(write_ordered(dir.path(), changes));
  EXPECT_EQ(now().venues, "venues old");
  EXPECT_EQ(now().loop, "loop old");
  EXPECT_EQ(now().index, "index old");
  EXPECT_TRUE(write_ordered(dir.path(), {}));
}

TEST_F(WriteOrdered, EqualChangesAreNotTouched) {
  // An hour in the past, so that a rewrite shows even where file times are coarse.
  const auto stamp = fs::last_write_time(dir.path() / "SSAutoLoop5.ssfile") - std::chrono::hours(1);
  fs::last_write_time(dir.path() / "SSAutoLoop5.ssfile", stamp);
  auto changes = send();
  changes[1].after = changes[1].before;
  int writes = 0;
  SendStepHooks count{[&](SendStep s, const fs::path&) -> std::expected<void, core::Error> {
    // The comparison adds 1 or 0. The unchanged file reaches no Write step, which leaves 2 for
    // three changes.
    writes += s == SendStep::Write;
    return {};
  }};
  ASSERT_TRUE(write_ordered(dir.path(), changes, count));
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(fs::last_write_time(dir.path() / "SSAutoLoop5.ssfile"), stamp);
  EXPECT_EQ(now().index, "index new");
}

struct FailureCase {
  const char* what;
  SendStep step;
  const char* file;
  int nth;
  const char* error;  // the text of the answer, {} = the injected error
  Files after;
};

TEST_F(WriteOrdered, FailuresAreRestoredInReverse) {
  const std::string venues = (dir.path() / "SoundSwitchVenues.bin").string();
  const std::string loop = (dir.path() / "SSAutoLoop5.ssfile").string();
  const std::string index = (dir.path() / "SoundSwitchAutoLoops.bin").string();
  const Files old{"venues old", "loop old", "index old"};
  // When the first write fails there is nothing to restore, so its own error comes back unwrapped.
  // A failure at Written comes after the rename, so the failing file has to be put back along with
  // the earlier one. In the last row the restore of the autoloop file fails, and the venue file
  // keeps its new text.
  const FailureCase cases[] = {
      {"first write fails: its own error", SendStep::Write, "SoundSwitchVenues.bin", 1,
       "{venues}: injected failure at SoundSwitchVenues.bin", old},
      {"second fails before its rename", SendStep::Write, "SSAutoLoop5.ssfile", 1,
       "{loop}: injected failure at SSAutoLoop5.ssfile; every file written is back as it was", old},
      {"second fails after its rename: it is put back too", SendStep::Written, "SSAutoLoop5.ssfile", 1,
       "{loop}: injected failure at SSAutoLoop5.ssfile; every file written is back as it was", old},
      {"index fails, the autoloop file can't go back: the venues file stays as written", SendStep::Write,
       "SSAutoLoop5.ssfile", 2,  // the autoloop file's restore
       nullptr, {"venues new", "loop new", "index old"}},
  };
  for (const auto& c : cases) {
    // gtest calls SetUp once per test, not per row, so the loop resets the files itself.
    SetUp();
    SendStepHooks hooks = fail_at(c.step, c.file, c.nth);
    if (c.nth == 2) {
      // The index file fails; then the restore of the autoloop file fails.
      auto index_fails = fail_at(SendStep::Write, "SoundSwitchAutoLoops.bin");
      // The first Write of the autoloop file is the send's own and passes; the second is its
      // restore and fails.
      auto loop_restore_fails = fail_at(SendStep::Write, "SSAutoLoop5.ssfile", 2);
      hooks = {[=](SendStep s, const fs::path& f) -> std::expected<void, core::Error> {
        if (auto r = index_fails(s, f); !r) return r;
        return loop_restore_fails(s, f);
      }};
    }
    const auto written = write_ordered(dir.path(), send(), hooks);
    ASSERT_FALSE(written) << c.what;
    std::string expected = c.error ? c.error
                                   : "{index}: injected failure at SoundSwitchAutoLoops.bin; a file of the send "
                                     "couldn't be put back, and Undo Send has the backups";
    // The scratch folder's path is known only at run time, so the table holds placeholders that
    // are replaced here.
    for (auto [key, value] : {std::pair{"{venues}", venues}, {"{loop}", loop}, {"{index}", index}})
      if (auto at = expected.find(key); at != std::string::npos) expected.replace(at, std::string(key).size(), value);
    EXPECT_EQ(send_error_text(written.error()), expected) << c.what;
    const Files f = now();
    EXPECT_EQ(f.venues, c.after.venues) << c.what;
    EXPECT_EQ(f.loop, c.after.loop) << c.what;
    EXPECT_EQ(f.index, c.after.index) << c.what;
  }
}

TEST_F(WriteOrdered, OtherFilesOfTheKindThatFailedAreStillRestored) {
  put(dir.path() / "SSAutoLoop6.ssfile", "six old");
  std::vector<FileChange> changes = send();
  // begin() + 2 is after autoloop 5 and before the index, which keeps the order valid.
  changes.insert(changes.begin() + 2, FileChange{"SSAutoLoop6.ssfile", bytes_of("six old"), bytes_of("six new")});
  auto index_fails = fail_at(SendStep::Write, "SoundSwitchAutoLoops.bin");
  // Restores run backwards: autoloop 6 is tried first and fails, autoloop 5 is still put back, and
  // the venue file stays as written.
  auto six_restore_fails = fail_at(SendStep::Write, "SSAutoLoop6.ssfile", 2);
  SendStepHooks hooks{[=](SendStep s, const fs::path& f) -> std::expected<void, core::Error> {
    if (auto r = index_fails(s, f); !r) return r;
    return six_restore_fails(s, f);
  }};
  const auto written = write_ordered(dir.path(), changes, hooks);
  ASSERT_FALSE(written);
  EXPECT_TRUE(std::holds_alternative<send_errors::WriteFailedNotRestored>(written.error().value));
  EXPECT_EQ(content(dir.path() / "SSAutoLoop6.ssfile"), "six new");
  EXPECT_EQ(content(dir.path() / "SSAutoLoop5.ssfile"), "loop old");
  EXPECT_EQ(content(dir.path() / "SoundSwitchVenues.bin"), "venues new");
}

TEST_F(WriteOrdered, AFileToTakeAwayAndOneToCreate) {
  // nullopt as the before means that the file is created, as the after that it is removed.
  const std::vector<FileChange> changes = {
      {"SSAutoLoop9.ssfile", std::nullopt, bytes_of("nine")},
      {"SSAutoLoop5.ssfile", bytes_of("loop old"), std::nullopt},
  };
  ASSERT_TRUE(write_ordered(dir.path(), changes));
  EXPECT_EQ(content(dir.path() / "SSAutoLoop9.ssfile"), "nine");
  EXPECT_FALSE(fs::exists(dir.path() / "SSAutoLoop5.ssfile"));

  // Restoring puts a removed file back and takes a created one away.
  SetUp();
  // SetUp brings autoloop 5 back but doesn't touch autoloop 9, which the first half created.
  fs::remove(dir.path() / "SSAutoLoop9.ssfile");
  const std::vector<FileChange> failing = {
      {"SSAutoLoop9.ssfile", std::nullopt, bytes_of("nine")},
      {"SSAutoLoop5.ssfile", bytes_of("loop old"), std::nullopt},
      {"SoundSwitchAutoLoops.bin", bytes_of("index old"), bytes_of("index new")},
  };
  // The index is last in the list, so when it fails autoloop 9 has been created and autoloop 5
  // removed, and both have to be reversed.
  const auto written = write_ordered(dir.path(), failing, fail_at(SendStep::Write, "SoundSwitchAutoLoops.bin"));
  ASSERT_FALSE(written);
  EXPECT_TRUE(std::holds_alternative<send_errors::WriteFailedRestored>(written.error().value));
  EXPECT_FALSE(fs::exists(dir.path() / "SSAutoLoop9.ssfile"));
  EXPECT_EQ(content(dir.path() / "SSAutoLoop5.ssfile"), "loop old");
}

}  // namespace
}  // namespace lumiko::soundswitch
