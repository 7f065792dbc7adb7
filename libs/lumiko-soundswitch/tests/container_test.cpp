/*
 * Checks the shared base of the file parsers: the container header, the file version after it, the
 * error texts and the SequentialReader that walks a file field by field. Files are built in memory
 * and then cut or altered. The tests hold errors to one convention: the offset is the first byte
 * of the field that failed, even when the file ends in the middle of it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lumiko/soundswitch/container.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::FileBuilder;
using Kind = FormatErrorKind;

// Writes 20 bytes and then fits them to the length, so a shorter length cuts the header in the
// middle of a field.
std::vector<std::uint8_t> header(std::uint32_t version, std::size_t length) {
  FileBuilder b;
  b.u32(container_magic).u32(version).u32(0).u32(0).u32(2);
  b.bytes.resize(length);
  return b.bytes;
}

struct HeaderCase {
  const char* name;
  std::vector<std::uint8_t> file;
  Kind kind;
  std::uint64_t at;
  std::uint64_t wanted;
  std::string_view field;
};

TEST(ContainerHeader, RefusesEachFieldAtItsOffset) {
  // Order matters in these cases. A file too short for the magic is not a SoundSwitch file, rather
  // than one that ends early. Version 4 in 8 bytes is refused for its version before the absent
  // offsets are noticed. With 15 bytes the second offset, at 12, lacks one byte, so the error says
  // 12 and wants 4.
  const std::vector<HeaderCase> cases = {
      {"3 bytes", {0xAA, 0xAA, 0x09}, Kind::NotSoundSwitch, 0, 0, {}},
      {"wrong magic", {0xAA, 0xAA, 0x09, 0x54, 3, 0, 0, 0}, Kind::NotSoundSwitch, 0, 0, {}},
      {"only the magic", header(3, 4), Kind::FileEnds, 4, 4, {}},
      {"container version 2", header(2, 16), Kind::BadField, 4, 0, "the container's version"},
      {"container version 4 in 8 bytes", header(4, 8), Kind::BadField, 4, 0, "the container's version"},
      {"8 bytes", header(3, 8), Kind::FileEnds, 8, 4, {}},
      {"12 bytes", header(3, 12), Kind::FileEnds, 12, 4, {}},
      {"15 bytes", header(3, 15), Kind::FileEnds, 12, 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = check_container_header(c.file);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().at, c.at);
    EXPECT_EQ(result.error().wanted, c.wanted);
    EXPECT_EQ(result.error().field, c.field);
  }
}

TEST(ContainerHeader, ReadsTheOffsetsAndTheFileVersion) {
  FileBuilder b;
  b.u32(container_magic).u32(3).u32(100).u32(200).u32(13);
  const auto result = check_container_header(b.bytes);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (ContainerHeader{container_magic, 3, 100, 200}));
  // The version is the u32 at 16, right after the header, and each caller passes the versions it
  // accepts.
  EXPECT_EQ(read_file_version(b.bytes, {12, 13}), 13u);

  const auto unknown = read_file_version(b.bytes, {2, 3});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), FormatError::unknown_version(13, 16));
  // Leaves three of the version's four bytes. It is now a length error, although 13 is accepted
  // this time.
  b.bytes.resize(19);
  EXPECT_EQ(read_file_version(b.bytes, {13}).error(), FormatError::file_ends(16, 4));
}

TEST(FormatError, TextsOfEveryKind) {
  // The factories differ in argument order: unknown_version takes the version first and the offset
  // second, while bad_field and bad_pointer start with the offset. The wanted length of file_ends
  // doesn't appear in its text.
  const std::vector<std::pair<FormatError, std::string>> cases = {
      {FormatError::file_ends(20, 4), "the file ends inside a field at 20"},
      {FormatError::not_soundswitch(), "not a SoundSwitch file (its first four bytes)"},
      {FormatError::unknown_version(14, 16), "version 14 at 16 isn't one lumiko reads"},
      {FormatError::bad_field(4, "the container's version"),
       "at 4: the container's version isn't what the format says"},
      {FormatError::bad_pointer(8, "an offset in an index file's container"),
       "at 8: an offset in an index file's container doesn't point where it must"},
      {FormatError::left_over(96), "bytes left over from 96"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(format_error_text(error), text);
}

TEST(SequentialReader, NamesTheFirstByteOfTheFailingField) {
  FileBuilder b;
  // The 7 is at 0, the string's count at 4, its four UTF-16 units with the closing zero at 8 to
  // 15, and the 9 at 16. The total is 20 bytes.
  b.u32(7).str("abc").u32(9);
  {
    SequentialReader r(b.bytes);
    EXPECT_EQ(r.expect_u32(8, "a test field").error(), FormatError::bad_field(0, "a test field"));
  }
  {
    SequentialReader r(b.bytes);
    ASSERT_TRUE(r.expect_u32(7, "a test field"));
    EXPECT_EQ(r.string("a test name"), "abc");
    EXPECT_EQ(r.u32(), 9u);
    EXPECT_TRUE(r.finish());
    EXPECT_EQ(r.u32().error(), FormatError::file_ends(b.size(), 4));
  }
  {
    // Starts at the string. Reading it ends at 16, so the last u32 is left over.
    SequentialReader r(b.bytes, 4);
    ASSERT_TRUE(r.string("a test name"));
    EXPECT_EQ(r.finish().error(), FormatError::left_over(16));
  }
}

TEST(SequentialReader, StringFieldFailures) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    FormatError error;
  };
  FileBuilder refused;
  refused.u32(2).u16(0x09).u16(0);  // a tab
  FileBuilder short_units;
  short_units.u32(4).u16('a');
  // Running out of units is reported at 4, after the count, with all 8 bytes of the four units
  // wanted. Text that is complete but refused is reported at 0, where the count begins.
  const std::vector<Case> cases = {
      {"count runs past the end", {1, 0, 0}, FormatError::file_ends(0, 4)},
      {"units run past the end", short_units.bytes, FormatError::file_ends(4, 8)},
      {"refused text", refused.bytes, FormatError::bad_field(0, "a bank's name")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SequentialReader r(c.bytes);
    EXPECT_EQ(r.string("a bank's name").error(), c.error);
  }
}

}  // namespace
}  // namespace lumiko::soundswitch
