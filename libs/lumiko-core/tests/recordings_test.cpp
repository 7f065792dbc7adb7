/*
 * Checks what is done with a folder of recordings: writing one with its summary, listing, naming
 * and deleting. A recording's summary lives in a JSON side file next to it. Listing takes a good
 * side file as stored and refreshes a few values, and it rebuilds a missing or bad one from the
 * recording and tries to write it back. Most tests therefore put a recording and some side file
 * into a temporary folder, list it, and then compare both the list and the bytes left on disk. The
 * expected values usually come from build_summary or from fixed text.
 */
#include "lumiko/core/recordings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recording_test_support.hpp"
#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

namespace fs = std::filesystem;
using testing::frame;
using testing::read_file;
using testing::record_bytes;
using testing::recording_bytes;
using testing::sample_meta;
using testing::TempFolder;
using testing::write_file;

// Keeps the order of the list, so tests can compare the sorting as well as the names.
std::vector<std::string> files_of(const std::vector<RecordingSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.file);
  return out;
}

// Writes a recording file (no side file) and answers its path.
fs::path put_recording(const fs::path& folder, const std::string& name, const Recording& recording) {
  // Written from bytes and not through write_recording, so no summary appears beside it and the
  // next listing has to build one.
  write_file(folder / name, recording_bytes(recording));
  testing::keep_as_seed(folder / name);
  return folder / name;
}

// Port 3 comes before port 0 and appears twice, so the expected port list {0, 3} proves that ports
// are sorted and listed once. The last time makes the duration 40.
const Recording kGig{sample_meta(), {frame(0, 3, {1, 2, 3}), frame(20, 0, {9}), frame(40, 3, {1, 2, 4})}};

// The same members in the same order have two layouts: two-space indentation without a final line
// break for the side file, and a compact one for summary_json. Fixed text is compared so that a
// change in either layout is noticed.
TEST(Recordings, SideFileBytes) {
  RecordingSummary summary{"Gig.lumikorec",
                           "/home/u/Documents/lumiko/Recordings/my-venue/Gig.lumikorec",
                           RecordingMeta{"Gig \xE2\x98\x95", "2026-03-01T20:15:00.000Z", "live", "0.35.0"},
                           40,
                           3,
                           {0, 3},
                           123,
                           false};
  EXPECT_EQ(summary_side_file_text(summary),
            "{\n"
            "  \"file\": \"Gig.lumikorec\",\n"
            "  \"path\": \"/home/u/Documents/lumiko/Recordings/my-venue/Gig.lumikorec\",\n"
            "  \"meta\": {\n"
            "    \"name\": \"Gig \xE2\x98\x95\",\n"
            "    \"created\": \"2026-03-01T20:15:00.000Z\",\n"
            "    \"source\": \"live\",\n"
            "    \"appVersion\": \"0.35.0\"\n"
            "  },\n"
            "  \"durationMs\": 40,\n"
            "  \"frames\": 3,\n"
            "  \"portAddresses\": [\n"
            "    0,\n"
            "    3\n"
            "  ],\n"
            "  \"sizeBytes\": 123,\n"
            "  \"music\": false\n"
            "}");
  EXPECT_EQ(summary_json(summary).dump(),
            "{\"file\":\"Gig.lumikorec\",\"path\":\"/home/u/Documents/lumiko/Recordings/my-venue/Gig.lumikorec\","
            "\"meta\":{\"name\":\"Gig \xE2\x98\x95\",\"created\":\"2026-03-01T20:15:00.000Z\",\"source\":\"live\","
            "\"appVersion\":\"0.35.0\"},\"durationMs\":40,\"frames\":3,\"portAddresses\":[0,3],\"sizeBytes\":123,"
            "\"music\":false}");
  EXPECT_EQ(parse_summary_side_file(summary_side_file_text(summary)), summary);

  // An empty port list stays on one line as [], unlike the filled one, which puts each port on its
  // own line.
  summary.portAddresses.clear();
  EXPECT_NE(summary_side_file_text(summary).find("\"portAddresses\": [],\n"), std::string::npos);
}

TEST(Recordings, WriteRecordingWritesTheFileAndItsSummary) {
  TempFolder tmp;
  const fs::path path = tmp / "Gig.lumikorec";
  auto summary = write_recording(path, kGig);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(read_recording(path), kGig);
  // The size is that of the finished recording, so the summary has to be made after the last bytes
  // are in the file.
  EXPECT_EQ(*summary,
            (RecordingSummary{"Gig.lumikorec", path.string(), kGig.meta, 40, 3, {0, 3}, fs::file_size(path), false}));
  EXPECT_EQ(read_file(side_file_path(path, "json")), summary_side_file_text(*summary));

  // Without frames: header and meta alone.
  const Recording empty{sample_meta("Empty"), {}};
  auto none = write_recording(tmp / "Empty.lumikorec", empty);
  ASSERT_TRUE(none);
  // The 14 bytes are 8 for the magic, 2 for the version and 4 for the meta length.
  EXPECT_EQ(fs::file_size(tmp / "Empty.lumikorec"), 14 + recording_meta_text(empty.meta).size());
  EXPECT_EQ(none->frames, 0u);
  EXPECT_EQ(none->durationMs, 0u);
  EXPECT_TRUE(none->portAddresses.empty());
  EXPECT_EQ(read_recording(tmp / "Empty.lumikorec"), empty);

  // A frame the reader would refuse is refused before anything is written.
  const Recording too_long{sample_meta(), {frame(0, 1, std::vector<std::uint8_t>(513))}};
  // 513 is one channel over the limit. The check comes before the file is opened, so a refusal
  // leaves no partial recording behind.
  auto refused = write_recording(tmp / "Long.lumikorec", too_long);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "frame longer than 512 channels");
  EXPECT_FALSE(fs::exists(tmp / "Long.lumikorec"));
}

TEST(Recordings, AMissingFolderListsNothingAndStaysMissing) {
  TempFolder tmp;
  // Listing a show that has no recordings yet must not create its folder or the parent.
  EXPECT_TRUE(list_recordings_in(tmp / "Recordings/my-venue").empty());
  EXPECT_FALSE(fs::exists(tmp / "Recordings"));
}

TEST(Recordings, OnlyFilesWithTheExactExtensionAreRecordings) {
  struct Case {
    const char* name;
    bool recording;
  };
  // The extension is compared with its case, and something must stand before it: "..lumikorec"
  // counts because a dot is left as the name, while ".lumikorec" has nothing left. A side file
  // ends in another extension and so is not taken for a recording.
  const Case cases[] = {{"Gig.lumikorec", true},       {"a.b.lumikorec", true},      {"..lumikorec", true},
                        {"Gig.LUMIKOREC", false},      {".lumikorec", false},        {"..", false},
                        {"Gig.lumikorec.json", false}, {"Gig.lumikorec.wav", false}, {"lumikorec", false},
                        {"Gig.lumikorec ", false}};
  for (const auto& c : cases) EXPECT_EQ(is_recording_file_name(c.name), c.recording) << c.name;

  TempFolder tmp;
  put_recording(tmp.path(), "Gig.LUMIKOREC", kGig);
  put_recording(tmp.path(), ".lumikorec", kGig);
  // A good summary whose recording does not exist must not put an entry in the list.
  write_file(tmp / "Other.lumikorec.json", summary_side_file_text(build_summary(kGig, tmp / "Other.lumikorec")));
  // A folder with a fitting name passes the name check, so the listing also has to look at what
  // kind of entry it is.
  fs::create_directories(tmp / "Folder.lumikorec");
  put_recording(tmp.path(), "Gig.lumikorec", kGig);
  EXPECT_EQ(files_of(list_recordings_in(tmp.path())), std::vector<std::string>{"Gig.lumikorec"});
}

TEST(Recordings, AMissingSideFileIsRebuiltAndWrittenBack) {
  TempFolder tmp;
  // The largest time comes before the last record: the duration is the time
  // of the last record in file order.
  const Recording falling{sample_meta(), {frame(0, 1, {1}), frame(900, 2, {2}), frame(300, 1, {3})}};
  const fs::path path = put_recording(tmp.path(), "Gig.lumikorec", falling);
  const auto list = list_recordings_in(tmp.path());
  ASSERT_EQ(list.size(), 1u);
  // Duration 300 is the time of the last record, not the larger 900 before it.
  const RecordingSummary expected{"Gig.lumikorec", path.string(),       falling.meta, 300, 3,
                                  {1, 2},          fs::file_size(path), false};
  EXPECT_EQ(list[0], expected);
  EXPECT_EQ(read_file(side_file_path(path, "json")), summary_side_file_text(expected));
}

TEST(Recordings, ASideFileThatCannotBeWrittenLeavesTheRecordingListed) {
  TempFolder tmp;
  // The write guard refuses every write inside a SoundSwitch project.
  const fs::path folder = tmp / "Club.ssproj";
  const fs::path path = put_recording(folder, "Gig.lumikorec", kGig);
  const auto list = list_recordings_in(folder);
  ASSERT_EQ(list.size(), 1u);
  // The summary is still built in memory and listed; only storing it fails, and the listing does
  // not report that.
  EXPECT_EQ(list[0], build_summary(kGig, path));
  EXPECT_FALSE(fs::exists(side_file_path(path, "json")));
  // Called directly, the same write does answer with the guard's error.
  EXPECT_EQ(write_summary(path, list[0]).error().message,
            "lumiko never writes in a SoundSwitch project (" + folder.string() + ")");
}

TEST(Recordings, AGoodSideFileIsTrustedWithPathSizeAndMusicRefreshed) {
  TempFolder tmp;
  const fs::path path = put_recording(tmp.path(), "Gig.lumikorec", kGig);
  // Starts from the correct summary and then changes single values, so each check below shows
  // whether that value came from the side file or from the disk.
  RecordingSummary stored = build_summary(kGig, path);
  stored.durationMs = 123456;  // wrong on purpose: taken as stored
  stored.frames = 99;
  // Path, size and music are wrong too, but these are the ones the listing must work out again.
  stored.path = "/somewhere/else/Gig.lumikorec";
  stored.sizeBytes = 1;
  stored.music = true;
  const std::string text = summary_side_file_text(stored);
  write_file(side_file_path(path, "json"), text);
  fs::create_directories(side_file_path(path, "m4a"));  // a folder is no music

  const auto list = list_recordings_in(tmp.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].durationMs, 123456u);
  EXPECT_EQ(list[0].frames, 99u);
  EXPECT_EQ(list[0].path, path.string());
  EXPECT_EQ(list[0].sizeBytes, fs::file_size(path));
  EXPECT_FALSE(list[0].music);
  // The refreshed values exist only in the answer. The side file keeps its old path and size, so
  // listing does not write to the disk each time.
  EXPECT_EQ(read_file(side_file_path(path, "json")), text);  // not rewritten

  // A regular file with the right ending is enough; these four bytes are no playable sound.
  write_file(side_file_path(path, "wav"), "RIFF");
  EXPECT_TRUE(list_recordings_in(tmp.path())[0].music);
}

TEST(Recordings, BadSideFilesAreRebuilt) {
  TempFolder tmp;
  const fs::path path = put_recording(tmp.path(), "Gig.lumikorec", kGig);
  const std::string good = summary_side_file_text(build_summary(kGig, path));
  // Makes one change to the good text. It throws when the text to replace is not found, because
  // the case would otherwise test an unchanged, good side file.
  const auto replace = [&](std::string_view what, std::string_view with) {
    std::string text = good;
    const auto at = text.find(what);
    if (at == std::string::npos) throw std::runtime_error("fixture: no " + std::string(what));
    return text.replace(at, what.size(), with);
  };
  struct Case {
    const char* name;
    std::string text;
  };
  // Each entry breaks one thing. The numbers sit just past their types: 4294967296 is 2 to the
  // power of 32 and 65536 is 2 to the power of 16. Frames must be a whole number in its text as
  // well, so 3.0 is refused although its value is 3.
  const Case cases[] = {
      {"empty (a write cut short)", ""},
      {"text after the object", good + "\n}"},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"not UTF-8", replace("\"live\"", "\"l\xFFve\"")},
      {"without frames", replace("  \"frames\": 3,\n", "")},
      {"frames as 3.0", replace("\"frames\": 3", "\"frames\": 3.0")},
      {"negative frames", replace("\"frames\": 3", "\"frames\": -3")},
      {"durationMs beyond 32 bits", replace("\"durationMs\": 40", "\"durationMs\": 4294967296")},
      {"port address beyond 16 bits", replace("    3\n", "    65536\n")},
      {"music as text", replace("\"music\": false", "\"music\": \"no\"")},
      {"a member twice", replace("\"frames\": 3,", "\"frames\": 3,\n  \"frames\": 3,")},
      {"meta without source", replace("    \"source\": \"live\",\n", "")},
      {"byte-order mark", "\xEF\xBB\xBF" + good},
      {"another recording's side file", replace("\"file\": \"Gig.lumikorec\"", "\"file\": \"Other.lumikorec\"")},
  };
  for (const auto& c : cases) {
    // Puts the recording back in its known state before each bad side file.
    put_recording(tmp.path(), "Gig.lumikorec", kGig);
    write_file(side_file_path(path, "json"), c.text);
    const auto list = list_recordings_in(tmp.path());
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0], build_summary(kGig, path)) << c.name;
    // The rebuilt file must match the good text byte for byte, so nothing of the bad content
    // survives.
    EXPECT_EQ(read_file(side_file_path(path, "json")), good) << c.name;
  }

  // Extra members are skipped and a missing `music` reads as false.
  write_file(side_file_path(path, "json"), replace(",\n  \"music\": false", ",\n  \"extra\": {\"a\": [1]}"));
  const auto list = list_recordings_in(tmp.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].music);
  // A rebuilt side file would hold only the known members, so finding the extra one proves that
  // the file was not rewritten.
  EXPECT_NE(read_file(side_file_path(path, "json")).find("extra"), std::string::npos);  // trusted, kept
}

TEST(Recordings, ARenamedRecordingIsListedUnderItsNewName) {
  TempFolder tmp;
  auto written = write_recording(tmp / "Gig.lumikorec", kGig);
  ASSERT_TRUE(written);
  fs::rename(tmp / "Gig.lumikorec", tmp / "Set.lumikorec");
  // The side file moves along but still names Gig.lumikorec inside. That makes it another
  // recording's side file, so the listing rebuilds it under the new name.
  fs::rename(tmp / "Gig.lumikorec.json", tmp / "Set.lumikorec.json");
  const auto list = list_recordings_in(tmp.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].file, "Set.lumikorec");
  EXPECT_EQ(list[0].path, (tmp / "Set.lumikorec").string());
  EXPECT_EQ(list[0].meta, kGig.meta);
  // The side file now names the recording again.
  EXPECT_EQ(parse_summary_side_file(read_file(tmp / "Set.lumikorec.json"))->file, "Set.lumikorec");
  // So the name found in the list reaches the file.
  EXPECT_TRUE(delete_recording(tmp.path(), list[0].file, {}));
  EXPECT_FALSE(fs::exists(tmp / "Set.lumikorec"));
}

TEST(Recordings, UnreadableRecordingsAreLeftOutWithoutASideFile) {
  TempFolder tmp;
  const std::string whole = recording_bytes(kGig);
  // Offset at which the last record starts. That record is 8 + 3 = 11 bytes long.
  const std::size_t last = whole.size() - record_bytes(40, 3, {1, 2, 4}).size();
  struct Case {
    const char* file;
    std::string bytes;
    bool listed;
  };
  // The cuts fall in each field of the last record: the time fills bytes 0 to 3, the port 4 and 5,
  // the length 6 and 7, and the data starts at 8. A cut in the time or the data still reads with
  // the earlier records, one in the port or the length is an error, and unreadable files are left
  // out.
  const Case cases[] = {
      {"in-time.lumikorec", whole.substr(0, last + 2), true},
      {"in-port.lumikorec", whole.substr(0, last + 5), false},
      {"in-length.lumikorec", whole.substr(0, last + 7), false},
      {"in-data.lumikorec", whole.substr(0, last + 9), true},
      {"not-ours.lumikorec", "hello there", false},
  };
  for (const auto& c : cases) {
    write_file(tmp / c.file, c.bytes);
    testing::keep_as_seed(tmp / c.file);
  }
  // One listing covers all files, so a broken recording must not stop the others from being
  // listed.
  const auto list = list_recordings_in(tmp.path());
  for (const auto& c : cases) {
    const bool listed = std::ranges::any_of(list, [&](const RecordingSummary& s) { return s.file == c.file; });
    EXPECT_EQ(listed, c.listed) << c.file;
    // Nothing is stored for an unreadable recording, so each later listing tries the file again.
    EXPECT_EQ(fs::exists(side_file_path(tmp / c.file, "json")), c.listed) << c.file;
  }
}

TEST(Recordings, NewestFirstAndEqualTimesInListingOrder) {
  TempFolder tmp;
  // Three of the five share the newest time, and the other two are out of order, so both the
  // sorting and the handling of equal times are tested.
  const char* created[] = {"2026-01-01T00:00:00.000Z", "2026-03-01T00:00:00.000Z", "2026-02-01T00:00:00.000Z",
                           "2026-03-01T00:00:00.000Z", "2026-03-01T00:00:00.000Z"};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(
        write_recording(tmp / ("r" + std::to_string(i) + ".lumikorec"), Recording{sample_meta("r", created[i]), {}}));
  }
  // The folder's own listing order decides among equal times.
  std::vector<std::string> newest;
  // The order of a directory iterator is not specified, so the test reads it instead of assuming
  // one. Every recording already has its side file here, so the listing adds no file that could
  // change the order in between.
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "r1.lumikorec" || name == "r3.lumikorec" || name == "r4.lumikorec") newest.push_back(name);
  }
  std::vector<std::string> expected = newest;
  // February comes before January, after the three from March.
  expected.push_back("r2.lumikorec");
  expected.push_back("r0.lumikorec");
  EXPECT_EQ(files_of(list_recordings_in(tmp.path())), expected);
}

TEST(Recordings, NamesThatAreNotUnicodeShowReplacementCharacters) {
  TempFolder tmp;
  const std::string odd = "Caf\xE9.lumikorec";  // Latin-1, not UTF-8
  put_recording(tmp.path(), odd, kGig);
  const auto list = list_recordings_in(tmp.path());
  ASSERT_EQ(list.size(), 1u);
  // The byte E9 is not valid UTF-8 here and becomes U+FFFD, so this name no longer matches the one
  // on disk.
  EXPECT_EQ(list[0].file, "Caf\xEF\xBF\xBD.lumikorec");
  EXPECT_EQ(list[0].path, tmp.path().string() + "/Caf\xEF\xBF\xBD.lumikorec");
  // The summary must be printable as JSON even though the name on disk is not UTF-8.
  EXPECT_NO_THROW((void)summary_json(list[0]).dump());
  // The rebuilt side file is trusted on the next list.
  const std::string side = read_file(side_file_path(tmp / odd, "json"));
  EXPECT_EQ(list_recordings_in(tmp.path()), list);
  EXPECT_EQ(read_file(side_file_path(tmp / odd, "json")), side);
}

TEST(Recordings, TheRunningRecordingIsLeftOut) {
  TempFolder tmp;
  ASSERT_TRUE(write_recording(tmp / "a.lumikorec", kGig));
  ASSERT_TRUE(write_recording(tmp / "b.lumikorec", kGig));
  const auto list = list_recordings_in(tmp.path());
  // Paths are compared part by part as written. The extra "." is a part of its own, so this path
  // matches nothing and both recordings stay.
  EXPECT_EQ(files_of(without_recording(list, tmp.path() / "." / "b.lumikorec")).size(), 2u);
  // A doubled slash adds no part, so this path equals the listed one and b is left out.
  EXPECT_EQ(files_of(without_recording(list, fs::path(tmp.path().string() + "//b.lumikorec"))),
            std::vector<std::string>{"a.lumikorec"});
}

TEST(Recordings, RecordingPathRefusesNamesThatLeaveTheFolder) {
  struct Case {
    std::string file;
    bool ok;
  };
  // Two dots are refused anywhere in the name, even inside "x..y", and so are both kinds of slash.
  // The last name is given its length of 13 because a plain C string would end at the zero byte
  // and lose the rest.
  const Case cases[] = {{"Show.lumikorec", true},
                        {"", false},
                        {"a/b", false},
                        {"..\\x", false},
                        {"x..y.lumikorec", false},
                        {"..", false},
                        {std::string("a\0b.lumikorec", 13), false}};
  for (const auto& c : cases) {
    const auto path = recording_path("/rec/show", c.file);
    EXPECT_EQ(path.has_value(), c.ok) << c.file;
    if (path) {
      // The answer is simply folder and name joined; /rec/show need not exist for this.
      EXPECT_EQ(*path, fs::path("/rec/show") / c.file);
    } else {
      EXPECT_EQ(path.error().message, "invalid recording name") << c.file;
    }
  }
}

TEST(Recordings, NewFileNames) {
  TempFolder tmp;
  const std::string letters100(100, 'a');
  // The limit of 80 characters falls right after the space, which shows that a space left at the
  // end by the cut is kept.
  const std::string spaced = std::string(79, 'b') + " cc";
  struct Case {
    std::string name;
    std::string file;
  };
  // Letters and digits of any script stay, and other characters become one dash each, however many
  // bytes they take. Outer spaces go but tabs turn into dashes. Dots at the end are removed after
  // the cut: 79 letters and "..x" are cut to 80 characters ending in a dot, which then goes,
  // leaving 79. In "v1...2 .." the runs shrink to "v1.2 ." and the last dot goes.
  const Case cases[] = {
      {"  ", "Show.lumikorec"},
      {"", "Show.lumikorec"},
      {"Live & Club/1", "Live - Club-1.lumikorec"},
      {"Caf\xC3\xA9 \xE2\x98\x95 set", "Caf\xC3\xA9 - set.lumikorec"},
      {"Stra\xC3\x9F"
       "e \xD9\xA3 \xE2\x85\xA2",
       "Stra\xC3\x9F"
       "e \xD9\xA3 \xE2\x85\xA2.lumikorec"},
      {letters100, std::string(80, 'a') + ".lumikorec"},
      {spaced, std::string(79, 'b') + " .lumikorec"},
      {"\ttabbed\t", "-tabbed-.lumikorec"},
      // Dots that would make "..": runs become one, none at the end.
      {"a..b", "a.b.lumikorec"},
      {"set.", "set.lumikorec"},
      {"...", "Show.lumikorec"},
      {"v1...2 ..", "v1.2 .lumikorec"},
      {std::string(79, 'd') + "..x", std::string(79, 'd') + ".lumikorec"},
      // A name without a letter or digit (emoji only) would be a file of dashes.
      {"\xF0\x9F\x8E\x89", "Show.lumikorec"},
      {"\xF0\x9F\x8E\x89 \xF0\x9F\x8E\xB6 \xE2\x9C\xA8", "Show.lumikorec"},
      {"\xF0\x9F\x8E\x89 2", "- 2.lumikorec"},
  };
  for (const auto& c : cases) {
    const fs::path path = new_recording_file_name(tmp.path(), c.name);
    EXPECT_EQ(path, tmp / c.file) << c.name;
    // Every generated name must pass the check used for deleting, or a recording could be made
    // that cannot be removed by its name.
    EXPECT_TRUE(recording_path(tmp.path(), path.filename().string())) << c.name;
  }

  write_file(tmp / "Show.lumikorec", "x");
  EXPECT_EQ(new_recording_file_name(tmp.path(), "Show"), tmp / "Show (2).lumikorec");
  // The number 2 is taken by leftover music alone, and 3 by a folder, so the search goes on to 4.
  // Otherwise a new recording would pick up the old music as its own.
  write_file(tmp / "Show (2).lumikorec.wav", "x");
  fs::create_directories(tmp / "Show (3).lumikorec");
  write_file(tmp / "Show (4).lumikorec.json", "x");  // a summary alone does not take a name
  EXPECT_EQ(new_recording_file_name(tmp.path(), "Show"), tmp / "Show (4).lumikorec");
  write_file(tmp / "Solo.lumikorec.m4a", "x");
  EXPECT_EQ(new_recording_file_name(tmp.path(), "Solo"), tmp / "Solo (2).lumikorec");
}

TEST(Recordings, DeleteRemovesTheRecordingAndItsSideFiles) {
  TempFolder tmp;
  // These are the side files that belong to a recording, including the two .part names; the .txt
  // below is not one of them and has to survive.
  const char* sides[] = {"json", "m4a", "m4a.part", "wav", "wav.part"};
  const auto make = [&](const std::string& file) {
    put_recording(tmp.path(), file, kGig);
    for (const char* side : sides) write_file(side_file_path(tmp / file, side), "x");
  };

  make("Gig.lumikorec");
  write_file(tmp / "Gig.lumikorec.txt", "kept");
  ASSERT_TRUE(delete_recording(tmp.path(), "Gig.lumikorec", {}));
  EXPECT_FALSE(fs::exists(tmp / "Gig.lumikorec"));
  for (const char* side : sides) EXPECT_FALSE(fs::exists(side_file_path(tmp / "Gig.lumikorec", side))) << side;
  EXPECT_TRUE(fs::exists(tmp / "Gig.lumikorec.txt"));

  // Without side files.
  put_recording(tmp.path(), "Bare.lumikorec", kGig);
  EXPECT_TRUE(delete_recording(tmp.path(), "Bare.lumikorec", {}));

  // A recording that is not there: the system's error, side files stay.
  write_file(tmp / "Gone.lumikorec.json", "x");
  // The recording itself is removed first. When that fails, the side files are not touched.
  const auto gone = delete_recording(tmp.path(), "Gone.lumikorec", {});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(tmp / "Gone.lumikorec.json"));
}

TEST(Recordings, DeleteRefusesWhatIsInUse) {
  TempFolder tmp;
  struct Case {
    const char* name;
    std::string file;
    RecordingsInUse in_use;
    std::optional<std::string> error;  // none: deleted
  };
  // What is playing is known by its file name, compared with its case, while what is being
  // recorded is known by its full path. The names with two dots or a slash fail the name check
  // with nothing in use at all.
  const Case cases[] = {
      {"the playing file",
       "Gig.lumikorec",
       {"Gig.lumikorec", std::nullopt},
       "Stop playback before deleting this recording."},
      {"the playing name in other letters", "Gig.lumikorec", {"gig.lumikorec", std::nullopt}, std::nullopt},
      {"the file being recorded",
       "Gig.lumikorec",
       {std::nullopt, tmp / "Gig.lumikorec"},
       "Stop recording before deleting this recording."},
      {"another file being recorded", "Gig.lumikorec", {std::nullopt, tmp / "Other.lumikorec"}, std::nullopt},
      {"a name with ..", "..Gig.lumikorec", {}, "invalid recording name"},
      {"a name with a separator", "x/Gig.lumikorec", {}, "invalid recording name"},
  };
  for (const auto& c : cases) {
    // A successful case deletes the recording, so each round puts it and its side file back.
    put_recording(tmp.path(), "Gig.lumikorec", kGig);
    write_file(tmp / "Gig.lumikorec.json", "x");
    const auto deleted = delete_recording(tmp.path(), c.file, c.in_use);
    if (c.error) {
      ASSERT_FALSE(deleted) << c.name;
      EXPECT_EQ(deleted.error().message, *c.error) << c.name;
      // A refusal must come before anything is removed, so both files are still there.
      EXPECT_TRUE(fs::exists(tmp / "Gig.lumikorec")) << c.name;
      EXPECT_TRUE(fs::exists(tmp / "Gig.lumikorec.json")) << c.name;
    } else {
      EXPECT_TRUE(deleted) << c.name << ": " << deleted.error().message;
      EXPECT_FALSE(fs::exists(tmp / "Gig.lumikorec")) << c.name;
    }
  }

  // Never inside a SoundSwitch project.
  const fs::path project = tmp / "Club.ssproj";
  put_recording(project, "Gig.lumikorec", kGig);
  // The guard against writing covers deleting too, and its message again names the project folder.
  const auto guarded = delete_recording(project, "Gig.lumikorec", {});
  ASSERT_FALSE(guarded);
  EXPECT_EQ(guarded.error().message, "lumiko never writes in a SoundSwitch project (" + project.string() + ")");
  EXPECT_TRUE(fs::exists(project / "Gig.lumikorec"));
}

TEST(Recordings, TheActiveShowsFolder) {
  ShowsStore store;
  store.recordings_root = "/home/u/Documents/lumiko/Recordings";
  store.index.active = "club";
  // The folder is the root joined with the id of the active show.
  EXPECT_EQ(active_show_recordings_dir(store), fs::path("/home/u/Documents/lumiko/Recordings/club"));
  // The ending is added after the whole file name and does not replace the extension, so a side
  // file keeps the full name of its recording.
  EXPECT_EQ(side_file_path("/r/Gig.lumikorec", "m4a.part"), fs::path("/r/Gig.lumikorec.m4a.part"));
}

}  // namespace
}  // namespace lumiko::core
