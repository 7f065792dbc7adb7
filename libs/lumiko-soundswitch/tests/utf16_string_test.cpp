/*
 * Checks the reader and writer of counted UTF-16 strings: a little-endian u32 count that includes
 * the closing zero, then the units. Built byte sequences go to read_utf16_string, which gives
 * UTF-8 text and the offset just after the string, or an empty result on refusal. The writer is
 * compared with literal bytes, then its output is read back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumiko/soundswitch/utf16_string.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::FileBuilder;

// The count covers the closing zero: {'a', 'b'} gives count 3 and 10 bytes. With terminate false
// it gives count 2 and 8 bytes, so the last counted unit is the last one passed in.
std::vector<std::uint8_t> units(std::vector<std::uint16_t> text_units, bool terminate = true) {
  FileBuilder b;
  b.u32(static_cast<std::uint32_t>(text_units.size() + (terminate ? 1 : 0)));
  for (auto u : text_units) b.u16(u);
  if (terminate) b.u16(0);
  return b.bytes;
}

TEST(Utf16String, RefusesWhatSoundSwitchNeverWrites) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  FileBuilder count0;
  // Even empty text counts its zero, so count 0 is refused although a zero unit follows.
  count0.u32(0).u16(0);
  FileBuilder count302;
  count302.u32(302).zeros(604);
  const std::vector<Case> cases = {
      {"count 0", count0.bytes},
      {"count 302", count302.bytes},
      {"tab", units({'a', 0x09})},
      {"U+001F", units({0x1F})},
      {"embedded zero", units({'a', 0, 'b'})},
      {"DEL", units({0x7F})},
      {"U+0085", units({0x85})},
      {"U+009F", units({0x9F})},
      {"U+FFFE", units({0xFFFE})},
      {"U+FFFF", units({0xFFFF})},
      {"lone low surrogate", units({0xDC00})},
      {"high surrogate then A", units({0xD800, 'A'})},
      {"high surrogate last", units({'a', 0xD800})},
      {"last unit not zero, zero later",
       [] {
         // Count 2 covers only a and b, so the zero added below lies outside the string and must
         // not pass as its end.
         auto b = units({'a', 'b'}, false);
         b.push_back(0);
         b.push_back(0);
         return b;
       }()},
      {"units past the end",
       [] {
         // Count 3 needs 6 bytes after the count, but only 5 remain.
         auto b = units({'a', 'b'});
         b.pop_back();
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_utf16_string(c.bytes, 0));
  }
}

TEST(Utf16String, AcceptsPrintableTextAsUtf8) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> units;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no-break space", {0xA0}, "\xC2\xA0"},
      {"replacement character", {0xFFFD}, "\xEF\xBF\xBD"},
      {"emoji as a pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"plain", {'D', 'e', 'f'}, "Def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = units(c.units);
    bytes.insert(bytes.begin(), {9, 9});  // read at an offset
    const auto read = read_utf16_string(bytes, 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, c.text);
    EXPECT_EQ(read->end, bytes.size());
  }
}

TEST(Utf16String, CountBoundsAndEmptyText) {
  const auto empty = read_utf16_string(std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0}, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "");
  EXPECT_EQ(empty->end, 6u);

  // With its zero this text has count 301, which must still be read.
  const auto longest = units(std::vector<std::uint16_t>(300, 'x'));
  ASSERT_TRUE(read_utf16_string(longest, 0));
  EXPECT_EQ(read_utf16_string(longest, 0)->text, std::string(300, 'x'));

  EXPECT_FALSE(read_utf16_string(std::vector<std::uint8_t>{1, 0, 0}, 0));
  // Adding the 4 count bytes to this offset wraps round to 1, so a bounds check on the plain sum
  // would wrongly pass.
  EXPECT_FALSE(read_utf16_string(longest, SIZE_MAX - 2));
}

TEST(Utf16String, WritesCountUnitsAndZero) {
  std::vector<std::uint8_t> out;
  write_utf16_string(out, "");
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0}));
  out.clear();
  write_utf16_string(out, "abc");
  EXPECT_EQ(out, (std::vector<std::uint8_t>{4, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));

  // The second text becomes 6 units, since the emoji takes two; with the zero that is count 7 and
  // 18 bytes.
  for (const std::string& text : {std::string(300, 'q'), std::string("\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9")}) {
    out.clear();
    write_utf16_string(out, text);
    const auto back = read_utf16_string(out, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, text);
    EXPECT_EQ(back->end, out.size());
  }
  out.clear();
  write_utf16_string(out, std::string(300, 'q'));
  EXPECT_EQ(out.size(), 606u);
}

}  // namespace
}  // namespace lumiko::soundswitch
