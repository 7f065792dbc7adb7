/*
 * Checks the text the log writer produces, byte for byte, and what becomes of the log when a write
 * or a send fails. Entries built in memory go through write_send_log into a scratch folder and
 * come back through read_send_log, so writer and reader are held to the same form. The entry rules
 * follow one send through append, take back and complete, with the log in memory passed along
 * beside the file. The lookup tests need no disk: they build entries with chosen times and undo
 * marks and ask which of them still count.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"
#include "lumiko/soundswitch_send_testing/project_copy.hpp"
#include "lumiko/soundswitch_send_testing/test_reads.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

using testing::content;

// For GUIDs known to be well formed: the parse result is dereferenced without a check.
Guid id(std::string_view text) { return *parse_guid(text); }

// Every member the writer knows, each optional one once present and once not.
std::vector<StoredEntry> every_member() {
  StoredEntry look_send;
  look_send.at_ms = 1700000000000;
  // The first name holds a quote, a tab, the control byte 01 and a two-byte UTF-8 letter. The
  // first three must come out escaped, the letter as it is.
  look_send.looks = {
      {id("00112233-4455-6677-8899-aabbccddeeff"), 3, "Red \"wash\"\t\x01\xC3\xA9", "aa",
       SentPosition{id("0f0e0d0c-0b0a-4908-8706-050403020100"), "Booth", "bb"}, "fp-1"},
      {id("00112233-4455-6677-8899-aabbccddeeff"), 4, "Blue", "cc", std::nullopt, std::nullopt},
  };
  look_send.backup = "before-1700000000000.bin";
  look_send.before_sha256 = "b0";
  look_send.after_sha256 = "a0";
  look_send.undone_at_ms = 1700000000500;

  // Leaves looks, backup and undone_at_ms unset, to show how their empty values are written, and
  // uses the largest 64-bit time.
  StoredEntry autoloop_send;
  autoloop_send.at_ms = 18446744073709551615ULL;
  autoloop_send.before_sha256 = "b1";
  autoloop_send.after_sha256 = "b1";
  // The second autoloop replaced nothing, so its 0 must not be written as "shipped"; it also lacks
  // positions and a fingerprint.
  autoloop_send.autoloops = {
      {id("00112233-4455-6677-8899-aabbccddeeff"), 5, "Chase", 16, "f5", "c5", {Replaced::Kind::Factory, 7},
       {SentPosition{id("11111111-2222-4333-8444-555555555555"), "Left", "dd"}}, "fp-2"},
      {id("00112233-4455-6677-8899-aabbccddeeff"), 9, "New", 8, "f9", "c9", {Replaced::Kind::Empty, 0}, {},
       std::nullopt},
  };
  autoloop_send.files = {{"SSAutoLoop5.ssfile", "autoloops-before-18446744073709551615/SSAutoLoop5.ssfile", "b5", "f5"},
                         {"SSAutoLoop9.ssfile", std::nullopt, std::nullopt, "f9"}};
  return {look_send, autoloop_send};
}

// Absent values are written in two ways. An empty looks, an empty backup, a null undoneAtMs and a
// look's null position are spelled out, while fingerprint, shipped, positions, autoloops and files
// are left out altogether. There is no newline after the last brace. Any change to the writer's
// order, indent or escapes shows up here.
constexpr std::string_view golden = R"({
  "sends": [
    {
      "atMs": 1700000000000,
      "looks": [
        {
          "venue": "00112233-4455-6677-8899-aabbccddeeff",
          "slot": 3,
          "name": "Red \"wash\"\t\u0001é",
          "slotSha256": "aa",
          "position": {
            "id": "0f0e0d0c-0b0a-4908-8706-050403020100",
            "name": "Booth",
            "sha256": "bb"
          },
          "fingerprint": "fp-1"
        },
        {
          "venue": "00112233-4455-6677-8899-aabbccddeeff",
          "slot": 4,
          "name": "Blue",
          "slotSha256": "cc",
          "position": null
        }
      ],
      "backup": "before-1700000000000.bin",
      "beforeSha256": "b0",
      "afterSha256": "a0",
      "undoneAtMs": 1700000000500
    },
    {
      "atMs": 18446744073709551615,
      "looks": [],
      "backup": "",
      "beforeSha256": "b1",
      "afterSha256": "b1",
      "undoneAtMs": null,
      "autoloops": [
        {
          "venue": "00112233-4455-6677-8899-aabbccddeeff",
          "slot": 5,
          "name": "Chase",
          "bars": 16,
          "fileSha256": "f5",
          "content": "c5",
          "replaced": {
            "kind": "factory",
            "shipped": 7
          },
          "positions": [
            {
              "id": "11111111-2222-4333-8444-555555555555",
              "name": "Left",
              "sha256": "dd"
            }
          ],
          "fingerprint": "fp-2"
        },
        {
          "venue": "00112233-4455-6677-8899-aabbccddeeff",
          "slot": 9,
          "name": "New",
          "bars": 8,
          "fileSha256": "f9",
          "content": "c9",
          "replaced": {
            "kind": "empty"
          }
        }
      ],
      "files": [
        {
          "name": "SSAutoLoop5.ssfile",
          "backup": "autoloops-before-18446744073709551615/SSAutoLoop5.ssfile",
          "beforeSha256": "b5",
          "afterSha256": "f5"
        },
        {
          "name": "SSAutoLoop9.ssfile",
          "backup": null,
          "beforeSha256": null,
          "afterSha256": "f9"
        }
      ]
    }
  ]
})";

TEST(WriteSendLog, TheExactLayoutAndBackAgain) {
  ScratchFolder dir("send-log");
  const auto entries = every_member();
  ASSERT_TRUE(write_send_log(dir.path(), entries));
  EXPECT_EQ(content(dir.path() / "log.json"), golden);
  const auto back = read_send_log(dir.path());
  ASSERT_TRUE(back);
  // Reading back gives equal entries, so the members left out of the text lose nothing.
  EXPECT_EQ(back->sends, entries);
  // Only log.json: the temporary went into it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// "sends" is written even when empty, because the reader refuses an object without it.
TEST(WriteSendLog, AnEmptyLogIsThreeLines) {
  ScratchFolder dir("send-log");
  ASSERT_TRUE(write_send_log(dir.path(), {}));
  EXPECT_EQ(content(dir.path() / "log.json"), "{\n  \"sends\": []\n}");
}

// Reading and writing back brings an old log to the present form: the single look moves into
// "looks" and the GUID loses its braces and upper case. "extra" and "other" are not carried by the
// entries, so they are gone after the rewrite.
TEST(WriteSendLog, FoldedAndUnknownMembersAreWrittenInTheNewForm) {
  ScratchFolder dir("send-log");
  // The stream is a temporary and closes at the end of the statement, before the log is read.
  std::ofstream(dir.path() / "log.json") << R"({"sends": [{"atMs": 5, "backup": "before-5.bin", "beforeSha256": "b",
    "afterSha256": "a", "venue": "{00112233-4455-6677-8899-AABBCCDDEEFF}", "slot": 2, "name": "Old",
    "slotSha256": "s", "extra": [1, 2]}], "other": true})";
  auto log = read_send_log(dir.path());
  ASSERT_TRUE(log);
  ASSERT_TRUE(write_send_log(dir.path(), log->sends));
  EXPECT_EQ(content(dir.path() / "log.json"), R"({
  "sends": [
    {
      "atMs": 5,
      "looks": [
        {
          "venue": "00112233-4455-6677-8899-aabbccddeeff",
          "slot": 2,
          "name": "Old",
          "slotSha256": "s",
          "position": null
        }
      ],
      "backup": "before-5.bin",
      "beforeSha256": "b",
      "afterSha256": "a",
      "undoneAtMs": null
    }
  ]
})");
}

TEST(WriteSendLog, AFailedWriteLeavesTheOldLog) {
  ScratchFolder dir("send-log");
  ASSERT_TRUE(write_send_log(dir.path(), every_member()));
  const std::string before = content(dir.path() / "log.json");
  // An error returned from the hook stands in for a failing disk. It refuses only the Log step and
  // lets others pass.
  SendStepHooks refuse{[](SendStep s, const fs::path&) -> std::expected<void, core::Error> {
    if (s == SendStep::Log) return std::unexpected(core::make_error("disk full"));
    return {};
  }};
  // The new log would be empty, so finding the old bytes afterwards shows that nothing of it
  // reached the file.
  const auto written = write_send_log(dir.path(), {}, refuse);
  ASSERT_FALSE(written);
  EXPECT_EQ(send_error_text(written.error()), (dir.path() / "log.json").string() + ": disk full");
  EXPECT_EQ(content(dir.path() / "log.json"), before);
}

// Follows one entry through the ways a send can end: never logged, taken back after a restore,
// kept after a failed restore, then completed.
TEST(SendEntryRules, AppendTakeBackAndKeepAfterAFailedRestore) {
  ScratchFolder dir("send-log");
  SendLog log;
  log.sends = every_member();
  ASSERT_TRUE(write_send_log(dir.path(), log.sends));
  StoredEntry entry;
  entry.at_ms = 9;
  entry.backup = "before-9.bin";

  // A log that can't be written: the entry is not kept in memory either.
  SendStepHooks refuse{[](SendStep, const fs::path&) -> std::expected<void, core::Error> {
    return std::unexpected(core::make_error("disk full"));
  }};
  ASSERT_FALSE(append_send_entry(dir.path(), log, entry, refuse));
  EXPECT_EQ(log.sends.size(), 2u);

  ASSERT_TRUE(append_send_entry(dir.path(), log, entry));
  EXPECT_EQ(read_send_log(dir.path())->sends.size(), 3u);
  // Both errors wrap the same cause; they differ only in whether the project was restored, and
  // that decides the entry's fate.
  const SendError restored{send_errors::WriteFailedRestored{std::make_shared<const SendError>(SendError{send_errors::WriteDidNotStick{}})}};
  // With the project restored the send left nothing to undo, so its entry goes and the file again
  // holds the two it began with.
  take_back_send_entry(dir.path(), log, restored);
  EXPECT_EQ(read_send_log(dir.path())->sends, every_member());

  ASSERT_TRUE(append_send_entry(dir.path(), log, entry));
  const SendError not_restored{send_errors::WriteFailedNotRestored{std::make_shared<const SendError>(SendError{send_errors::WriteDidNotStick{}})}};
  // Without a restore the project may still be changed, so the entry has to stay as the record of
  // its backup.
  take_back_send_entry(dir.path(), log, not_restored);
  // Kept, still marked started by this process, for the next start to settle.
  entry.state = EntryState::Started;
  // The entry was appended without a state or process id set here, so these expected values are
  // what append_send_entry itself records.
  entry.pid = static_cast<std::uint64_t>(::getpid());
  EXPECT_EQ(read_send_log(dir.path())->sends.back(), entry);
  // No entry is passed, only the log; the newest one is found completed on disk.
  complete_send_entry(dir.path(), log);
  EXPECT_EQ(read_send_log(dir.path())->sends.back().state, EntryState::Completed);
}

TEST(SendLogLookups, NewestNotUndoneFirst) {
  const Guid venue = id("00112233-4455-6677-8899-aabbccddeeff");
  const Guid other = id("ffeeddcc-bbaa-9988-7766-554433221100");
  // The lookups are told apart by content and by the position's last digit, which shows the send a
  // result came from.
  auto autoloop = [&](std::uint32_t slot, std::string name, std::string content, std::string position) {
    AutoloopEntry a{venue, slot, std::move(name), 16, "f", std::move(content), {}, {}, std::nullopt};
    a.positions = {SentPosition{id(position), "p", "h"}};
    return a;
  };
  SendLog log;
  log.sends.resize(4);
  // Times are 100 to 103, oldest first.
  for (std::size_t i = 0; i < 4; ++i) log.sends[i].at_ms = 100 + i;
  log.sends[0].autoloops = {autoloop(5, "Chase", "c1", "11111111-0000-4000-8000-000000000001")};
  log.sends[1].autoloops = {autoloop(5, "Chase", "c2", "11111111-0000-4000-8000-000000000002")};
  log.sends[1].autoloops[0].venue = other;
  log.sends[2].autoloops = {autoloop(5, "Chase", "c3", "11111111-0000-4000-8000-000000000003")};
  log.sends[2].undone_at_ms = 500;
  log.sends[3].looks = {{venue, 5, "Look", "s", std::nullopt, std::nullopt}};

  // The fourth send is the newest and not undone, so it is the one to undo, though it holds a look
  // and no autoloop.
  EXPECT_EQ(send_to_undo(log), &log.sends[3]);
  // Not the venue: the autoloop of another venue counts too.
  EXPECT_EQ(last_autoloop_sent(log, 5, "Chase", 16, "c2"), &log.sends[1].autoloops[0]);
  EXPECT_EQ(last_autoloop_sent(log, 5, "Chase", 16, "c3"), nullptr);  // undone
  // The slot, name and content match the first send, but it has 16 bars, so a difference in bars
  // alone rules it out.
  EXPECT_EQ(last_autoloop_sent(log, 5, "Chase", 8, "c1"), nullptr);
  // Here the venue does count. The second send is of another venue and the third is undone, which
  // leaves the first send's position.
  const auto candidates = autoloop_position_candidates(log, venue, 5);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(guid_text(candidates[0].id), "11111111-0000-4000-8000-000000000001");
  EXPECT_TRUE(send_time_used(log.sends, 102));  // undone entries count
  // One past the last time in the log, so still free.
  EXPECT_FALSE(send_time_used(log.sends, 104));

  for (auto& e : log.sends) e.undone_at_ms = 1;
  EXPECT_EQ(send_to_undo(log), nullptr);
}

TEST(SendLogLookups, KeptBackupsOfTheNewestTwentyNotUndone) {
  // Times run from 0 to 24, and 22 is undone. The newest twenty that count are 24, 23 and then 21
  // down to 4, which is 2 + 18.
  std::vector<StoredEntry> entries(25);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].at_ms = i;
    entries[i].backup = before_copy_name(i);
  }
  entries[22].undone_at_ms = 1;
  // One file with a backup and one without; the first must be kept, the second names nothing to
  // keep.
  entries[10].files = {{"SSAutoLoop5.ssfile", backup_file_name(10, "SSAutoLoop5.ssfile"), "b", "a"},
                       {"SSAutoLoop9.ssfile", std::nullopt, std::nullopt, "a"}};
  const auto kept = kept_backups(entries);
  // Each counted send gives a folder name, newest first, even if it lists no files.
  EXPECT_EQ(kept.folders.size(), 20u);
  EXPECT_EQ(kept.folders.front(), "autoloops-before-24");
  EXPECT_EQ(kept.folders.back(), "autoloops-before-4");  // 22 is undone and not counted
  EXPECT_NE(std::find(kept.files.begin(), kept.files.end(), "autoloops-before-10/SSAutoLoop5.ssfile"), kept.files.end());
  EXPECT_EQ(std::find(kept.files.begin(), kept.files.end(), "before-22.bin"), kept.files.end());
  // Send 3 is not undone but comes twenty-first, just outside the kept ones.
  EXPECT_EQ(std::find(kept.files.begin(), kept.files.end(), "before-3.bin"), kept.files.end());
}

}  // namespace
}  // namespace lumiko::soundswitch
