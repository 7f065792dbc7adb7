/*
 * Checks how command arguments are read from a call's JSON payload and the exact text of each
 * refusal. The tests build calls by hand and pass them to arg, optional_arg and path_arg, which
 * answer either a value or an error text. Failures are compared as whole strings, so any change of
 * wording shows here.
 */
#include <gtest/gtest.h>

#include "lib/args.hpp"

using lumiko::arg;
using lumiko::optional_arg;
using json = nlohmann::json;

namespace {

// Sets only the command and the payload; the other fields keep their defaults, and a test changes
// them afterwards where it needs to.
lumiko::platform::InvokeCall call(std::string command, json payload) {
  lumiko::platform::InvokeCall c;
  c.command = std::move(command);
  c.payload = std::move(payload);
  return c;
}

// Gives a marker for a value that was read, because asking a successful result for its error is
// undefined. A case that wrongly succeeds then fails with a readable difference.
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string("<no error>") : r.error();
}

}  // namespace

TEST(Args, EveryArgumentErrorHasTheBridgeText) {
  struct Case {
    std::string what;
    std::string text;
  };
  // The payload is an empty object, yet the bytes flag decides which text is given, not the absent
  // key.
  auto bytes = call("set_record_music", json::object());
  bytes.bytes_payload = true;
  // Three rules are easy to miss. An array payload counts as a missing key. A number of the wrong
  // kind is an invalid type, so 8.0 is refused for i32 although it is whole, while one out of
  // range is an invalid value, as 3000000000 is above 2147483647. Keys are matched by exact case.
  const std::vector<Case> cases = {
      {error_of(arg<bool>(call("set_record_music", json::object()), "on")),
       "invalid args `on` for command `set_record_music`: command set_record_music missing required key on"},
      {error_of(arg<bool>(call("set_record_music", json::array()), "on")),
       "invalid args `on` for command `set_record_music`: command set_record_music missing required key on"},
      {error_of(arg<bool>(bytes, "on")),
       "invalid args `on` for command `set_record_music`: command set_record_music expected a value for key on but "
       "the IPC call used a bytes payload"},
      {error_of(arg<bool>(call("set_record_music", {{"on", "yes"}}), "on")),
       "invalid args `on` for command `set_record_music`: invalid type: string \"yes\", expected a boolean"},
      {error_of(arg<bool>(call("set_record_music", {{"on", 1}}), "on")),
       "invalid args `on` for command `set_record_music`: invalid type: integer `1`, expected a boolean"},
      {error_of(arg<std::string>(call("load_show", {{"id", nullptr}}), "id")),
       "invalid args `id` for command `load_show`: invalid type: null, expected a string"},
      {error_of(optional_arg<double>(call("playback", {{"action", "seek"}, {"value", "5"}}), "value")),
       "invalid args `value` for command `playback`: invalid type: string \"5\", expected f64"},
      {error_of(arg<std::int32_t>(call("set_music_offset", {{"ms", 8.0}}), "ms")),
       "invalid args `ms` for command `set_music_offset`: invalid type: floating point `8.0`, expected i32"},
      {error_of(arg<std::uint32_t>(call("gdtf_share_download", {{"rid", -1}}), "rid")),
       "invalid args `rid` for command `gdtf_share_download`: invalid value: integer `-1`, expected u32"},
      {error_of(arg<std::int32_t>(call("set_music_offset", {{"ms", 3000000000LL}}), "ms")),
       "invalid args `ms` for command `set_music_offset`: invalid value: integer `3000000000`, expected i32"},
      {error_of(arg<bool>(call("delete_show", {{"deleterecordings", true}}), "deleteRecordings")),
       "invalid args `deleteRecordings` for command `delete_show`: command delete_show missing required key "
       "deleteRecordings"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.what, c.text);
}

TEST(Args, ValuesThatRead) {
  EXPECT_EQ(*arg<bool>(call("x", {{"on", true}}), "on"), true);
  EXPECT_EQ(*arg<std::int32_t>(call("x", {{"ms", -250}}), "ms"), -250);
  // The widening goes one way only: a whole number reads as a double, but a double does not read
  // as an integer.
  EXPECT_DOUBLE_EQ(*arg<double>(call("x", {{"v", 8}}), "v"), 8.0);
  // Optional: missing and null are both absent; extra keys are ignored.
  EXPECT_FALSE(*optional_arg<double>(call("playback", {{"action", "seek"}}), "value"));
  EXPECT_FALSE(*optional_arg<double>(call("playback", {{"value", nullptr}, {"extra", 1}}), "value"));
  // The outer star opens the result and the inner one the optional; the checks above use a single
  // star to test for absence.
  EXPECT_EQ(**optional_arg<std::string>(call("set_guide", {{"item", "move"}}), "item"), "move");
}

// A zero character in a path ends it early for the system: refused for every
// path argument, whatever follows it.
TEST(Args, PathsWithAZeroCharacterAreRefused) {
  using lumiko::path_arg;
  // The lengths are given because a plain literal would end at its first zero: the first path has
  // 15 characters, the zero and 16 more, which makes 32.
  const std::vector<std::string> refused = {std::string("/music/p.ssproj\0/../../elsewhere", 32),
                                            std::string("\0", 1), std::string("a\0", 2)};
  for (const auto& path : refused) {
    EXPECT_EQ(error_of(path_arg(call("soundswitch_read", {{"path", path}}), "path")),
              "invalid args `path` for command `soundswitch_read`: a path can't hold a zero character");
  }
  EXPECT_EQ(*path_arg(call("soundswitch_read", {{"path", "/music/p.ssproj"}}), "path"), "/music/p.ssproj");
  // The type is still checked as for any string argument, with the usual text.
  EXPECT_EQ(error_of(path_arg(call("soundswitch_read", {{"path", 5}}), "path")),
            "invalid args `path` for command `soundswitch_read`: invalid type: integer `5`, expected a string");
}
