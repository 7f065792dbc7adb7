/*
 * Encodes autoloop models, checks single words of the bytes at the positions the encoder reports,
 * and parses the bytes back to compare them with the model. The layout tested is a 24-byte header,
 * the sections, the main track and then what depends on the model: a word and entries for
 * sub-version 13, or a footer and directory for movement blocks. The last two tests cover a model
 * that encodes but doesn't parse, and the size limits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch_send/autoloop_writer.hpp"
#include "lumiko/soundswitch_send_testing/test_reads.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::make_guid;

NodeTrack track(std::uint32_t node) {
  NodeTrack t;
  t.node = node;
  t.kept = 1;
  return t;
}

// The 2 is the shape, which the movement test reads back four bytes after the block's number.
MovementBlock movement() { return {0, 2400, {0.2, 0.8}, 0.1, 0.3, 2, true}; }

// Dereferences the result of read_u32 unchecked, so four bytes must remain at the offset.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) { return *read_u32(bytes, at); }

using testing::check_text;

TEST(AutoloopWriter, EmptyModels) {
  AutoloopFile empty;
  const auto twelve = encode_autoloop_file(empty);
  ASSERT_TRUE(twelve);
  // Without sections the main track follows the 24-byte header directly.
  EXPECT_EQ(twelve->main_start, 24u);
  EXPECT_EQ(u32_at(twelve->bytes, 16), 12u);
  EXPECT_EQ(u32_at(twelve->bytes, 20), 0u);
  // The words at 8 and 12 hold the offsets of the footer and the directory. Both stay 0 without a
  // movement block, and the file then ends with the main track.
  EXPECT_EQ(u32_at(twelve->bytes, 8), 0u);
  EXPECT_EQ(u32_at(twelve->bytes, 12), 0u);
  EXPECT_EQ(twelve->main_end, twelve->bytes.size());
  EXPECT_EQ(parse_autoloop_file(twelve->bytes), empty);

  empty.sub_version = 13;
  const auto thirteen = encode_autoloop_file(empty);
  ASSERT_TRUE(thirteen);
  EXPECT_EQ(thirteen->bytes.size(), twelve->bytes.size() + 4);
  // The added word is 1 even with no entry after it, so it isn't the number of entries.
  EXPECT_EQ(u32_at(thirteen->bytes, thirteen->main_end), 1u);
  EXPECT_EQ(parse_autoloop_file(thirteen->bytes), empty);
}

TEST(AutoloopWriter, SubVersion13ListsAndSectionRanges) {
  AutoloopFile f;
  f.sub_version = 13;
  f.bars = 16;
  // Node 2 is in both sections and gets an entry for each: 3 + 2 tracks make 5 entries of 12
  // bytes, 64 bytes with the leading word.
  f.sections = {{make_guid(1), {track(2), track(3), track(4)}}, {make_guid(2), {track(2), track(5)}}};
  const auto encoded = encode_autoloop_file(f);
  ASSERT_TRUE(encoded);
  const auto& bytes = encoded->bytes;
  EXPECT_EQ(bytes.size() - encoded->main_end, 4u + 5 * 12);
  for (std::size_t n = 0; n < 5; ++n) {
    const std::size_t at = encoded->main_end + 4 + 12 * n;
    EXPECT_EQ(u32_at(bytes, at), 0x80808080u);
    EXPECT_EQ(u32_at(bytes, at + 4), 1u);
    EXPECT_EQ(u32_at(bytes, at + 8), 0u);
  }
  ASSERT_EQ(encoded->section_ranges.size(), 2u);
  EXPECT_EQ(encoded->section_ranges[0].start, 24u);
  // The ranges leave no gap: the first starts after the header, each ends where the next begins,
  // and the last ends at the main track.
  EXPECT_EQ(encoded->section_ranges[0].end, encoded->section_ranges[1].start);
  EXPECT_EQ(encoded->section_ranges[1].end, encoded->main_start);
  for (const auto& range : encoded->section_ranges) {
    EXPECT_EQ(u32_at(bytes, range.start), 4u);  // the section mark
    EXPECT_EQ(u32_at(bytes, range.end - 8), 1u);
    EXPECT_EQ(u32_at(bytes, range.end - 4), 0u);
  }
  EXPECT_EQ(parse_autoloop_file(bytes), f);
}

TEST(AutoloopWriter, MovementNumbersFooterAndDirectory) {
  AutoloopFile f;
  auto moving = track(9);
  moving.movement_blocks = {movement()};
  f.sections = {{make_guid(1), {track(2)}}, {make_guid(2), {moving}}};
  f.main.movement_blocks = {movement()};
  const auto encoded = encode_autoloop_file(f);
  ASSERT_TRUE(encoded);
  const auto& bytes = encoded->bytes;
  ASSERT_EQ(encoded->movement_offsets.size(), 2u);
  EXPECT_LT(encoded->movement_offsets[0], encoded->section_ranges[1].end);
  EXPECT_GT(encoded->movement_offsets[1], encoded->main_start);
  // Numbers run through the whole file, sections before the main track: 0x80000001 for the block
  // in the second section, 0x80000002 for the main track's. The word 12 bytes after a number holds
  // an absolute offset, that of the shape, so moving a block means rewriting it.
  for (std::uint32_t m = 0; m < 2; ++m) {
    const auto at = encoded->movement_offsets[m];
    EXPECT_EQ(u32_at(bytes, at), 0x80000001u + m);
    EXPECT_EQ(u32_at(bytes, at + 4), 2u);  // the shape
    EXPECT_EQ(u32_at(bytes, at + 12), at + 4);
  }
  const auto footer = u32_at(bytes, 8);
  const auto directory = u32_at(bytes, 12);
  EXPECT_EQ(footer, encoded->main_end);
  EXPECT_EQ(*read_u16(bytes, footer), 1u);
  EXPECT_EQ(directory, footer + 2 + 8 + 16 + 4);
  EXPECT_EQ(u32_at(bytes, directory + 4), 2u);
  EXPECT_EQ(u32_at(bytes, directory + 8), 0xFFFFFFFEu);
  // Directory entries are 16 bytes apart, in the order of the block numbers, and each holds the
  // offset of its block's number.
  EXPECT_EQ(u32_at(bytes, directory + 16), encoded->movement_offsets[0]);
  EXPECT_EQ(u32_at(bytes, directory + 32), encoded->movement_offsets[1]);
  EXPECT_EQ(parse_autoloop_file(bytes), f);
}

TEST(AutoloopWriter, TrackKeptAndTheLinesZero) {
  AutoloopFile f;
  auto t = track(3);
  // Differs from the 1 that track() sets, so a constant written in its place would be noticed.
  t.kept = 77;
  t.points = {{0, 5}};
  f.sections = {{make_guid(1), {t}}};
  std::size_t line = 0;
  std::size_t colours = 0;
  const auto encoded = encode_autoloop_file(f, [&](AutoloopField field, std::size_t at) {
    // Keeps the first report, as sections are written before the main track. Offset 0 can mean
    // "not seen yet" because the first section starts at byte 24.
    if (field == AutoloopField::Line && !line) line = at;
    if (field == AutoloopField::ColourHeader && !colours) colours = at;
  });
  ASSERT_TRUE(encoded);
  EXPECT_EQ(u32_at(encoded->bytes, line + 12), 0u);
  EXPECT_EQ(u32_at(encoded->bytes, colours - 4), 77u);
  EXPECT_EQ(parse_autoloop_file(encoded->bytes), f);
}

TEST(AutoloopWriter, TheMainTracksFixedBytes) {
  AutoloopFile f;
  for (const bool other : {false, true}) {
    f.main.other_fixed_bytes = other;
    const auto encoded = encode_autoloop_file(f);
    ASSERT_TRUE(encoded);
    const auto& fixed = other ? main_track_fixed_bytes_other : main_track_fixed_bytes;
    // With no sections the main track starts at byte 24, and its fixed bytes lie 24 bytes further
    // on, at 48.
    EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), encoded->bytes.begin() + 24 + 16 + 8));
  }
  // SoundSwitch's own form: 01 01 00 00 00 01 00...
  EXPECT_EQ(main_track_fixed_bytes[5], 1);
  EXPECT_EQ(main_track_fixed_bytes[4], 0);
}

TEST(AutoloopWriter, ARuleBreakingModelIsWrittenAndFailsToParse) {
  AutoloopFile f;
  auto t = track(3);
  t.movement_blocks = {movement()};
  // The encoder doesn't judge the model: shape 10 is written and only the parser refuses it,
  // naming the field. A caller that needs a valid file has to parse what it got.
  t.movement_blocks[0].shape = 10;
  f.sections = {{make_guid(1), {t}}};
  const auto encoded = encode_autoloop_file(f);
  ASSERT_TRUE(encoded);
  const auto parsed = parse_autoloop_file(encoded->bytes);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().field, "a movement block's shape");
}

TEST(AutoloopWriter, Limits) {
  AutoloopFile points;
  points.main.points = {{0, 0}, {1, 1}, {2, 2}};
  AutoloopFile moving;
  moving.main.movement_blocks = {movement(), movement()};
  AutoloopFile still;
  struct Case {
    const char* what;
    // A reference, so the models above must outlive the list of cases.
    const AutoloopFile& model;
    // In order: the longest list, the most movement blocks and the highest offset. A limit itself
    // is still allowed, as three points with a limit of 3 show. The last one bounds stored offsets
    // and not the file's size: a model without movement blocks stores none and passes with a limit
    // of 10.
    detail::AutoloopWriterLimits limits;
    std::string text;  // empty: encoded
  };
  const std::vector<Case> cases = {
      {"three points, two allowed", points, {2, 0x7FFFFFFF, 0xFFFFFFFF}, "a list too long"},
      {"three points, three allowed", points, {3, 0x7FFFFFFF, 0xFFFFFFFF}, ""},
      {"two movement blocks, one allowed", moving, {0xFFFFFFFF, 1, 0xFFFFFFFF}, "too many movement blocks"},
      {"a number field past the offsets", moving, {0xFFFFFFFF, 0x7FFFFFFF, 200}, "a file past 4 GB"},
      {"a footer past the offsets", moving, {0xFFFFFFFF, 0x7FFFFFFF, 400}, "a file past 4 GB"},
      {"no movement block, no offset", still, {0xFFFFFFFF, 0x7FFFFFFF, 10}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Small limits passed in here reach the errors without building a file of 4 GB.
    const auto encoded = detail::encode_autoloop_file(c.model, {}, c.limits);
    if (c.text.empty()) {
      EXPECT_TRUE(encoded);
    } else {
      ASSERT_FALSE(encoded);
      EXPECT_EQ(check_text(encoded.error()), c.text);
      EXPECT_EQ(send_error_text(encoded.error()),
                "the new venue file failed a check (" + c.text + "); nothing was written");
    }
  }
}

}  // namespace
}  // namespace lumiko::soundswitch
