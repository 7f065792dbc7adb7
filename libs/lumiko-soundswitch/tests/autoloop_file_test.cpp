/*
 * Checks the autoloop file parser against bytes made by the test writer. One model holding every
 * element is written and read back, then written again and damaged one field at a time. For each
 * damaged copy the error's kind, field text and byte offset must all match. The offsets come from
 * the writer's labels and not from constants, so a test names the place it changes. Further tests
 * cover the smallest files, the lists that end sub-version 13, and damage to the structure as a
 * whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autoloop_file_writer.hpp"
#include "lumiko/soundswitch/autoloop_file.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::make_guid;
using Kind = FormatErrorKind;

// Only the shape varies. `full` uses 3 and 9, and the table below shows that 10 is refused.
MovementBlock movement(std::uint32_t shape) {
  return {0, 2400, {0.5, 0.25}, 0.1, 0.9, shape, true};
}

// A file with every element: one venue section with one full track and one
// empty one, a Main track with cues of every kind.
AutoloopFile full(std::uint32_t sub_version) {
  // The corruption table depends on this content: two entries in the track's Position table and in
  // the attribute table, numbered 1 and 2, and two movement blocks in all. Changing any of these
  // shifts what counts as a duplicate, a missing reference or a wrong count.
  AutoloopFile f;
  f.sub_version = sub_version;
  f.bars = 8;
  NodeTrack t;
  t.node = 2;
  t.points = {{0, 0}, {2400, 0xFFFFFFFF}};
  t.intensity_blocks = {{0, 4800}};
  // A value other than 0, so the round trip shows that the field is carried and not reset.
  t.kept = 77;
  t.colour_blocks = {{0, 2400, 0xFFFF0000, 0xFF00FF00}};
  // The second id differs from the first in its first four bytes only.
  Guid second = make_guid(5);
  second[0] = second[1] = second[2] = second[3] = 0;
  t.positions.entries = {{make_guid(5), 1}, {second, 2}};
  // Refers to the second table entry, so the lookup has to go past the first.
  t.position_cues = {{0, 2}};
  t.strobe_blocks = {{0, 2400, 0.0, 100.0}};
  t.position_blocks = {{0, 2400}};
  t.movement_blocks = {movement(3)};
  // A track without content is still written and read back. It also counts for sub-version 13,
  // which ends with one list per track, so this model has two.
  NodeTrack blank;
  blank.node = 9;
  f.sections = {{make_guid(1), {t, blank}}};
  f.main.kept = 5;
  f.main.points = {{0, 1}};
  f.main.colour_blocks = {{0, 1, 2, 3}};
  f.main.positions.entries = {{make_guid(7), 4}};
  f.main.position_cues = {{10, 4}};
  f.main.strobe_blocks = {{1, 2, 3.0, 4.0}};
  f.main.movement_blocks = {movement(9)};
  f.main.attributes.entries = {{make_guid(8), 1}, {make_guid(9), 2}};
  f.main.attribute_cues = {{0, 2}};
  return f;
}

// The model is compared as a whole, so a field that is lost or altered on the way makes the test
// fail. The second pass sets `other_fixed_bytes` and shows that the parser accepts that variant of
// the Main track's fixed bytes and reports it, although a single changed byte there is refused
// below.
TEST(AutoloopFile, ReadsBackWhatWasWritten) {
  for (std::uint32_t sub : {12u, 13u}) {
    SCOPED_TRACE(sub);
    auto model = full(sub);
    const auto bytes = testing::write_autoloop(model);
    const auto read = parse_autoloop_file(bytes);
    ASSERT_TRUE(read) << format_error_text(read.error());
    EXPECT_EQ(*read, model);
    model.main.other_fixed_bytes = true;
    const auto other = parse_autoloop_file(testing::write_autoloop(model));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->main.other_fixed_bytes);
  }
}

// With no movement block there is no footer, and the container's offset of it at byte 8 is 0.
// Sub-version 13 then adds four bytes only, the u32 before the lists, as there is no track to need
// a list.
TEST(AutoloopFile, SmallestFiles) {
  AutoloopFile empty;
  const auto bytes = testing::write_autoloop(empty);
  const auto read = parse_autoloop_file(bytes);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->sections.empty());
  EXPECT_EQ(read_u32(bytes, 8), 0u);
  empty.sub_version = 13;
  EXPECT_EQ(testing::write_autoloop(empty).size(), bytes.size() + 4);
  EXPECT_TRUE(parse_autoloop_file(testing::write_autoloop(empty)));
}

// Both entries have the number 7, and the lookup takes the first. A cue with 8, which is not in
// the table, still gets its place in the result but holds no id, so results line up with the cues.
TEST(AutoloopFile, IdsForNodes) {
  const std::vector<TableEntry> table = {{make_guid(1), 7}, {make_guid(2), 7}};
  const auto ids = ids_for_nodes(table, {{0, 7}, {1, 8}});
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], make_guid(1));
  EXPECT_FALSE(ids[1]);
}

// One change to a good file and the error it must give. An empty label means the start of the
// file, so `plus` is then the absolute offset.
struct FileCase {
  const char* what;
  std::string label;  // where the change goes
  std::size_t plus;   // bytes after the label's offset
  std::uint32_t value;
  int width;  // 1, 2 or 4 bytes written
  Kind kind;
  std::string_view field;
  // -1: the changed byte's offset; -2, -3, -4: the label's offset (the
  // field's or the entry's first byte); else this offset.
  std::int64_t at = -1;
};

// Writes the low byte first, as the format does: 0x4058C000 with width 4 becomes 00 C0 58 40. It
// overwrites and never grows the vector, so `at + width` must lie within it.
void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Every fixed value, count and offset of the format changed on its own.
TEST(AutoloopFile, RefusesEachFieldAtItsOffset) {
  // A reference follows its 16-byte id, so writing 1 at plus 16 of the second entry repeats the
  // first entry's number, while 3 in a cue matches neither entry. For the f64 only the upper half
  // is changed: 0x4058C000 over a zero lower half is 99.0. Errors about a whole entry or a
  // multi-byte value are reported at its first byte and not at the changed one, hence the negative
  // values of `at`.
  const std::vector<FileCase> cases = {
      {"sub-version 11", "", 16, 11, 4, Kind::UnknownVersion, {}},
      {"container version", "", 4, 2, 4, Kind::BadField, "the container's version"},
      {"section mark", "section", 0, 5, 4, Kind::BadField, "a section's first u32"},
      {"section version", "section version", 0, 2, 4, Kind::BadField, "a section's version"},
      {"section end", "section end", 4, 1, 4, Kind::BadField, "a section's end"},
      {"track line kept", "track", 16, 1, 4, Kind::BadField, "the u32 before a track's points"},
      {"line header", "line", 4, 2, 4, Kind::BadField, "an intensity line's header"},
      {"point version", "point", 0, 3, 4, Kind::BadField, "a point's version"},
      {"point second time", "point", 8, 1, 4, Kind::BadField, "a point's second time"},
      {"point last byte", "point last byte", 0, 1, 1, Kind::BadField, "a point's last byte"},
      {"intensity blocks header", "intensity blocks header", 0, 0, 4, Kind::BadField, "the intensity blocks' header"},
      {"intensity block header", "intensity block", 4, 2, 4, Kind::BadField, "an intensity block's header"},
      {"colour blocks header", "colour header", 0, 0, 4, Kind::BadField, "the colour blocks' header"},
      {"colour block second mark", "colour block", 4, 1, 4, Kind::BadField, "a colour block's header"},
      {"colour first zero", "colour block", 24, 1, 4, Kind::BadField, "the u32 after a colour block's first colour"},
      {"colour second zero", "colour block", 32, 1, 4, Kind::BadField, "the u32 after a colour block's second colour"},
      {"position table header", "position header", 4, 1, 4, Kind::BadField, "the Position table's header"},
      {"position id twice", "position entry", 0, 0x54535251, 4, Kind::BadField,
       "a Position listed twice in a track's table"},
      {"position reference twice", "position entry", 16, 1, 4, Kind::BadField,
       "a Position listed twice in a track's table", -3},
      {"position cue header", "position cue", 0, 2, 4, Kind::BadField, "a position cue's header"},
      {"position cue mark", "position cue", 12, 0, 4, Kind::BadField, "the u32 after a position cue's time"},
      {"position cue reference", "position cue", 16, 3, 4, Kind::BadField, "a position cue's Position, not in the table"},
      {"strobe blocks header", "strobe header", 4, 2, 4, Kind::BadField, "the strobe blocks' header"},
      {"strobe block header", "strobe block", 8, 2, 4, Kind::BadField, "a strobe block's header"},
      {"position blocks header", "position blocks header", 0, 1, 4, Kind::BadField, "the position blocks' header"},
      {"position block header", "position block", 0, 0, 4, Kind::BadField, "a position block's header"},
      {"movement blocks header", "movement header", 8, 0, 4, Kind::BadField, "the movement blocks' header"},
      {"movement block header", "movement block", 4, 1, 4, Kind::BadField, "a movement block's header"},
      {"movement reverse 2", "movement block", 40, 2, 1, Kind::BadField, "a movement block's Reverse"},
      {"after reverse", "movement block", 41, 0, 4, Kind::BadField, "the u32 after a movement block's Reverse"},
      {"movement number", "movement block", 53, 1, 4, Kind::BadField, "a movement block's number in the file"},
      {"movement shape 10", "movement block", 57, 10, 4, Kind::BadField, "a movement block's shape"},
      {"after shape", "movement block", 61, 0, 4, Kind::BadField, "the u32 after a movement block's shape"},
      {"own offset", "movement block", 65, 0, 4, Kind::BadPointer, "a movement block's own offset"},
      {"main header", "main header", 12, 1, 4, Kind::BadField, "the Main track's header"},
      {"main f64 99", "main f64", 4, 0x4058C000, 4, Kind::BadField, "the Main track's f64 100", -2},
      {"main fixed bytes", "main fixed", 2, 1, 1, Kind::BadField, "the Main track's header", -3},
      {"main before points", "main before points", 0, 3, 4, Kind::BadField, "the u32 before the Main track's points"},
      {"main records", "main records", 20, 0, 4, Kind::BadField, "the Main track's six records after its points"},
      {"main records end", "main records end", 8, 1, 4, Kind::BadField, "the end of the Main track's six records"},
      {"main after strobes", "main after strobes", 0, 1, 4, Kind::BadField,
       "the u32 after the Main track's strobe blocks"},
      {"attribute header", "attribute header", 28, 0, 4, Kind::BadField, "the attribute cues' header"},
      {"attribute twice", "attribute entry", 16, 1, 4, Kind::BadField, "an attribute cue listed twice in the table", -3},
      {"attribute cue header", "attribute cue", 4, 0, 4, Kind::BadField, "an attribute cue's header"},
      {"attribute cue reference", "attribute cue reference", 0, 3, 4, Kind::BadField,
       "an attribute cue's id, not in the table"},
      {"after bars", "after bars", 0, 0, 4, Kind::BadField, "the u32 after the length in bars"},
      {"two bytes", "two bytes", 0, 1, 2, Kind::BadField, "the two bytes after the length in bars"},
      {"footer offset", "", 8, 1, 4, Kind::BadPointer, "the container's offset of the footer", 8},
      {"footer first", "footer", 0, 2, 2, Kind::BadField, "the footer's first two bytes"},
      {"footer header", "footer header", 4, 0, 4, Kind::BadField, "the footer's header"},
      {"footer id", "footer id", 15, 0, 1, Kind::BadField, "the footer's 16 bytes", -4},
      {"footer end", "footer end", 0, 1, 4, Kind::BadField, "the footer's end"},
      {"directory offset", "", 12, 1, 4, Kind::BadPointer, "the container's offset of the directory", 12},
      {"directory first", "directory", 0, 0, 4, Kind::BadField, "the directory's first u32"},
      {"directory count", "directory", 4, 1, 4, Kind::BadField, "the directory's count of movement blocks"},
      {"directory negative", "directory", 8, 0, 4, Kind::BadField, "the directory's count, negative"},
      {"directory entry first", "directory entry", 0, 0, 4, Kind::BadField, "a directory entry's first u32"},
      {"directory entry offset", "directory entry", 4, 0, 4, Kind::BadPointer,
       "a directory entry's offset of a movement block"},
      {"directory entry end", "directory entry", 8, 11, 4, Kind::BadField, "a directory entry's end"},
      {"directory end", "directory end", 8, 6, 4, Kind::BadField, "the directory's end"},
      {"directory name", "directory name", 0, 'd', 1, Kind::BadField, "the directory's end"},
  };
  testing::AutoloopWriter writer;
  // Written once; every case below damages its own copy, so no change carries over to the next.
  const auto written = writer.write(full(12));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t base = 0;
    if (!c.label.empty()) {
      const auto found = written.at.find(c.label);
      // ASSERT leaves the whole test, so a label the writer doesn't know also stops the cases
      // after it.
      ASSERT_NE(found, written.at.end()) << c.label;
      base = found->second;
    }
    auto bytes = written.bytes;
    const std::size_t where = base + c.plus;
    put(bytes, where, c.value, c.width);
    const auto result = parse_autoloop_file(bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind) << format_error_text(result.error());
    EXPECT_EQ(result.error().field, c.field);
    // The error is expected at the changed byte unless the case says otherwise. For "position
    // reference twice" the change is at base + 16 and the error at base, the start of the entry.
    // For "footer offset" the fixed offset 8 is used.
    std::uint64_t at = where;
    if (c.at >= 0) at = static_cast<std::uint64_t>(c.at);
    if (c.at <= -2) at = base;
    EXPECT_EQ(result.error().at, at) << format_error_text(result.error());
  }
}

// The lists come after the Main track and before the footer. Both the u32 that opens them and the
// inside of a list must hold their fixed values.
TEST(AutoloopFile, SubVersion13EndsWithOneEmptyListPerTrack) {
  testing::AutoloopWriter writer;
  const auto written = writer.write(full(13));
  const std::vector<std::pair<const char*, std::string_view>> cases = {
      {"sub13 mark", "the u32 before the lists that end the Main track"},
      {"sub13 list", "an empty list at the Main track's end"},
  };
  for (const auto& [label, field] : cases) {
    auto bytes = written.bytes;
    // The mark is changed at its first byte, the list at its third u32, 8 bytes in.
    const std::size_t at = written.at.at(label) + (std::string_view(label) == "sub13 list" ? 8 : 0);
    put(bytes, at, 2, 4);
    const auto result = parse_autoloop_file(bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().field, field);
    EXPECT_EQ(result.error().at, at);
  }
  // One list per track of all sections: two here.
  EXPECT_EQ(written.at.at("footer") - written.main_end, 4u + 2 * 12);
}

// Damage that concerns the file's structure: a repeated venue, a footer that shouldn't exist, a
// byte too many, and files cut short.
TEST(AutoloopFile, StructureErrors) {
  auto model = full(12);
  model.sections.push_back(model.sections[0]);
  testing::AutoloopWriter twice;
  const auto repeated = twice.write(model);
  const auto result = parse_autoloop_file(repeated.bytes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().field, "a second section for a venue");
  // The sections begin at byte 24 and end at `main_start`. Both hold the same content and so have
  // the same length, which puts the second one halfway between.
  EXPECT_EQ(result.error().at, 24 + (repeated.main_start - 24) / 2);

  AutoloopFile still;
  auto bytes = testing::write_autoloop(still);
  // Byte 8 holds the offset of the footer, which must stay 0 in a file without movement blocks.
  put(bytes, 8, 30, 4);
  ASSERT_FALSE(parse_autoloop_file(bytes));
  EXPECT_EQ(parse_autoloop_file(bytes).error(),
            FormatError::bad_pointer(8, "a footer or a directory in a file with no movement block"));

  auto longer = testing::write_autoloop(full(12));
  const std::size_t length = longer.size();
  // Everything before the extra byte is valid, so the error points at the old length, the first
  // byte not consumed.
  longer.push_back(0);
  EXPECT_EQ(parse_autoloop_file(longer).error(), FormatError::left_over(length));

  auto cut = testing::write_autoloop(full(12));
  testing::AutoloopWriter w;
  // Writing the same model again gives the same layout, so this offset also holds for `cut`.
  // Shortening the file to it removes exactly the byte that the parser wants next, hence one byte
  // missing at `last`.
  const std::size_t last = w.write(full(12)).at.at("point last byte");
  cut.resize(last);
  EXPECT_EQ(parse_autoloop_file(cut).error(), FormatError::file_ends(last, 1));

  // The first four bytes pass as the signature. The u32 at byte 4 then needs four bytes and only
  // three are left. A file too short for the signature, as in the next case, is reported as not
  // being a SoundSwitch file instead.
  const std::vector<std::uint8_t> seven = {0xAA, 0xAA, 0x09, 0x55, 3, 0, 0};
  EXPECT_EQ(parse_autoloop_file(seven).error(), FormatError::file_ends(4, 4));
  EXPECT_EQ(parse_autoloop_file(std::vector<std::uint8_t>{0xAA}).error().kind, Kind::NotSoundSwitch);
}

}  // namespace
}  // namespace lumiko::soundswitch
