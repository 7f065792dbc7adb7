/*
 * Checks the way from two optional texts, a frame rate and a pixel ratio, to a script for the
 * page. positive_number decides whether one text counts as a number, drawing_limits takes a text
 * or a null pointer for each limit, and drawing_limits_script turns the limits into JavaScript. A
 * refused text leaves its limit unset, and the script writes an unset limit as 0.
 */
#include "platform/drawing_limits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using lumiko::platform::drawing_limits;
using lumiko::platform::drawing_limits_script;
using lumiko::platform::DrawingLimits;
using lumiko::platform::positive_number;

namespace {

TEST(DrawingLimits, ReadsOnlyFiniteNumbersAboveZeroWrittenOutWhole) {
  struct Case {
    const char* text;
    std::optional<double> number;
  };
  // An empty {} stands for a refusal. "1e400" is too large for a double and "1e-400" too small,
  // and both are refused instead of becoming infinity or zero.
  const Case cases[] = {
      {"4", 4},        {"20", 20},       {"0.5", 0.5},         {"2e1", 20},          {"0.25", 0.25},
      {"", {}},        {"0", {}},        {"-0", {}},           {"-4", {}},           {"0.0", {}},
      {"nan", {}},     {"NaN", {}},      {"inf", {}},          {"-inf", {}},         {"1e400", {}},
      {"4fps", {}},    {" 4", {}},       {"4 ", {}},           {"+4", {}},           {"0x10", {}},
      {"four", {}},    {"4,5", {}},      {"1e-400", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(positive_number(c.text), c.number) << '"' << c.text << '"';
}

TEST(DrawingLimits, TakesEachLimitOnItsOwn) {
  const DrawingLimits both = drawing_limits("4", "0.5");
  EXPECT_EQ(both.frame_rate, 4);
  EXPECT_EQ(both.pixel_ratio, 0.5);
  const DrawingLimits rate_only = drawing_limits("4", "junk");
  EXPECT_EQ(rate_only.frame_rate, 4);
  EXPECT_FALSE(rate_only.pixel_ratio);
  const DrawingLimits ratio_only = drawing_limits(nullptr, "0.5");
  EXPECT_FALSE(ratio_only.frame_rate);
  EXPECT_EQ(ratio_only.pixel_ratio, 0.5);
  const DrawingLimits none = drawing_limits(nullptr, "0");
  EXPECT_FALSE(none.frame_rate);
  EXPECT_FALSE(none.pixel_ratio);
}

TEST(DrawingLimits, ScriptFillsInTheLimitsGivenAndZeroForTheOthers) {
  // With neither limit set there is no script at all, so nothing on the page gets replaced.
  EXPECT_EQ(drawing_limits_script({}), "");
  struct Case {
    DrawingLimits limits;
    const char* call;
  };
  const Case cases[] = {
      {{.frame_rate = 4, .pixel_ratio = {}}, "})(4, 0);"},
      {{.frame_rate = {}, .pixel_ratio = 0.5}, "})(0, 0.5);"},
      {{.frame_rate = 2.5, .pixel_ratio = 0.125}, "})(2.5, 0.125);"},
  };
  for (const auto& c : cases) {
    const std::string script = drawing_limits_script(c.limits);
    EXPECT_NE(script.find(c.call), std::string::npos) << c.call << "\n" << script;
    // Both replacements are in the text even when one limit is missing, so the script can tell a
    // missing limit only by its argument 0.
    EXPECT_NE(script.find("window.requestAnimationFrame = "), std::string::npos);
    EXPECT_NE(script.find(R"(Object.defineProperty(window, "devicePixelRatio", { get: () => ratio,)"), std::string::npos);
    EXPECT_EQ(script.find("__RATE__"), std::string::npos);
    EXPECT_EQ(script.find("__RATIO__"), std::string::npos);
  }
}

}  // namespace
