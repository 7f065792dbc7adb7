/*
 * Checks that parse_semver splits a text into three numbers, pre-release parts and build parts,
 * and that it answers an error for malformed text. The number cases sit on both sides of the
 * 64-bit limit.
 */
#include <gtest/gtest.h>

#include "lib/semver.hpp"

namespace {

TEST(SemVer, Parses) {
  using lumiko::SemVer;
  struct Case {
    const char* text;
    SemVer want;
  };
  const Case cases[] = {
      {"0.35.0", {0, 35, 0, {}, {}}},
      {"1.2.3-beta.1", {1, 2, 3, {"beta", "1"}, {}}},
      {"1.2.3-rc-1+build.05", {1, 2, 3, {"rc-1"}, {"build", "05"}}},
      {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, {}, {}}},
  };
  for (const Case& c : cases) {
    auto v = lumiko::parse_semver(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  // A leading zero is refused in 01.2.3 and in the pre-release 01, though the build part 05 parses
  // above.
  for (const char* text : {"", "0.35", "0.35.0.1", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b", "1.2.x",
                           " 1.2.3", "1.2.3-é", "18446744073709551616.0.0", "v1.2.3"}) {
    EXPECT_FALSE(lumiko::parse_semver(text)) << text;
  }
}

}  // namespace
