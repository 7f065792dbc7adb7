/*
 * Checks the recording file format in both directions. Recordings are written through the buffered
 * writer and compared with bytes the test support lays out on its own, then read back. Damaged,
 * cut and foreign bytes are fed to the reader to fix which ones still give a recording and which
 * error the others give. Since the writer holds data back, a test has to flush or close it before
 * looking at the file.
 */
#include "lumiko/core/recording_file.hpp"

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
using testing::header_bytes;
using testing::read_file;
using testing::record_bytes;
using testing::recording_bytes;
using testing::sample_meta;
using testing::TempFolder;
using testing::write_file;

// The expected message wherever the bytes run out inside a part that must be complete: the magic,
// the version, the meta or the port and length of a record.
constexpr const char* kEof = "failed to fill whole buffer";

// Counts up from first and wraps after 255, so 512 bytes from 0 run through 0 to 255 twice.
// Shifted or swapped data then shows up in a comparison.
std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t first = 0) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// Stops at the first record that fails and hands its error back; the records before it have
// already gone to the writer.
std::expected<void, Error> write_all_frames(RecordingWriter& writer, const Recording& recording) {
  for (const auto& f : recording.frames) {
    if (auto put = write_frame_record(writer, f.t, f.port_address, f.data); !put) return put;
  }
  return {};
}

// The meta must come out byte for byte as expected, with quotes, line breaks and backslashes
// escaped but the slash and the UTF-8 letters left as they are.
TEST(RecordingFile, MetaIsCompactWithItsMembersInOrder) {
  const RecordingMeta meta{"Caf\xC3\xA9 \"late\"\n\\set/1", "2026-03-01T20:15:00.000Z", "live", "0.35.0"};
  EXPECT_EQ(recording_meta_text(meta),
            "{\"name\":\"Caf\xC3\xA9 \\\"late\\\"\\n\\\\set/1\",\"created\":\"2026-03-01T20:15:00.000Z\","
            "\"source\":\"live\",\"appVersion\":\"0.35.0\"}");
  EXPECT_EQ(parse_recording_meta(recording_meta_text(meta)), meta);
  // Bytes that are not UTF-8 cannot make the header unreadable.
  const RecordingMeta broken{"a\xFF", "c", "live", "0.35.0"};
  // The lone byte FF becomes U+FFFD, the bytes EF BF BD, so the text can be parsed but the name
  // does not come back unchanged.
  EXPECT_EQ(parse_recording_meta(recording_meta_text(broken))->name, "a\xEF\xBF\xBD");
}

TEST(RecordingFile, WrittenRecordingReadsBackTheSame) {
  TempFolder tmp;
  Recording recording;
  recording.meta = sample_meta("Friday \xE2\x98\x95");
  // Enough frames of every size to cross many buffer boundaries, one frame
  // without data and one of the largest size.
  for (std::uint32_t i = 0; i < 200; ++i) {
    // Sizes step by 37 modulo 513, giving 0, 37, 74 and so on up to 481, then 5, so record ends
    // fall at irregular places in the buffer. Times reach 199 * 23 = 4577, below the 4700 of the
    // next frame.
    recording.frames.push_back(frame(i * 23, static_cast<std::uint16_t>(i % 7), bytes_of(i * 37 % 513, i & 0xFF)));
  }
  recording.frames.push_back(frame(4700, 0x7FFF, {}));
  recording.frames.push_back(frame(4701, 3, bytes_of(512)));
  const fs::path path = tmp / "take.lumikorec";

  auto writer = write_recording_header(path, recording.meta);
  ASSERT_TRUE(writer) << writer.error().message;
  // Header and meta wait in the buffer.
  EXPECT_EQ(fs::file_size(path), 0u);
  ASSERT_TRUE(write_all_frames(*writer, recording));
  // The last records may still be in the buffer, so the file is complete only after a successful
  // close.
  ASSERT_TRUE(writer->close());
  testing::keep_as_seed(path);

  EXPECT_EQ(read_file(path), recording_bytes(recording));
  auto read = read_recording(path);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, recording);
}

TEST(RecordingFile, MetaLargerThanTheBufferGoesStraightToTheFile) {
  TempFolder tmp;
  // A name of 20000 characters makes the meta larger than the writer's buffer while staying below
  // the reader's limit of 65536 bytes.
  Recording recording{sample_meta(std::string(20000, 'x')), {frame(0, 1, {1, 2, 3})}};
  auto writer = write_recording_header(tmp / "big.lumikorec", recording.meta);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(write_all_frames(*writer, recording));
  // Here flush alone has to bring out everything, as the writer is still open when the file is
  // read.
  ASSERT_TRUE(writer->flush());
  testing::keep_as_seed(tmp / "big.lumikorec");
  EXPECT_EQ(read_file(tmp / "big.lumikorec"), recording_bytes(recording));
  EXPECT_EQ(read_recording(tmp / "big.lumikorec"), recording);
}

TEST(RecordingFile, TheWriteGuardKeepsRecordingsOutOfSoundSwitchProjects) {
  TempFolder tmp;
  const fs::path target = tmp / "Club.ssproj/take.lumikorec";
  // The folder is made first, so that the refusal can only come from the guard and not from a
  // missing parent.
  fs::create_directories(target.parent_path());
  auto writer = write_recording_header(target, sample_meta());
  ASSERT_FALSE(writer);
  // The message names the project folder, not the recording inside it.
  EXPECT_EQ(writer.error().message,
            "lumiko never writes in a SoundSwitch project (" + (tmp / "Club.ssproj").string() + ")");
  EXPECT_FALSE(fs::exists(target));
}

TEST(RecordingFile, AFileCutAnywhereReadsByTheEndOfFileRules) {
  TempFolder tmp;
  const Recording recording{sample_meta(), {frame(0, 1, {10, 20, 30}), frame(40, 2, {}), frame(80, 1, {11, 21})}};
  const std::string whole = recording_bytes(recording);
  const std::size_t header = header_bytes(recording_meta_text(recording.meta)).size();
  // Where each record starts, and the end of the file.
  std::vector<std::size_t> starts{header};
  // A record takes 8 bytes for time, port and length plus its data. The three records are 11, 8
  // and 10 bytes long, so they start at header + 0, + 11 and + 19, and the file ends at header +
  // 29.
  for (const auto& f : recording.frames) starts.push_back(starts.back() + 8 + f.data.size());

  // Goes through every length from the empty file to the whole one, so each boundary is met from
  // both sides.
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    // What the cut leaves: an error, or the records that stand whole.
    std::optional<std::size_t> complete;
    // A cut inside the header or the meta leaves nothing usable, so complete stays empty and an
    // error is expected.
    if (cut >= header) {
      std::size_t k = 0;
      while (k + 1 < starts.size() && starts[k + 1] <= cut) ++k;
      // k is now the number of whole records before the cut, and this is how many bytes of the
      // next one remain.
      const std::size_t into = cut - starts[k];
      // Fewer than 4 bytes, an incomplete time, count as the end of the file. From 4 to 7 the port
      // or length is missing, which is an error. From 8 on only data is missing and that record is
      // dropped. Cutting at header + 14 leaves 3 bytes after record one and reads as one frame;
      // header + 15 leaves 4 and fails.
      if (k == recording.frames.size() || into < 4 || into >= 8) complete = k;
    }
    const fs::path path = tmp / ("cut-" + std::to_string(cut) + ".lumikorec");
    write_file(path, whole.substr(0, cut));
    testing::keep_as_seed(path);
    const auto read = read_recording(path);
    // The same bytes parsed from memory must give the same frames or the same error as the file.
    const auto parsed = parse_recording(std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), cut));
    if (complete) {
      ASSERT_TRUE(read) << "cut at " << cut << ": " << read.error().message;
      EXPECT_EQ(read->meta, recording.meta) << "cut at " << cut;
      EXPECT_EQ(read->frames, std::vector(recording.frames.begin(), recording.frames.begin() + *complete))
          << "cut at " << cut;
      EXPECT_EQ(parsed, read) << "cut at " << cut;
    } else {
      ASSERT_FALSE(read) << "cut at " << cut;
      EXPECT_EQ(read.error().message, kEof) << "cut at " << cut;
      EXPECT_EQ(parsed.error(), read.error()) << "cut at " << cut;
    }
  }
}

TEST(RecordingFile, DamagedFilesGiveTheirErrors) {
  TempFolder tmp;
  const std::string meta = recording_meta_text(sample_meta());
  const std::string head = header_bytes(meta);
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> error;  // none: reads
    // Compared only when the case is expected to read.
    std::size_t frames = 0;
  };
  // The cases also fix the order of the checks. Meta length bytes 00 00 01 00 are 65536, which the
  // limit allows, so the read runs out of bytes; 01 00 01 00 are 65537 and are refused for their
  // size. A frame length of 513 is refused from the length field, whether or not data follows.
  const Case cases[] = {
      {"header and meta only", head, std::nullopt, 0},
      {"shorter than the magic, even a wrong one", "LUMI", kEof},
      {"empty file", "", kEof},
      {"right letters, then not two zero bytes", std::string("LUMIKO\0\1", 8) + head.substr(8),
       "not a lumiko recording"},
      {"other magic", "RIFF0000" + head.substr(8), "not a lumiko recording"},
      {"version 0", header_bytes(meta, 0), "unsupported recording version 0"},
      {"version 2", header_bytes(meta, 2), "unsupported recording version 2"},
      {"version 65535", header_bytes(meta, 65535), "unsupported recording version 65535"},
      {"cut inside the version", head.substr(0, 9), kEof},
      {"cut inside the meta length", head.substr(0, 12), kEof},
      {"meta length past the end", head.substr(0, 10) + std::string("\x00\x00\x01\x00", 4) + meta, kEof},
      {"meta length past the meta's cap", head.substr(0, 10) + std::string("\x01\x00\x01\x00", 4) + meta,
       "recording meta too long"},
      {"length 512", head + record_bytes(5, 1, bytes_of(512)), std::nullopt, 1},
      {"length 513 with its data", head + record_bytes(5, 1, bytes_of(513)), "frame longer than 512 channels"},
      {"length 513 without data", head + record_bytes(5, 1, {}, 513), "frame longer than 512 channels"},
      {"length 0", head + record_bytes(5, 1, {}), std::nullopt, 1},
      {"times that fall", head + record_bytes(900, 1, {1}) + record_bytes(100, 1, {2}), std::nullopt, 2},
      {"meta with another member",
       header_bytes(R"({"name":"a","created":"b","source":"live","appVersion":"0","x":[1]})"), std::nullopt},
      {"meta in another order, with white space",
       header_bytes(" { \"appVersion\":\"0\", \"source\":\"live\", \"created\":\"b\", \"name\":\"a\" } \n"),
       std::nullopt},
      {"meta without source", header_bytes(R"({"name":"a","created":"b","appVersion":"0"})"),
       "invalid recording meta: missing member `source`"},
      {"meta with a number for a name", header_bytes(R"({"name":1,"created":"b","source":"live","appVersion":"0"})"),
       "invalid recording meta: member `name` is not a string"},
      {"meta member twice", header_bytes(R"({"name":"a","name":"b","created":"b","source":"live","appVersion":"0"})"),
       "invalid recording meta: duplicate key \"name\""},
      {"meta that is an array", header_bytes("[]"), "invalid recording meta: expected a JSON object"},
  };
  for (const auto& c : cases) {
    const fs::path path = tmp / "damaged.lumikorec";
    write_file(path, c.bytes);
    testing::keep_as_seed(path);
    const auto read = read_recording(path);
    if (c.error) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().message, *c.error) << c.name;
    } else {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message;
      EXPECT_EQ(read->frames.size(), c.frames) << c.name;
    }
  }

  // Meta followed by other text: the reader's own message, with the prefix.
  write_file(tmp / "trailing.lumikorec", header_bytes(meta + "x"));
  const auto trailing = read_recording(tmp / "trailing.lumikorec");
  ASSERT_FALSE(trailing);
  // Only the prefix is compared, because the rest is the JSON reader's own wording.
  EXPECT_TRUE(trailing.error().message.starts_with("invalid recording meta: ")) << trailing.error().message;

  const auto missing = read_recording(tmp / "nothing-here.lumikorec");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(RecordingFile, FileOrderIsKeptAndTheDurationIsTheLastFramesTime) {
  // The times fall and repeat on purpose: sorting by time or taking the largest, 900, would give a
  // different result from the stored order and its last time, 100.
  const std::vector<RecordedFrame> stored{frame(900, 1, {1}), frame(100, 2, {2}), frame(100, 1, {3}),
                                          frame(500, 1, {4}), frame(100, 3, {5})};
  const Recording recording{sample_meta(), stored};
  // The file order stays as written.
  const std::string bytes = recording_bytes(recording);
  EXPECT_EQ(parse_recording(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))->frames,
            stored);
  EXPECT_EQ(recording_duration(recording), 100u);
  EXPECT_EQ(recording_duration(Recording{sample_meta(), {}}), 0u);
}

}  // namespace
}  // namespace lumiko::core
