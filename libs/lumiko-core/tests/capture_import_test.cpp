// Capture import: the line forms, what is skipped, times, long frames, names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "lumiko/core/capture_import.hpp"
#include "recording_test_support.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumiko::core;
namespace support = lumiko::core::testing;

// The time handed to imports, used as `created` for recordings made from a capture and as a
// stand-by for an unusable one.
const std::string kTime = "2026-01-01T00:00:00.000Z";

struct CaptureTest : ::testing::Test {
  support::TempFolder dir;
  fs::path put(const std::string& name, const std::string& text) {
    const auto path = dir.path() / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // caller reads the path. An existing file of that name is overwritten.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Each call reuses one file name, so a result must not depend on an earlier text.
  std::expected<Recording, Error> parse(const std::string& text) {
    return parse_capture(put("c.capture.jsonl", text), "c", "2026-01-01T00:00:00.000Z");
  }
};

TEST_F(CaptureTest, ObjectAndArrayLinesGiveFramesAndTheRestIsSkipped) {
  // The valid lines are those at 1000, 1020, 1050 and 1060, and the one at 1050 is dropped as a
  // repeat. The others each break one rule, such as a missing or null port, a fifth array element,
  // a doubled key, a fractional time or a port of 65536. The base64 must be strict: "AQ" lacks its
  // padding and "AR==" has non-zero bits left over after its single byte. An unknown extra member
  // does no harm.
  auto r = parse(
      "{\"t\":1000,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AAEC\"}\r\n"
      "[1020,\"ArtDmx\",1,\"AAEC\"]\n"
      "\n   \n"
      "{\"t\":1030,\"op\":\"ArtPoll\",\"pa\":0,\"data\":\"AQ==\"}\n"
      "{\"t\":1040,\"op\":\"ArtDmx\",\"data\":\"AQ==\"}\n"
      "{\"t\":1040,\"op\":\"ArtDmx\",\"pa\":null,\"data\":\"AQ==\"}\n"
      "{\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AQ==\"}\n"
      "[1040,\"ArtDmx\",0]\n"
      "[1040,\"ArtDmx\",0,\"AQ==\",5]\n"
      "{\"t\":1040,\"t\":1041,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AQ==\"}\n"
      "{\"t\":-1,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AQ==\"}\n"
      "{\"t\":1.5,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AQ==\"}\n"
      "{\"t\":1040,\"op\":\"ArtDmx\",\"pa\":65536,\"data\":\"AQ==\"}\n"
      "{\"t\":1040,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AQ\"}\n"
      "{\"t\":1040,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AR==\"}\n"
      "{\"t\":1040,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AQ==\"} x\n"
      "{\"t\":1050,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AAEC\"}\n"  // equal to port 0's last kept: skipped
      "{\"t\":1060,\"op\":\"ArtDmx\",\"pa\":0,\"data\":\"AQ==\",\"extra\":true}");  // no final line feed
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->meta, (RecordingMeta{"c", "2026-01-01T00:00:00.000Z", "phase0-capture", "0.35.0"}));
  // Times count from the first frame, so 1000, 1020 and 1060 become 0, 20 and 60. "AAEC" decodes
  // to 0, 1, 2 and "AQ==" to 1.
  const std::vector<RecordedFrame> expected{{0, 0, {0, 1, 2}}, {20, 1, {0, 1, 2}}, {60, 0, {1}}};
  EXPECT_EQ(r->frames, expected);
}

TEST_F(CaptureTest, RepeatsOfAPortAreDroppedOnlyAgainstItsLastKeptFrame) {
  auto r = parse(
      "[0,\"ArtDmx\",0,\"AQ==\"]\n[1,\"ArtDmx\",0,\"AQ==\"]\n[2,\"ArtDmx\",0,\"Ag==\"]\n[3,\"ArtDmx\",0,\"AQ==\"]\n"
      "[4,\"ArtDmx\",1,\"AQ==\"]\n");
  ASSERT_TRUE(r);
  // The frame at 1 repeats the one at 0 and goes. The one at 3 equals the frame at 0 but follows a
  // different one, so it stays. Port 1 is compared with its own frames, so its first one stays as
  // well.
  ASSERT_EQ(r->frames.size(), 4u);
  EXPECT_EQ(r->frames[2].t, 3u);
}

TEST_F(CaptureTest, FramesPlayInTimeOrderFromTheSmallestAndLongFramesAreCut) {
  const std::string long_data(700, 'A');  // 700 base64 'A's: 525 zero bytes
  auto r = parse("[5000,\"ArtDmx\",0,\"AQ==\"]\n[5020,\"ArtDmx\",0,\"Ag==\"]\n[4990,\"ArtDmx\",0,\"Aw==\"]\n"
                 "[99999999999,\"ArtDmx\",1,\"" + long_data + "\"]\n");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->frames.size(), 4u);
  // The clock stepped back: the frame at 4990 plays first.
  EXPECT_EQ(r->frames[0], (RecordedFrame{0, 0, {3}}));
  // Times are measured from the smallest, 4990, and not from the first line: 5000 becomes 10 and
  // 5020 becomes 30.
  EXPECT_EQ(r->frames[1], (RecordedFrame{10, 0, {1}}));
  EXPECT_EQ(r->frames[2], (RecordedFrame{30, 0, {2}}));
  // A time beyond 32 bits is first capped at 4294967295, and then the start of 4990 is taken off.
  EXPECT_EQ(r->frames[3].t, 4294967295u - 4990u);
  // The 525 decoded bytes are cut to 512, the size of a full DMX universe.
  EXPECT_EQ(r->frames[3].data, std::vector<std::uint8_t>(512, 0));
  // ... so the import writes a recording that reads back.
  fs::create_directories(dir.path() / "rec");
  put("long.capture.jsonl", "[0,\"ArtDmx\",1,\"" + long_data + "\"]\n");
  auto summary = import_capture(dir.path() / "rec", dir.path() / "long.capture.jsonl", kTime);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_TRUE(read_recording(summary->path));
}

TEST_F(CaptureTest, Failures) {
  // A capture without usable frames is an error, not an empty recording.
  EXPECT_EQ(parse("[0,\"ArtPoll\",0,\"AQ==\"]\n").error().message, "no DMX frames found in this capture");
  // Bad UTF-8 refuses the capture as a whole, although a good frame comes before it; other
  // malformed lines are just skipped.
  EXPECT_EQ(parse("[0,\"ArtDmx\",0,\"AQ==\"]\n\"\xff\"\n").error().message, "stream did not contain valid UTF-8");
  EXPECT_NE(parse_capture(dir.path() / "missing.jsonl", "", "").error().message.find("os error 2"),
            std::string::npos);
}

TEST_F(CaptureTest, ImportNamesTheRecordingAfterTheFile) {
  const auto folder = dir.path() / "rec";
  fs::create_directories(folder);
  const std::string line = "[0,\"ArtDmx\",0,\"AQ==\"]\n";
  // The order counts, as all cases import into one folder: the second "set 1" finds its name taken
  // and is stored with " (2)". A file called just ".capture.jsonl" leaves an empty name, which is
  // kept in the meta while the stored file is called "Show".
  const struct {
    std::string file, name, stored;
  } cases[] = {{"set 1.capture.jsonl", "set 1", "set 1.lumikorec"},
               {"set 1.capture.jsonl", "set 1", "set 1 (2).lumikorec"},
               {"take.jsonl", "take", "take.lumikorec"},
               {".capture.jsonl", "", "Show.lumikorec"}};
  for (const auto& c : cases) {
    auto summary = import_capture(folder, put(c.file, line), kTime);
    ASSERT_TRUE(summary) << c.file << ": " << summary.error().message;
    EXPECT_EQ(summary->meta.name, c.name);
    EXPECT_EQ(summary->file, c.stored);
    EXPECT_EQ(summary->meta.source, "phase0-capture");
  }
  // A recording from elsewhere keeps its own meta.
  const Recording other{{"Other gig", "2025-05-05T05:05:05Z", "live", "0.34.0"}, {{0, 3, {1}}}};
  const auto elsewhere = dir.path() / "x.lumikorec";
  ASSERT_TRUE(write_recording(elsewhere, other));
  auto summary = import_capture(folder, elsewhere, kTime);
  ASSERT_TRUE(summary);
  // The file takes its name from the recording's own meta, not from x.lumikorec.
  EXPECT_EQ(summary->file, "Other gig.lumikorec");
  EXPECT_EQ(read_recording(summary->path)->meta, other.meta);
  // ... within the limits of our own: a name cut to 60 characters, a time for a `created` that is none.
  const Recording odd{{std::string(500, 'o'), std::string(1000, '9'), "live", "0.34.0"}, {{0, 3, {1}}}};
  ASSERT_TRUE(write_recording(elsewhere, odd));
  summary = import_capture(folder, elsewhere, kTime);
  ASSERT_TRUE(summary);
  // The 500 letters are cut to 60, and the thousand nines are replaced by the time passed in.
  // Source and version are kept as they were.
  EXPECT_EQ(read_recording(summary->path)->meta, (RecordingMeta{std::string(60, 'o'), kTime, "live", "0.34.0"}));
  // The time passed in is checked as well, and a bare year is not enough.
  EXPECT_EQ(import_capture(folder, elsewhere, "2026").error().message, "`created` must be an ISO 8601 time");
}

TEST_F(CaptureTest, WhatACaptureMayHold) {
  // Small limits let each one be hit by a short text. The texts for one limit stay below the
  // others, so the message shows which check fired.
  CaptureLimits limits;
  limits.max_bytes = 200;
  limits.max_line_bytes = 40;
  limits.max_frames = 2;
  const auto with = [&](const std::string& text) {
    return parse_capture(put("l.jsonl", text), "l", kTime, limits);
  };
  const std::string line = "[0,\"ArtDmx\",0,\"AQ==\"]\n";  // 22 bytes
  // Exactly two frames, which is still allowed.
  EXPECT_TRUE(with(line + "[1,\"ArtDmx\",1,\"AQ==\"]\n"));
  EXPECT_EQ(with(line + "[1,\"ArtDmx\",1,\"AQ==\"]\n[2,\"ArtDmx\",2,\"AQ==\"]\n").error().message,
            "this capture holds more than 2 DMX frames");
  // Lines that were skipped do not count.
  EXPECT_TRUE(with(line + line + line + "[1,\"ArtDmx\",1,\"AQ==\"]\n"));
  // The line limit applies to blank lines too, even though they hold no frame.
  EXPECT_EQ(with(line + std::string(41, ' ') + "\n").error().message, "a line of this capture is longer than 40 bytes");
  // The line feed is not counted: 40 spaces and a line feed just fit.
  EXPECT_TRUE(with(line + std::string(40, ' ') + "\n"));
  // 201 empty lines, so the size of the file is the sole limit exceeded.
  EXPECT_EQ(with(std::string(201, '\n')).error().message, "larger than 200 bytes");
  // A pipe or a device, also behind a link, is not read.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.jsonl").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.jsonl");
  // Opening a pipe that has no writer would block, and /dev/zero has no end, so both must be
  // turned down by their file type before any reading.
  for (const char* name : {"pipe.jsonl", "zero.jsonl"})
    EXPECT_EQ(parse_capture(dir.path() / name, "x", kTime).error().message, "not a file") << name;
}

}  // namespace
