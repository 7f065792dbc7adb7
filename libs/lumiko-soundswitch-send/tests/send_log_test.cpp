/*
 * Checks how a send log is parsed, read from disk, searched and held under a size limit, by
 * comparing fixed JSON texts and files of chosen sizes with the entries or errors that come back.
 * Parser tests hand text straight to parse_send_log, and the path they pass serves to begin the
 * error text. Disk tests go through read_send_log and write_send_log on a log.json in a temp
 * folder of their own, which they empty before use and remove at the end. Failures are compared
 * through io_message, which gives the sentence without the path.
 */
#include "lumiko/soundswitch_send/send_log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lumiko/core/text_file.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

// The plain lower-case form; some logs below write the same GUID in braces and upper case, and it
// must compare equal.
constexpr std::string_view venue_text = "00112233-4455-6677-8899-aabbccddeeff";

// The log must hold an error, since error() is read unchecked; callers assert that first. Another
// kind of error gives "not Io", so a comparison fails with a readable text instead of following a
// null pointer.
std::string io_message(const std::expected<SendLog, SendError>& log) {
  const auto* io = std::get_if<send_errors::Io>(&log.error().value);
  return io ? io->error.message : "not Io";
}

// A path that doesn't exist means nothing was sent yet and reads as success with no entries. A
// log.json that exists but can't be read as a file is an error, so it is not mistaken for an empty
// log.
TEST(SendLog, MissingFileOrFolderIsAnEmptyLog) {
  // The process id keeps test processes that run at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("lumiko-sendlog-" + std::to_string(::getpid()));
  // A failed ASSERT leaves the test before its last line, so a folder from an earlier run with the
  // same id may still be here.
  fs::remove_all(dir);
  auto none = read_send_log(dir / "nowhere");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->sends.empty());
  fs::create_directories(dir / "log.json");  // a folder of that name is no log
  auto folder = read_send_log(dir);
  ASSERT_FALSE(folder);
  EXPECT_EQ(send_error_kind_word(folder.error()), "io");
  EXPECT_TRUE(send_error_text(folder.error()).starts_with((dir / "log.json").string() + ": "))
      << send_error_text(folder.error());
  fs::remove_all(dir);
}

TEST(SendLog, ReadsEveryRecord) {
  // The two entries cover different halves of the format: the first has looks and no autoloops or
  // files, the second the reverse. The unknown member "extra" must be passed over, and "shipped"
  // stands before "kind" to show that member order doesn't matter.
  const std::string text = R"({
  "sends": [
    {
      "atMs": 1700000000000,
      "looks": [
        {"venue": "{00112233-4455-6677-8899-AABBCCDDEEFF}", "slot": 40, "name": "Red", "slotSha256": "ab",
         "position": {"id": "00112233-4455-6677-8899-aabbccddee00", "name": "Aim", "sha256": "cd"},
         "fingerprint": "0123456789abcdef", "extra": [1, 2]}
      ],
      "backup": "before-1700000000000.bin",
      "beforeSha256": "b",
      "afterSha256": "a",
      "undoneAtMs": null
    },
    {
      "atMs": 18446744073709551615,
      "backup": "",
      "beforeSha256": "b",
      "afterSha256": "a",
      "undoneAtMs": 5,
      "autoloops": [
        {"replaced": {"shipped": 3, "kind": "factory"}, "venue": "00112233-4455-6677-8899-aabbccddeeff", "slot": 3,
         "name": "Loop", "bars": 16, "fileSha256": "f", "content": "c"}
      ],
      "files": [{"name": "SSAutoLoop3.ssfile", "backup": null, "beforeSha256": null, "afterSha256": "f"}]
    }
  ]
})";
  auto log = parse_send_log(text, "log.json");
  ASSERT_TRUE(log) << send_error_text(log.error());
  ASSERT_EQ(log->sends.size(), 2u);
  const auto& look = log->sends[0].looks.at(0);
  EXPECT_EQ(look.venue, *parse_guid(venue_text));
  EXPECT_EQ(look.slot, 40u);
  EXPECT_EQ(look.fingerprint, "0123456789abcdef");
  ASSERT_TRUE(look.position);
  EXPECT_EQ(look.position->name, "Aim");
  // A null undoneAtMs reads as no value, which is what marks a send as not undone.
  EXPECT_FALSE(log->sends[0].undone_at_ms);
  const auto& second = log->sends[1];
  // The largest 64-bit unsigned value, 2^64 - 1. Reading it through a double would round it to
  // 2^64, and a signed 64-bit integer can't hold it.
  EXPECT_EQ(second.at_ms, 18446744073709551615ull);
  // An empty optional never equals 5, so this checks presence and value together.
  EXPECT_EQ(second.undone_at_ms, 5u);
  ASSERT_EQ(second.autoloops.size(), 1u);
  EXPECT_EQ(second.autoloops[0].replaced, (Replaced{Replaced::Kind::Factory, 3}));
  EXPECT_EQ(second.files.at(0), (FileEntry{"SSAutoLoop3.ssfile", std::nullopt, std::nullopt, "f"}));
}

// An entry with venue, slot, name and slotSha256 directly in it becomes one with a single look,
// without position or fingerprint.
TEST(SendLog, FoldsTheSingleLookMembersOfOlderLogs) {
  const std::string single = R"({"sends": [{"atMs": 1, "backup": "b", "beforeSha256": "x", "afterSha256": "y",
    "venue": "00112233-4455-6677-8899-aabbccddeeff", "slot": 7, "name": "Old", "slotSha256": "s"}]})";
  auto log = parse_send_log(single, "log.json");
  ASSERT_TRUE(log);
  ASSERT_EQ(log->sends[0].looks.size(), 1u);
  EXPECT_EQ(log->sends[0].looks[0], (LookEntry{*parse_guid(venue_text), 7, "Old", "s", std::nullopt, std::nullopt}));

  // Once "looks" is present, even empty, it alone counts: the single-look members beside it are
  // not folded in, and the null slotSha256 among them is no error.
  const std::string with_looks = R"({"sends": [{"atMs": 1, "backup": "b", "beforeSha256": "x", "afterSha256": "y",
    "looks": [], "venue": "00112233-4455-6677-8899-aabbccddeeff", "slot": 7, "name": "Old", "slotSha256": null}]})";
  auto dropped = parse_send_log(with_looks, "log.json");
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->sends[0].looks.empty());
}

TEST(SendLog, RefusesDamagedLogs) {
  // The four members an entry can't do without, left without braces so that a case can append one
  // more. What is appended is then the only thing wrong with the entry.
  const std::string entry = R"("atMs": 1, "backup": "b", "beforeSha256": "x", "afterSha256": "y")";
  struct Case {
    std::string text;
    std::string names;  // a part of the message
  };
  // An empty second string is found in any message, so those cases check only the error kind and
  // the path. The slot 4294967296 is 2^32, one more than 32 bits hold, and must be refused rather
  // than wrap to 0. "Factory" fails because the kind words are case-sensitive, and a "factory"
  // without "shipped" is incomplete. A repeated "sends" is refused too, instead of letting one of
  // the two win.
  const std::vector<Case> cases = {
      {"", ""},
      {"{}", "sends"},
      {"[]", "object"},
      {R"({"sends": []} x)", ""},
      {R"({"sends": [], "sends": []})", ""},
      {R"({"sends": null})", "sends"},
      {R"({"sends": [{"atMs": -1, "backup": "b", "beforeSha256": "x", "afterSha256": "y"}]})", "sends[0].atMs"},
      {R"({"sends": [{"atMs": 1.5, "backup": "b", "beforeSha256": "x", "afterSha256": "y"}]})", "sends[0].atMs"},
      {R"({"sends": [{)" + entry + R"(, "looks": null}]})", "sends[0].looks"},
      {R"({"sends": [{"atMs": 1, "backup": null, "beforeSha256": "x", "afterSha256": "y"}]})", "sends[0].backup"},
      {R"({"sends": [{"atMs": 1, "beforeSha256": "x", "afterSha256": "y"}]})", "backup"},
      {R"({"sends": [{)" + entry +
           R"(, "looks": [{"venue": "00112233-4455-6677-8899-aabbccddeeff", "slot": 4294967296, "name": "n", "slotSha256": "s"}]}]})",
       "sends[0].looks[0].slot"},
      {R"({"sends": [{)" + entry + R"(, "looks": [{"venue": "nope", "slot": 1, "name": "n", "slotSha256": "s"}]}]})",
       "not a GUID: nope"},
      {R"({"sends": [{)" + entry +
           R"(, "autoloops": [{"venue": "00112233-4455-6677-8899-aabbccddeeff", "slot": 1, "name": "n", "bars": 8, "fileSha256": "f", "content": "c", "replaced": {"kind": "Factory"}}]}]})",
       "`empty`, `factory`, `own`"},
      {R"({"sends": [{)" + entry +
           R"(, "autoloops": [{"venue": "00112233-4455-6677-8899-aabbccddeeff", "slot": 1, "name": "n", "bars": 8, "fileSha256": "f", "content": "c", "replaced": {"kind": "factory"}}]}]})",
       "shipped"},
  };
  for (const auto& c : cases) {
    // Adds the input to a failure's output, as the cases share the same assertions.
    SCOPED_TRACE(c.text);
    auto log = parse_send_log(c.text, "/f/log.json");
    ASSERT_FALSE(log);
    EXPECT_EQ(send_error_kind_word(log.error()), "io");
    EXPECT_TRUE(send_error_text(log.error()).starts_with("/f/log.json: "));
    EXPECT_NE(io_message(log).find(c.names), std::string::npos) << io_message(log);
  }
}

// Three sends went to the same venue and slot. The third is undone and is passed over, so the
// second wins over the older first.
TEST(SendLog, TheNewestLookNotUndoneCounts) {
  const std::string text = R"({"sends": [
    {"atMs": 1, "backup": "b", "beforeSha256": "x", "afterSha256": "y",
     "looks": [{"venue": "00112233-4455-6677-8899-aabbccddeeff", "slot": 7, "name": "first", "slotSha256": "1"}]},
    {"atMs": 2, "backup": "b", "beforeSha256": "x", "afterSha256": "y",
     "looks": [{"venue": "00112233-4455-6677-8899-aabbccddeeff", "slot": 7, "name": "second", "slotSha256": "2"}]},
    {"atMs": 3, "backup": "b", "beforeSha256": "x", "afterSha256": "y", "undoneAtMs": 9,
     "looks": [{"venue": "00112233-4455-6677-8899-aabbccddeeff", "slot": 7, "name": "undone", "slotSha256": "3"}]}
  ]})";
  auto log = parse_send_log(text, "log.json");
  ASSERT_TRUE(log);
  const Guid venue = *parse_guid(venue_text);
  // Stops the test on a null result, which the next line would follow.
  ASSERT_NE(last_look_sent(*log, venue, 7), nullptr);
  EXPECT_EQ(last_look_sent(*log, venue, 7)->name, "second");
  EXPECT_EQ(last_look_sent(*log, venue, 8), nullptr);
  Guid other = venue;
  // Flips one bit of the first byte, 00 to 01, so a lookup that ignored even part of the venue
  // would show.
  other[0] ^= 1;
  EXPECT_EQ(last_look_sent(*log, other, 7), nullptr);
}

// A log larger than the cap is refused at once, without reading it, in a
// sentence; so is text that isn't JSON, without the JSON library's codes.
TEST(SendLogLimits, TooLargeAndNotJsonAreSentences) {
  const fs::path dir = fs::temp_directory_path() / ("lumiko-sendlog-cap-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    // The enclosing block closes the stream, so the text has reached the file before it is resized
    // and read.
    std::ofstream out(dir / "log.json");
    out << R"({"sends": []})";
  }
  // The file still begins with a valid log and is 16 times the cap, so the answer has to come from
  // its size.
  fs::resize_file(dir / "log.json", 1ull << 30);  // sparse: 1 GiB of zero bytes
  auto big = read_send_log(dir);
  ASSERT_FALSE(big);
  EXPECT_EQ(io_message(big), "the send log is larger than 64 MiB, more than lumiko ever writes");

  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count from 1: in the second text the bracket is character 11 and the unexpected brace
  // character 12. Empty input is reported at the first column.
  const std::vector<Case> cases = {
      {"", "the send log isn't valid JSON at line 1, column 1: unexpected end of input; expected '[', '{', or a literal"},
      {R"({"sends": [})", "the send log isn't valid JSON at line 1, column 12: unexpected '}'; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    auto log = parse_send_log(c.text, dir / "log.json");
    ASSERT_FALSE(log);
    EXPECT_EQ(io_message(log), c.message);
    EXPECT_EQ(io_message(log).find("json.exception"), std::string::npos);
  }
  fs::remove_all(dir);
}

// Logs written before entries carried their progress read as completed; the
// marks round-trip.
TEST(SendLogLimits, ProgressMarks) {
  const std::string entry = R"("atMs": 1, "backup": "b", "beforeSha256": "x", "afterSha256": "y")";
  auto old = parse_send_log(R"({"sends": [{)" + entry + "}]}", "log.json");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->sends[0].state, EntryState::Completed);
  // Completed is what a missing state gives, checked above; these are the states that must be
  // written out to survive. Comparing whole entries covers pid and project as well.
  for (const auto state : {EntryState::Started, EntryState::UndoStarted, EntryState::Interrupted}) {
    StoredEntry e = old->sends[0];
    e.state = state;
    e.pid = 42;
    e.project = "/music/p.ssproj";
    auto text = send_log_text({e}, "log.json");
    ASSERT_TRUE(text);
    auto back = parse_send_log(*text, "log.json");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sends[0], e);
  }
  // An unknown state is refused, not taken as completed, and the message says which entry holds
  // it.
  auto bad = parse_send_log(R"({"sends": [{)" + entry + R"(, "state": "halfway"}]})", "log.json");
  ASSERT_FALSE(bad);
  EXPECT_NE(io_message(bad).find("sends[0].state"), std::string::npos);
}

// The cap the tests below hold the log at: far under the program's, so a round
// trip at the cap costs little; the program's own cap is checked on its own.
constexpr std::uint64_t test_cap = core::kMiB;

// Past the cap, the oldest entries whose backups are gone are dropped; the
// newest twenty stay.
TEST(SendLogLimits, AWriteOverTheCapDropsTheOldestEntries) {
  const fs::path dir = fs::temp_directory_path() / ("lumiko-sendlog-trim-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<StoredEntry> entries(80);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Times run from 1 to 80 in file order, so the last entry is the newest and a trim must take
    // from the front.
    entries[i].at_ms = i + 1;
    // Each backup is 16 KiB, so 64 of them would fill the 1 MiB cap before any other text. At most
    // 63 entries can stay, while the newest twenty need only about 320 KiB and fit.
    entries[i].backup = std::string(test_cap / 64, 'b');  // 80 of them: 1.25 times the cap
  }
  ASSERT_TRUE(write_send_log(dir, entries, {}, test_cap));
  auto read = read_send_log(dir, test_cap);
  ASSERT_TRUE(read) << send_error_text(read.error());
  ASSERT_GE(read->sends.size(), kept_sends);
  ASSERT_LT(read->sends.size(), entries.size());
  EXPECT_EQ(read->sends.back().at_ms, 80u);
  EXPECT_LE(fs::file_size(dir / "log.json"), test_cap);
  fs::remove_all(dir);
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One cap for the log, on write and on read: a log one byte under it, at it,
// and one past it (refused with its sentence, the last written file kept).
TEST(SendLogLimits, TheCapHoldsOnWriteAndOnRead) {
  const fs::path dir = fs::temp_directory_path() / ("lumiko-sendlog-cap-" + std::to_string(::getpid()));
  // An earlier test uses the same folder name, and within one process the id is the same too.
  fs::remove_all(dir);
  fs::create_directories(dir);
  StoredEntry entry;
  entry.at_ms = 1;
  // The length of the log with an empty backup. Each 'b' needs no escape and adds exactly one
  // byte, so the padding in the loop is the wanted size less this length.
  const auto base = send_log_text({entry}, "log.json");
  ASSERT_TRUE(base);
  std::string last;
  // The order matters: the size past the cap comes last, so that a good file, remembered in last,
  // is there to be kept.
  for (const std::uint64_t size : {test_cap - 1, test_cap, test_cap + 1}) {
    entry.backup.assign(static_cast<std::size_t>(size - base->size()), 'b');
    ASSERT_EQ(send_log_text({entry}, "log.json")->size(), size);
    const auto written = write_send_log(dir, {entry}, {}, test_cap);
    // A single entry is among the newest that stay, so nothing can be dropped to make room and the
    // write has to fail.
    if (size > test_cap) {
      ASSERT_FALSE(written);
      EXPECT_EQ(send_error_text(written.error()), (dir / "log.json").string() + ": the send log would be larger than 1 MiB");
      EXPECT_EQ(file_text(dir / "log.json"), last);
      continue;
    }
    ASSERT_TRUE(written) << send_error_text(written.error());
    EXPECT_EQ(fs::file_size(dir / "log.json"), size);
    const auto read = read_send_log(dir, test_cap);
    ASSERT_TRUE(read) << send_error_text(read.error());
    ASSERT_EQ(read->sends.size(), 1u);
    EXPECT_EQ(read->sends[0], entry);
    last = file_text(dir / "log.json");
  }
  // A file past the cap, however it got there, is not read.
  std::ofstream(dir / "log.json", std::ios::binary | std::ios::app) << ' ';
  // The refused write left the file at exactly the cap, and the space appended makes it one byte
  // more. Trailing white space is valid JSON, so only the size can be the reason.
  const auto past = read_send_log(dir, test_cap);
  ASSERT_FALSE(past);
  EXPECT_EQ(io_message(past), "the send log is larger than 1 MiB, more than lumiko ever writes");
  fs::remove_all(dir);
}

// The program's log reads up to 64 MiB and no further: a (sparse) file of
// that size is read (and found to be no JSON), one byte more is refused unread.
TEST(SendLogLimits, TheProgramsCapIs64MiB) {
  EXPECT_EQ(send_log_cap, 64 * core::kMiB);
  const fs::path dir = fs::temp_directory_path() / ("lumiko-sendlog-64-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "log.json").close();
  fs::resize_file(dir / "log.json", send_log_cap);
  const auto at_cap = read_send_log(dir);
  ASSERT_FALSE(at_cap);
  // Both reads in this test fail, so the message has to tell them apart: at the cap it must not be
  // the one about size.
  EXPECT_EQ(io_message(at_cap).find("larger than"), std::string::npos) << io_message(at_cap);
  fs::resize_file(dir / "log.json", send_log_cap + 1);
  const auto past = read_send_log(dir);
  ASSERT_FALSE(past);
  EXPECT_EQ(io_message(past), "the send log is larger than 64 MiB, more than lumiko ever writes");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lumiko::soundswitch
