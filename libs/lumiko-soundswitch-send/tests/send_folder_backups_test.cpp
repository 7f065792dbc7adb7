#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send_testing/project_copy.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

void touch(const fs::path& path) { std::ofstream(path) << path.filename().string(); }

TEST(UniqueSendTime, PastLoggedTimesAndExistingCopies) {
  ScratchFolder dir("send-time");
  std::vector<StoredEntry> entries(2);
  entries[0].at_ms = 1000;
  entries[1].at_ms = 990;
  entries[1].undone_at_ms = 5;  // undone entries count too
  EXPECT_EQ(unique_send_time(dir.path(), entries, 999), 999u);
  touch(dir.path() / "before-1001.bin");
  EXPECT_EQ(unique_send_time(dir.path(), entries, 1000), 1002u);
  fs::create_directory(dir.path() / "autoloops-before-1002");
  EXPECT_EQ(unique_send_time(dir.path(), entries, 1000), 1003u);
  EXPECT_EQ(unique_send_time(dir.path(), entries, 990), 991u);
  // Other names don't count.
  touch(dir.path() / "undone-1003.bin");
  EXPECT_EQ(unique_send_time(dir.path(), entries, 1003), 1003u);
}

TEST(UniqueUndoTime, NeverTheNameOfAnEarlierUndonesCopy) {
  ScratchFolder dir("undo-time");
  std::vector<StoredEntry> entries(1);
  entries[0].at_ms = 50;
  entries[0].undone_at_ms = 70;
  EXPECT_EQ(unique_undo_time(dir.path(), entries, 60), 60u);
  EXPECT_EQ(unique_undo_time(dir.path(), entries, 70), 71u);
  touch(dir.path() / "undone-71.bin");
  fs::create_directory(dir.path() / "autoloops-undone-72");
  EXPECT_EQ(unique_undo_time(dir.path(), entries, 70), 73u);
  // A clock that went back meets the copies of the later undo.
  EXPECT_EQ(unique_undo_time(dir.path(), entries, 71), 73u);
}

TEST(BackupNames, WhatTheLogKeepsAndWhatTheUndoTakes) {
  EXPECT_EQ(backup_file_name(17, "SoundSwitchVenues.bin"), "before-17.bin");
  EXPECT_EQ(backup_file_name(17, "SSAutoLoop5.ssfile"), "autoloops-before-17/SSAutoLoop5.ssfile");
  const fs::path folder = "/backups/send";
  struct Case {
    const char* backup;
    const char* file;
    const char* path;  // null: refused
  } const cases[] = {
      {"before-17.bin", "SoundSwitchVenues.bin", "/backups/send/before-17.bin"},
      {"autoloops-before-17/SSAutoLoop5.ssfile", "SSAutoLoop5.ssfile",
       "/backups/send/autoloops-before-17/SSAutoLoop5.ssfile"},
      {"autoloops-before-17/SoundSwitchAutoLoops.bin", "SoundSwitchAutoLoops.bin",
       "/backups/send/autoloops-before-17/SoundSwitchAutoLoops.bin"},
      {"../../etc/passwd", "SoundSwitchVenues.bin", nullptr},
      {"before-../x.bin", "SoundSwitchVenues.bin", nullptr},
      {"before-17.bin/../../x.bin", "SoundSwitchVenues.bin", nullptr},
      {"before-.bin", "SoundSwitchVenues.bin", nullptr},
      {"before-+17.bin", "SoundSwitchVenues.bin", nullptr},
      {"/etc/before-17.bin", "SoundSwitchVenues.bin", nullptr},
      {"first.bin", "SoundSwitchVenues.bin", nullptr},
      {"before-17.bin", "SSAutoLoop5.ssfile", nullptr},
      {"autoloops-before-17/SSAutoLoop5.ssfile", "SoundSwitchVenues.bin", nullptr},
      {"autoloops-before-17/SSAutoLoop6.ssfile", "SSAutoLoop5.ssfile", nullptr},
      {"autoloops-before-17/../SSAutoLoop5.ssfile", "SSAutoLoop5.ssfile", nullptr},
      {"autoloops-before-../17/SSAutoLoop5.ssfile", "SSAutoLoop5.ssfile", nullptr},
      {"autoloops-before-17/.ssproj", ".ssproj", nullptr},
      {"autoloops-before-17/x/SSAutoLoop5.ssfile", "SSAutoLoop5.ssfile", nullptr},
      {"", "SoundSwitchVenues.bin", nullptr},
  };
  for (const auto& c : cases) {
    const auto path = engine_backup_path(folder, c.backup, c.file);
    if (c.path) {
      ASSERT_TRUE(path) << c.backup;
      EXPECT_EQ(*path, fs::path(c.path)) << c.backup;
    } else {
      EXPECT_FALSE(path) << c.backup << " -> " << path.value_or("");
    }
  }
}

TEST(BackupPath, MadeOutsideProjectsOnly) {
  ScratchFolder dir("backup-path");
  const auto made = backup_path(dir.path(), "autoloops-before-5");
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(*made));
  // A send folder inside a SoundSwitch project is refused by the write guard.
  fs::create_directories(dir.path() / "show.ssproj");
  const auto refused = backup_path(dir.path() / "show.ssproj", "autoloops-undone-1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(send_error_kind_word(refused.error()), "io");
  EXPECT_FALSE(fs::exists(dir.path() / "show.ssproj" / "autoloops-undone-1"));
}

TEST(WriteFileOrSendError, ANamedIoErrorAndNoTemporaryLeft) {
  ScratchFolder dir("backup-write");
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  SendStepHooks refuse{[](SendStep s, const fs::path&) -> std::expected<void, core::Error> {
    if (s == SendStep::Backup) return std::unexpected(core::make_error("disk full"));
    return {};
  }};
  const auto failed = write_file_or_send_error(dir.path() / "before-1.bin", bytes, refuse);
  ASSERT_FALSE(failed);
  EXPECT_EQ(send_error_text(failed.error()), (dir.path() / "before-1.bin").string() + ": disk full");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  ASSERT_TRUE(write_file_or_send_error(dir.path() / "before-1.bin", bytes));
  EXPECT_EQ(fs::file_size(dir.path() / "before-1.bin"), 3u);
}

// The copy from before the program's first write is never replaced: written
// only when nothing is there, and a look-up that fails for another reason
// ends the send instead of writing over what may be there.
TEST(WriteFirstCopy, OnlyWhereNothingIsAndNeverOver) {
  ScratchFolder dir("first-copy");
  const fs::path first = dir.path() / "first.bin";
  const std::vector<std::uint8_t> original{1, 2, 3};
  const std::vector<std::uint8_t> later{4, 5};
  ASSERT_TRUE(write_first_copy(first, original));
  EXPECT_EQ(testing::snapshot_folder(dir.path()).at("first.bin").bytes, original);
  ASSERT_TRUE(write_first_copy(first, later));
  EXPECT_EQ(testing::snapshot_folder(dir.path()).at("first.bin").bytes, original);
  // A link stands there (even one to nowhere): it is what is there, and stays.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "linked.bin");
  ASSERT_TRUE(write_first_copy(dir.path() / "linked.bin", later));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "linked.bin"));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  // A look-up that fails otherwise (a file where a folder should be): Io, nothing written.
  touch(dir.path() / "plain");
  const auto refused = write_first_copy(dir.path() / "plain" / "first.bin", later);
  ASSERT_FALSE(refused);
  EXPECT_EQ(send_error_reply(refused.error()).kind, "io");
  EXPECT_EQ(send_error_text(refused.error()),
            (dir.path() / "plain" / "first.bin").string() + ": Not a directory (os error 20)");
  // A copy that appears between the look-up and the rename stays too.
  const fs::path raced = dir.path() / "raced.bin";
  SendStepHooks hooks;
  hooks.step = [&](SendStep, const fs::path&) -> std::expected<void, core::Error> {
    std::ofstream(raced) << "theirs";
    return {};
  };
  ASSERT_TRUE(write_first_copy(raced, later, hooks));
  EXPECT_EQ(testing::snapshot_folder(dir.path()).at("raced.bin").bytes,
            (std::vector<std::uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

TEST(TidySendFolder, KeepsWhatTheNewestSendsAndUndosNeed) {
  ScratchFolder dir("tidy");
  const fs::path f = dir.path();
  // 25 sends, alternately look and autoloop sends; send 20 is undone.
  std::vector<StoredEntry> entries(25);
  for (std::uint64_t i = 0; i < 25; ++i) {
    entries[i].at_ms = 1000 + i;
    if (i % 2 == 0) {
      entries[i].backup = before_copy_name(1000 + i);
      touch(f / entries[i].backup);
    } else {
      fs::create_directory(f / autoloops_before_name(1000 + i));
      touch(f / autoloops_before_name(1000 + i) / "SSAutoLoop3.ssfile");
      entries[i].files = {{"SSAutoLoop3.ssfile", backup_file_name(1000 + i, "SSAutoLoop3.ssfile"), "b", "a"}};
    }
  }
  entries[20].undone_at_ms = 5000;
  // 22 undone copies of each kind, one that counts as 0, plus strays.
  for (std::uint64_t n = 1; n <= 21; ++n) {
    touch(f / undone_copy_name(5000 + n));
    fs::create_directory(f / autoloops_undone_name(5000 + n));
    touch(f / autoloops_undone_name(5000 + n) / "SSAutoLoop3.ssfile");
  }
  touch(f / "undone-abc.bin");
  fs::create_directory(f / "autoloops-undone-abc");
  touch(f / "before-999.bin");            // a copy no entry names (a send that failed)
  fs::create_directory(f / "autoloops-before-998");
  touch(f / "log.json");
  touch(f / "first.bin");
  fs::create_directory(f / "first-autoloops");
  touch(f / "first-autoloops" / "SSAutoLoop3.ssfile");
  touch(f / "log.json.4242-0.tmp");
  touch(f / "notes.txt");
  // A link among the copies is removed, never followed.
  ScratchFolder outside("tidy-outside");
  touch(outside.path() / "keep.txt");
  fs::create_directory_symlink(outside.path(), f / "autoloops-undone-1");

  tidy_send_folder(f, entries);

  // Before copies: the newest 20 not undone are 4..24 without 20.
  for (std::uint64_t i = 0; i < 25; ++i) {
    const bool kept = i >= 4 && i != 20;
    const fs::path copy = i % 2 == 0 ? f / before_copy_name(1000 + i) : f / autoloops_before_name(1000 + i);
    EXPECT_EQ(fs::exists(copy), kept) << copy;
  }
  EXPECT_FALSE(fs::exists(f / "before-999.bin"));
  EXPECT_FALSE(fs::exists(f / "autoloops-before-998"));
  // Undone copies: the 20 highest numbers of each kind.
  EXPECT_FALSE(fs::exists(f / "undone-abc.bin"));
  EXPECT_FALSE(fs::exists(f / undone_copy_name(5001)));
  for (std::uint64_t n = 2; n <= 21; ++n) EXPECT_TRUE(fs::exists(f / undone_copy_name(5000 + n))) << n;
  EXPECT_FALSE(fs::exists(f / "autoloops-undone-abc"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(f / "autoloops-undone-1")));
  EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
  // 23 folders with the link (number 1): 5001 goes too.
  EXPECT_FALSE(fs::exists(f / autoloops_undone_name(5001)));
  for (std::uint64_t n = 2; n <= 21; ++n) EXPECT_TRUE(fs::exists(f / autoloops_undone_name(5000 + n))) << n;
  for (const char* stray : {"log.json", "first.bin", "first-autoloops/SSAutoLoop3.ssfile", "log.json.4242-0.tmp",
                            "notes.txt"})
    EXPECT_TRUE(fs::exists(f / stray)) << stray;

  // Tidying a folder that isn't there does nothing.
  tidy_send_folder(f / "missing", entries);
}

}  // namespace
}  // namespace lumiko::soundswitch
