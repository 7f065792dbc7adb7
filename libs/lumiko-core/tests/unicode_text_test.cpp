/*
 * Checks the text helpers with byte strings written out as escapes: replacing bytes that are not
 * UTF-8, cutting by characters, and folding white space. The results are compared byte for byte.
 */
#include "lumiko/core/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumiko::core {
namespace {

// File names and other outside text become UTF-8 before they go into JSON:
// every ill-formed sequence is one U+FFFD, everything else stays.
TEST(UnicodeText, LossyConversionReplacesIllFormedSequences) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // A cut-off sequence becomes one replacement, since its two bytes began a possible character.
  // The surrogate gives three, because 0xED can't be followed by 0xA0 and each byte fails alone.
  // Strings with a NUL need their length given, or they would end there.
  const Case cases[] = {
      {"ASCII", "/home/u/Documents", "/home/u/Documents"},
      {"valid UTF-8", "/home/u/Dokumente/caf\xC3\xA9 \xF0\x9F\x8E\xB5",
       "/home/u/Dokumente/caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
      {"Latin-1 byte", "/home/u/Dokumente/caf\xE9", "/home/u/Dokumente/caf\xEF\xBF\xBD"},
      {"Latin-1 byte before ASCII", "\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD"},
      {"truncated sequence", "a\xE2\x82", "a\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.name;
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in))) << c.name;
  }
}

// The count is in characters, not bytes: three of them are six bytes here. The literal is split
// because the c and d would otherwise be read as more digits of the \xB5 escape.
TEST(UnicodeText, FirstScalarsCutsBetweenCharacters) {
  EXPECT_EQ(first_scalars("ab\xF0\x9F\x8E\xB5"
                          "cd",
                          3),
            "ab\xF0\x9F\x8E\xB5");
  EXPECT_EQ(first_scalars("abc", 10), "abc");
  EXPECT_EQ(first_scalars("abc", 0), "");
}

// Control characters count as white space too. A run of them becomes one space between words and
// nothing at either end.
TEST(UnicodeText, CollapseWhiteSpaceMakesOneLine) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"bell and line breaks between words", "one\a two\n\nthree", "one two three"},
      {"ends trimmed", " \t one \r\n", "one"},
      {"C1 control (U+0085) and no-break space (U+00A0)", "a\xC2\x85" "b\xC2\xA0" "c", "a b c"},
      {"ideographic space (U+3000) between words", "a\xE3\x80\x80" "b", "a b"},
      {"DEL", "a\x7F" "b", "a b"},
      {"NUL", std::string("a\0b", 3), "a b"},
      {"only white space", " \n\t ", ""},
      {"letters untouched", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_white_space(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace lumiko::core
