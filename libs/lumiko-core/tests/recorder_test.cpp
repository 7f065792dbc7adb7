// The recorder: what record_frame writes, what the stop adds, the summary,
// and a write error that ends the appending.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "artnet_test_support.hpp"
#include "lumiko/core/recorder.hpp"
#include "lumiko/core/text_file.hpp"
#include "recording_test_support.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumiko::core;
namespace support = lumiko::core::testing;
using support::ManualClock;
using support::TempFolder;
using std::chrono::milliseconds;

// The folder must be declared before the path built from it, because members are initialised in
// the order they stand. Tests advance the clock by hand, so recorded times can be compared
// exactly.
struct RecorderTest : ::testing::Test {
  TempFolder dir;
  ManualClock clock;
  fs::path path = dir.path() / "Gig.lumikorec";

  std::unique_ptr<Recorder> start() {
    auto recorder = start_recorder(path, support::sample_meta(), clock);
    EXPECT_TRUE(recorder) << recorder.error().message;
    return std::move(*recorder);
  }
  void frame(Recorder& r, std::uint16_t port, std::vector<std::uint8_t> data) { r.record_frame(port, data); }
};

// Each frame is compared with the last record of its own port, not with the last record in the
// file, so the same data on port 2 is still written.
TEST_F(RecorderTest, WritesOnlyFramesThatDifferFromTheirPortsLastRecord) {
  auto r = start();
  const std::vector<std::uint8_t> a{1, 2, 3}, b{1, 2, 4};
  frame(*r, 1, a);
  clock.advance(milliseconds(10));
  frame(*r, 1, a);  // same as the last record: nothing
  frame(*r, 2, a);  // another port: written
  clock.advance(milliseconds(5));
  frame(*r, 1, b);
  clock.advance(milliseconds(5));
  frame(*r, 1, a);  // A, B, A: three records
  frame(*r, 1, std::vector<std::uint8_t>{1, 2});  // a shorter frame differs
  std::vector<std::uint8_t> long_frame(600, 7);
  frame(*r, 3, long_frame);  // cut to 512
  long_frame[550] = 9;
  frame(*r, 3, long_frame);  // differs only past 512: the same record
  // Eight frames went in and six became records. The repeated a on port 1 and the second long
  // frame were dropped. The clock stands at 10 + 5 + 5 = 20.
  EXPECT_EQ(r->frames, 6u);
  EXPECT_EQ(r->lastT, 20u);
  EXPECT_EQ(std::vector<std::uint16_t>(r->ports.begin(), r->ports.end()), (std::vector<std::uint16_t>{1, 2, 3}));

  // Stopping at 20, the time of the last record, adds no closing records, so the file holds just
  // the six checked below.
  auto summary = finish_recording(std::move(r), 20);
  ASSERT_TRUE(summary) << summary.error().message;
  auto read = read_recording(path);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->meta, support::sample_meta());
  const std::vector<RecordedFrame> expected{{0, 1, a},  {10, 2, a}, {15, 1, b},
                                            {20, 1, a}, {20, 1, {1, 2}}, {20, 3, std::vector<std::uint8_t>(512, 7)}};
  EXPECT_EQ(read->frames, expected);
}

TEST_F(RecorderTest, StopRepeatsTheLastDataOfEveryPortAtTheStopTime) {
  auto r = start();
  clock.advance(milliseconds(100));
  frame(*r, 3, {30});
  frame(*r, 0, {10, 11});
  // Both ports were last written at 100, so a stop at 10100 adds one record for each: two frames
  // become four. The added ones come in port order, 0 before 3, although port 3 was recorded
  // first.
  auto summary = finish_recording(std::move(r), 10100);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->durationMs, 10100u);
  EXPECT_EQ(summary->frames, 4u);
  EXPECT_EQ(summary->portAddresses, (std::vector<std::uint16_t>{0, 3}));
  EXPECT_EQ(summary->file, "Gig.lumikorec");
  EXPECT_EQ(summary->sizeBytes, fs::file_size(path));
  auto read = read_recording(path);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->frames.size(), 4u);
  EXPECT_EQ(read->frames[2], (RecordedFrame{10100, 0, {10, 11}}));
  EXPECT_EQ(read->frames[3], (RecordedFrame{10100, 3, {30}}));
  // The summary side file says the same as the answer and as the library.
  auto side = read_text_file(side_file_path(path, "json"));
  ASSERT_TRUE(side);
  EXPECT_EQ(parse_summary_side_file(*side), *summary);
  EXPECT_EQ(build_summary(*read, path), *summary);
}

// Closing records need a port to repeat and a stop time later than the last record. With no frames
// the duration stays 0 even when the stop comes at 5000, and the file is header and meta alone.
TEST_F(RecorderTest, StopWithoutFramesOrInTheLastRecordsMillisecondAddsNothing) {
  auto empty = finish_recording(start(), 5000);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->frames, 0u);
  EXPECT_EQ(empty->durationMs, 0u);
  EXPECT_TRUE(empty->portAddresses.empty());
  EXPECT_EQ(fs::file_size(path), support::header_bytes(recording_meta_text(support::sample_meta())).size());

  auto r = start();
  clock.advance(milliseconds(7));
  frame(*r, 1, {1});
  auto same_ms = finish_recording(std::move(r), 7);
  ASSERT_TRUE(same_ms);
  EXPECT_EQ(same_ms->frames, 1u);
  EXPECT_EQ(same_ms->durationMs, 7u);
}

TEST_F(RecorderTest, NothingReachesTheDiskBeforeTheBufferFills) {
  auto r = start();
  // Each frame has another fill value, otherwise it would be dropped as a repeat. Ten records of 8
  // + 100 bytes make 1080 bytes, still too few to force a write, so they reach the file only at
  // the stop.
  for (std::uint8_t i = 0; i < 10; ++i) frame(*r, 1, std::vector<std::uint8_t>(100, i));
  EXPECT_EQ(fs::file_size(path), 0u);
  ASSERT_TRUE(finish_recording(std::move(r), 0));
  EXPECT_GT(fs::file_size(path), 1000u);
}

TEST_F(RecorderTest, TimesSaturateAndNeverFall) {
  auto r = start();
  // A time before the start gives 0 instead of wrapping round to a huge unsigned value.
  EXPECT_EQ(recording_ms(r->start, r->start - milliseconds(5)), 0u);
  // 60 days are 5184000000 ms, more than 32 bits can hold, so the result stays at 4294967295.
  EXPECT_EQ(recording_ms(r->start, r->start + std::chrono::hours(24 * 60)), 4294967295u);
  clock.advance(std::chrono::hours(24 * 60));
  frame(*r, 1, {1});
  EXPECT_EQ(r->lastT, 4294967295u);
}

TEST_F(RecorderTest, AWriteErrorEndsTheAppendingAndIsAnsweredAtTheStop) {
  // On Linux every write to /dev/full fails with error 28, no space left. Opening it works, and
  // the header waits in the buffer, so start() still succeeds and the failure appears while frames
  // are appended.
  fs::create_symlink("/dev/full", path);
  auto r = start();
  // Forty different frames of 8 + 512 bytes make 20800 bytes, enough to overflow the buffer and
  // meet the error before the loop ends.
  for (int i = 0; i < 40; ++i) frame(*r, 1, std::vector<std::uint8_t>(512, static_cast<std::uint8_t>(i)));
  ASSERT_TRUE(r->writeError);
  const auto frames_at_error = r->frames;
  EXPECT_LT(frames_at_error, 40u);
  frame(*r, 2, {1});  // after the error nothing more is tried
  EXPECT_EQ(r->frames, frames_at_error);
  EXPECT_FALSE(r->ports.contains(2));
  // The stored error comes back here as the result of the stop, so a caller learns of the failure
  // even though record_frame returned nothing.
  auto stopped = finish_recording(std::move(r), 1000);
  ASSERT_FALSE(stopped);
  EXPECT_NE(stopped.error().message.find("os error 28"), std::string::npos) << stopped.error().message;
}

TEST(RecordingMetaName, IsTheTrimmedNameOrShow) {
  // Only outer white space goes; the ampersand and the slash stay, since this name is for the meta
  // and not for a file.
  EXPECT_EQ(recording_meta_name("  "), "Show");
  EXPECT_EQ(recording_meta_name(" Live & Club/1 "), "Live & Club/1");
}

}  // namespace
