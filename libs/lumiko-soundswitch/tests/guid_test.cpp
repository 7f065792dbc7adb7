/*
 * Checks that a Guid turns into text and back in the Windows layout, and that near misses of the
 * text form are refused.
 */
#include <gtest/gtest.h>

#include "lumiko/soundswitch/guid.hpp"

namespace lumiko::soundswitch {
namespace {

// The first three groups are stored with their low byte first: 33 22 11 00 reads as 00112233 and
// 55 44 as 4455. The last eight bytes keep their order.
const Guid example = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(Guid, TextUsesTheWindowsByteLayout) { EXPECT_EQ(guid_text(example), "00112233-4455-6677-8899-aabbccddeeff"); }

TEST(Guid, ParsesWithAndWithoutBracesInEitherCase) {
  for (const char* text : {"00112233-4455-6677-8899-aabbccddeeff", "{00112233-4455-6677-8899-AABBCCDDEEFF}",
                           "00112233-4455-6677-8899-AaBbCcDdEeFf"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_guid(text), example);
  }
}

TEST(Guid, RefusesWhatIsNotAGuidText) {
  // Several of these have the right length of 36 bytes and fail only on a character or a hyphen's
  // place. The é is one of them, since it takes two bytes in UTF-8. Braces must come as a pair.
  for (const char* text : {"", "{", "{00112233-4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-aabbccddeeff}",
                           "00112233-4455-6677-8899-aabbccddee+f", "0011223-34455-6677-8899-aabbccddeeff",
                           "00112233-4455-6677-8899-aabbccddeeff-00", "00112233445566778899aabbccddeeff",
                           "00112233-4455-6677-8899-aabbccddeeé", "+0112233-4455-6677-8899-aabbccddeeff"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_guid(text));
  }
}

}  // namespace
}  // namespace lumiko::soundswitch
