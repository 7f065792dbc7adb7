/*
 * Holds the JSON reader and writer to their rules. Text goes through parse_json_strict, which
 * gives either a value or an error of kind invalid_data, and a value is then written with
 * to_json_text or narrowed to an integer type by one of the json_as readers. Reading is strict
 * about repeats, trailing text, byte-order marks and depth, and only the rule on repeated keys can
 * be relaxed by the caller. The tests share no state and can run in any order.
 */
#include "lumiko/core/json_io.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace lumiko::core {
namespace {

// The name only labels a failure; the text is what gets parsed.
struct RejectCase {
  const char* name;
  std::string text;
};

TEST(JsonIo, StrictReaderRefusesWhatTheLenientOneWouldAccept) {
  // A repeated key is refused even when both values are equal, as in the first row. 1e400 is valid
  // JSON grammar but lies beyond the largest double, about 1.8e308. In the last row C3 announces a
  // second byte that 28 can't be.
  const RejectCase cases[] = {
      {"duplicate top-level key", R"({"a": 1, "a": 1})"},
      {"duplicate nested key", R"({"a": {"b": [ {"c": 1, "c": 2} ]}})"},
      {"text after the value", R"({"a": 1} x)"},
      {"second value", R"({} {})"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"comment", "{} // note"},
      {"number beyond double", R"({"a": 1e400})"},
      {"empty input", ""},
      {"invalid UTF-8 in a string", "\"\xC3\x28\""},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json_strict(c.text);
    // An assertion that stops the test, because error() may not be called on a result that holds a
    // value.
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error().kind, ErrorKind::invalid_data) << c.name;
    EXPECT_FALSE(parsed.error().message.empty()) << c.name;
  }
}

// Values nested deeper than the shared limit are refused: copying or writing
// them would recurse once per level.
TEST(JsonIo, StrictReaderRefusesNestingDeeperThanTheSharedLimit) {
  // Wraps a 0 in `depth` arrays or objects: nested(2, true) gives {"a":{"a":0}}. The 0 itself
  // doesn't count as a level, so kMaxJsonDepth brackets are still accepted below.
  const auto nested = [](std::size_t depth, bool objects) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    text += "0";
    for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
  };
  for (const bool objects : {false, true}) {
    const auto deepest = parse_json_strict(nested(kMaxJsonDepth, objects));
    ASSERT_TRUE(deepest.has_value()) << deepest.error().message;
    EXPECT_EQ(to_json_text(*deepest).size() > 0, true);
    // One level too many pins the exact edge; 60000 shows that far deeper text gets the same
    // orderly refusal.
    for (const std::size_t depth : {kMaxJsonDepth + 1, std::size_t{60000}}) {
      const auto parsed = parse_json_strict(nested(depth, objects));
      ASSERT_FALSE(parsed.has_value()) << depth;
      EXPECT_EQ(parsed.error().kind, ErrorKind::invalid_data);
      EXPECT_EQ(parsed.error().message, "nesting deeper than 128 levels");
    }
  }
}

// The reader tells 8 from 8.0: the first is kept as an unsigned integer and the second as a float,
// which the integer readers further down rely on.
TEST(JsonIo, StrictReaderAcceptsTrailingWhiteSpaceAndKeepsNumberKinds) {
  const auto parsed = parse_json_strict(" {\"i\": 8, \"f\": 8.0, \"n\": -3, \"s\": [1, {\"x\": null}]} \r\n\t");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_TRUE((*parsed)["i"].is_number_unsigned());
  EXPECT_TRUE((*parsed)["f"].is_number_float());
  EXPECT_EQ((*parsed)["n"].get<int>(), -3);
  EXPECT_TRUE((*parsed)["s"][1]["x"].is_null());
}

// Sorting also reaches objects inside arrays. Empty containers stay on one line, and é is written
// as it is instead of as an escape.
TEST(JsonIo, DocumentsComeOutSortedByKeyAtEveryDepthWithoutFinalNewline) {
  const auto parsed = parse_json_strict(R"({"b": {"z": 1, "a": [{"y": "é", "x": []}]}, "a": {}})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(to_json_text(*parsed),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": {\n"
            "    \"a\": [\n"
            "      {\n"
            "        \"x\": [],\n"
            "        \"y\": \"é\"\n"
            "      }\n"
            "    ],\n"
            "    \"z\": 1\n"
            "  }\n"
            "}");
}

// The same writer leaves the order alone when given an ordered_json: zeta was added first and
// comes out first, where a plain json value would put alpha ahead.
TEST(JsonIo, TypedRecordsKeepTheirDeclaredOrder) {
  nlohmann::ordered_json record;
  record["zeta"] = 1;
  record["alpha"] = nlohmann::ordered_json::array();
  EXPECT_EQ(to_json_text(record), "{\n  \"zeta\": 1,\n  \"alpha\": []\n}");
}

TEST(JsonIo, IntegerReadersRefuseFractionsAndOutOfRangeValues) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> as_int32;
    std::optional<std::uint64_t> as_uint64;
    std::optional<std::uint32_t> as_uint32;
    std::optional<std::int64_t> as_int64;
  };
  // The rows sit on both sides of each type's edges: 2147483647 still fits int32 and 2147483648
  // doesn't. 8.0 and 8e0 are refused although whole, because they are parsed as floats, and so is
  // 18446744073709551616, which is too large for any integer kind. -0 is parsed as a signed
  // integer, so the unsigned readers refuse it although its value is 0.
  const Case cases[] = {
      {"8", 8, 8u, 8u, 8},
      {"8.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"8e0", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"-2147483648", -2147483648, std::nullopt, std::nullopt, -2147483648},
      {"2147483647", 2147483647, 2147483647u, 2147483647u, 2147483647},
      {"2147483648", std::nullopt, 2147483648u, 2147483648u, 2147483648},
      {"-2147483649", std::nullopt, std::nullopt, std::nullopt, -2147483649},
      {"4294967295", std::nullopt, 4294967295u, 4294967295u, 4294967295},
      {"4294967296", std::nullopt, 4294967296u, std::nullopt, 4294967296},
      {"9223372036854775807", std::nullopt, 9223372036854775807u, std::nullopt, 9223372036854775807},
      {"9223372036854775808", std::nullopt, 9223372036854775808u, std::nullopt, std::nullopt},
      {"-9223372036854775808", std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<std::int64_t>::min()},
      {"18446744073709551615", std::nullopt, 18446744073709551615u, std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"-0", 0, std::nullopt, std::nullopt, 0},
      {"\"8\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each row is valid JSON, so a refusal can only come from the integer readers and not from
    // parsing.
    const auto value = parse_json_strict(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(json_as_int32(*value), c.as_int32) << c.text;
    EXPECT_EQ(json_as_uint64(*value), c.as_uint64) << c.text;
    EXPECT_EQ(json_as_uint32(*value), c.as_uint32) << c.text;
    EXPECT_EQ(json_as_int64(*value), c.as_int64) << c.text;
  }
}

TEST(JsonIo, LastWinsTakesTheLastRepeatAtEveryDepthAndStaysStrictOtherwise) {
  const auto parsed =
      parse_json_strict(R"({"a": 1, "b": {"c": [1], "c": {"d": 2, "d": 3}}, "a": "last"})", DuplicateKeys::last_wins);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  // A later value replaces the earlier one whole and may change its type: "c" turns from an array
  // into an object without any merging, and "a" from a number into a string.
  EXPECT_EQ(*parsed, nlohmann::json::parse(R"({"a": "last", "b": {"c": {"d": 3}}})"));
  // The same text is refused by default; trailing text and a byte-order mark are refused either way.
  EXPECT_FALSE(parse_json_strict(R"({"a": 1, "a": 2})").has_value());
  // Relaxing the rule on repeated keys leaves the other rules in force.
  EXPECT_FALSE(parse_json_strict(R"({"a": 1} x)", DuplicateKeys::last_wins).has_value());
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF{}", DuplicateKeys::last_wins).has_value());
}

}  // namespace
}  // namespace lumiko::core
