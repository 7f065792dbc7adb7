/*
 * Puts requests to send a look, an aim or an autoloop through their checks and compares the text
 * of the first broken rule with the expected one. Builders return requests that pass; a table row
 * changes one of them, and a loop runs the check on the result. problem() turns a check's answer
 * into that text, empty for a pass, so passing and refused rows share one comparison. Some rows
 * break two rules at once and so fix the order of the checks: moving a check or rewording its text
 * fails here.
 */
#include "lumiko/soundswitch_send/request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace lumiko::soundswitch {
namespace {

// Comparisons with NaN are false, so a range check written as x < 0 || x > 1 would let it through,
// while !(x >= 0 && x <= 1) refuses it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Appends piece byte for byte; a times of 0 or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

// The text of the Invalid a check answers, or "" when it passes.
std::string problem(const std::expected<void, SendError>& result) {
  if (result) return "";
  // get_if gives null when the error is another alternative. The prefixed text then matches no
  // expected text, so a wrong kind of error fails the row and shows what came back.
  const auto* invalid = std::get_if<send_errors::Invalid>(&result.error().value);
  return invalid ? invalid->text : "not Invalid: " + send_error_text(result.error());
}

std::string look_problem(const LookToSend& look) { return problem(check_look_request(look)); }
std::string autoloop_problem(const AutoloopToSend& a) { return problem(check_autoloop_request(a)); }

// Returns a new look that passes, for a row to change freely. Its one light has the number 1 and
// no strobe; the row that adds a second light with 1 relies on that to clash.
LookToSend fine_look() {
  LookToSend look;
  look.slot = 5;
  look.name = "Warm wash";
  look.fadeIn = 1;
  look.fadeOut = 2;
  look.lights = {{1, 0.5, Rgb{255, 0, 0}, {}}};
  return look;
}

// Duplicates are judged by a head's second number, here 6: a look row clashes with it through {9,
// 6, ...}, although the first numbers differ, and another through a named position on 6.
AimToSend fine_aim() { return {"Center", {0, 0, 255}, {{8, 6, 0.25, 0.75, true}}}; }

TEST(NameRule, CountsUtf16UnitsAndRefusesWhatSoundSwitchDoesNotRead) {
  struct Case {
    std::string text;
    bool passes;
  };
  // The limit is 300 UTF-16 units, not bytes or characters: 150 emoji make 300 units and pass, 151
  // make 302, and 299 letters plus one emoji make 301. Among the control characters U+009F is
  // still refused, while U+00A0 passes. The row with the zero byte gives its length, 11, because a
  // string built from the bare literal would end at the zero and hold just "zero".
  const std::vector<Case> cases = {
      {"", false},
      {"a", true},
      {std::string(300, 'a'), true},
      {std::string(301, 'a'), false},
      {repeat("\xC3\xA9", 300), true},  // 300 characters of two UTF-8 bytes
      {repeat(emoji, 150), true},       // 300 units
      {repeat(emoji, 151), false},
      {std::string(299, 'a') + emoji, false},
      {"tab\there", false},
      {"unit\x1F", false},
      {std::string("zero\0inside", 11), false},
      {"del\x7F", false},
      {"next line \xC2\x85", false},
      {"\xC2\x9F", false},
      {"\xC2\xA0 no-break space", true},
      {"\xEF\xBF\xBD replacement", true},
      {"\xEF\xBF\xBE", false},  // U+FFFE
      {"\xEF\xBF\xBF", false},  // U+FFFF
      {"\xEE\x80\x80 private use", true},
      {"\xED\xA0\x80 surrogate in UTF-8", false},
      {"\xC3", false},  // cut short
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    // Names the row when an expectation fails; EXPECT doesn't stop the test, so the rows after it
    // still run.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(follows_name_rule(c.text), c.passes);
  }
}

TEST(LookCheck, EachRuleInOrder) {
  // Each case breaks one rule of a look that passes, and sometimes a later one
  // too: the first broken rule names the problem.
  struct Case {
    const char* what;
    std::function<void(LookToSend&)> change;
    std::string text;
  };
  // The double rows fix this order: slot, name, fade in, fade out; intensity before strobe, shape
  // before speed, attributes before the aim. Bounds are inclusive: slots 1 and 128 and a fade of
  // 30 pass, 129 and 30.0001 don't, and -0.0 passes since it equals 0. Duplicates go by key, not
  // by whole value: {4, 7, 1} and {4, 7, 2} clash on 4 and 7, {4, 7, 1} and {4, 8, 2} don't, and
  // two movements on 2 clash though their shapes differ.
  const std::vector<Case> cases = {
      {"passes", [](LookToSend&) {}, ""},
      {"slot 0", [](LookToSend& l) { l.slot = 0; }, "slot"},
      {"slot 129 and no name", [](LookToSend& l) { l.slot = 129; l.name = ""; }, "slot"},
      {"slot 1", [](LookToSend& l) { l.slot = 1; }, ""},
      {"slot 128", [](LookToSend& l) { l.slot = 128; }, ""},
      {"empty name", [](LookToSend& l) { l.name = ""; }, "name"},
      {"U+FFFF in the name", [](LookToSend& l) { l.name = "a\xEF\xBF\xBF"; }, "name"},
      {"301 units", [](LookToSend& l) { l.name = std::string(301, 'n'); l.fadeIn = -1; }, "name"},
      {"fade in 30", [](LookToSend& l) { l.fadeIn = 30; }, ""},
      {"fade in -0", [](LookToSend& l) { l.fadeIn = -0.0; }, ""},
      {"fade in 30.0001", [](LookToSend& l) { l.fadeIn = 30.0001; l.fadeOut = nan; }, "fade in"},
      {"fade in NaN", [](LookToSend& l) { l.fadeIn = nan; }, "fade in"},
      {"fade out -1", [](LookToSend& l) { l.fadeOut = -1; }, "fade out"},
      {"fade out infinite", [](LookToSend& l) { l.fadeOut = INFINITY; }, "fade out"},
      {"nothing set", [](LookToSend& l) { l.lights.clear(); }, "no lights"},
      {"only an aim", [](LookToSend& l) { l.lights.clear(); l.aim = fine_aim(); }, ""},
      {"only attributes", [](LookToSend& l) { l.lights.clear(); l.attributes = {{4, 7, 9}}; }, ""},
      {"only a movement", [](LookToSend& l) { l.lights.clear(); l.movements = {{2, 3, 0.5, 0.5}}; }, ""},
      {"only a named position", [](LookToSend& l) { l.lights.clear(); l.positions = {{3, {}}}; }, ""},
      {"a light with nothing", [](LookToSend& l) { l.lights.push_back({2, {}, {}, {}}); }, "a light with nothing set"},
      {"only a colour", [](LookToSend& l) { l.lights = {{2, {}, Rgb{1, 2, 3}, {}}}; }, ""},
      {"a light twice", [](LookToSend& l) { l.lights.push_back({1, {}, {}, 0.5}); }, "a light twice"},
      {"intensity 1", [](LookToSend& l) { l.lights[0].intensity = 1.0; }, ""},
      {"intensity 1.0000001", [](LookToSend& l) { l.lights[0].intensity = 1.0000001; }, "intensity"},
      {"intensity NaN and strobe -1",
       [](LookToSend& l) { l.lights[0].intensity = nan; l.lights[0].strobe = -1; },
       "intensity"},
      {"strobe 2", [](LookToSend& l) { l.lights[0].strobe = 2; }, "strobe"},
      {"a movement twice",
       [](LookToSend& l) { l.movements = {{2, 3, 0.5, 0.5}, {2, 4, 0.5, 0.5}}; },
       "a movement twice"},
      {"a light and a movement on one cell", [](LookToSend& l) { l.movements = {{1, 3, 0.5, 0.5}}; }, ""},
      {"shape 10", [](LookToSend& l) { l.movements = {{2, 10, 2, 0.5}}; }, "movement shape"},
      {"shape 9", [](LookToSend& l) { l.movements = {{2, 9, 0.5, 0.5}}; }, ""},
      {"speed NaN", [](LookToSend& l) { l.movements = {{2, 9, nan, 0.5}}; }, "movement speed or size"},
      {"size -0.1", [](LookToSend& l) { l.movements = {{2, 9, 0.5, -0.1}}; }, "movement speed or size"},
      {"fingerprint empty", [](LookToSend& l) { l.fingerprint = ""; }, "fingerprint"},
      {"fingerprint of 64 hex digits", [](LookToSend& l) { l.fingerprint = std::string(32, 'a') + std::string(32, 'F'); }, ""},
      {"fingerprint of 65", [](LookToSend& l) { l.fingerprint = std::string(65, '0'); }, "fingerprint"},
      {"fingerprint with g", [](LookToSend& l) { l.fingerprint = "abcg"; }, "fingerprint"},
      {"two attributes of one node", [](LookToSend& l) { l.attributes = {{4, 7, 1}, {4, 8, 2}}; }, ""},
      {"an attribute twice",
       [](LookToSend& l) { l.attributes = {{4, 7, 1}, {4, 7, 2}}; l.aim = AimToSend{}; },
       "an attribute twice"},
      {"an aim without heads", [](LookToSend& l) { l.aim = AimToSend{"A", {}, {}}; }, "aim"},
      {"an aim without a name", [](LookToSend& l) { l.aim = fine_aim(); l.aim->name = ""; }, "aim"},
      {"an aim with U+FFFE in its name", [](LookToSend& l) { l.aim = fine_aim(); l.aim->name = "\xEF\xBF\xBE"; }, "aim"},
      {"an aim's head twice",
       [](LookToSend& l) { l.aim = fine_aim(); l.aim->heads.push_back({9, 6, 0.1, 0.1, false}); },
       "a head twice"},
      {"pan 1.5", [](LookToSend& l) { l.aim = fine_aim(); l.aim->heads[0].pan = 1.5; }, "pan or tilt"},
      {"tilt NaN", [](LookToSend& l) { l.aim = fine_aim(); l.aim->heads[0].tilt = nan; }, "pan or tilt"},
      {"aimed and named cell",
       [](LookToSend& l) { l.aim = fine_aim(); l.positions = {{6, {}}}; },
       "a head twice"},
      {"one cell named twice", [](LookToSend& l) { l.positions = {{3, {}}, {3, {}}}; }, "a head twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built inside the loop so that one row's change can't reach the next.
    LookToSend look = fine_look();
    c.change(look);
    EXPECT_EQ(look_problem(look), c.text);
  }
}

TEST(AimCheck, OnItsOwn) {
  EXPECT_EQ(problem(check_aim(fine_aim())), "");
  AimToSend no_heads{"Center", {}, {}};
  EXPECT_EQ(problem(check_aim(no_heads)), "aim");
  // The first head holds 0 and 1, the ends of the range, and the second -0.01, so the refusal
  // depends on the check going on past the first head.
  AimToSend pan{"Center", {}, {{1, 1, 0, 1, false}, {2, 2, -0.01, 0, false}}};
  EXPECT_EQ(problem(check_aim(pan)), "pan or tilt");
}

// The rows rely on the numbers of this passing autoloop: its 8 bars end at 19200, so a bar is 2400
// long, the last Main point lies exactly on the end, and the position block fills the first bar.
AutoloopToSend fine_autoloop() {
  AutoloopToSend a;
  a.slot = 40;
  a.name = "Build";
  a.bars = 8;
  a.main.intensity = {{0, 0.5}, {19200, 1}};
  // An aim in this list has to be taken by a cue. The cue at 0 below takes index 0; the row that
  // gives that cue a Guid instead is refused.
  a.aims = {fine_aim()};
  AutoloopTrack track;
  track.node = 8;
  track.positions = {{0, 2400, {{0, 0u, {}}, {1200, {}, Guid{}}}}};
  a.tracks = {track};
  return a;
}

TEST(AutoloopCheck, EachRuleInOrder) {
  struct Case {
    const char* what;
    std::function<void(AutoloopToSend&)> change;
    std::string text;
  };
  // The return type is spelled out because the lambda would otherwise return a copy, and the rows
  // would change that copy instead of the autoloop under test.
  const auto track = [](AutoloopToSend& a) -> AutoloopTrack& { return a.tracks[0]; };
  // A block's end isn't part of it: 0 to 2400 and 2400 to 4800 touch and pass, a start at 2399
  // overlaps, and 100 to 100 is empty and refused. Times may reach 19200, the end of the 8 bars,
  // but not 19201. A track's intensity points may share a time, as the two at 300 do, while two
  // position cues at one time are refused. The double rows put slot before name, bars before
  // fingerprint and shape before speed.
  const std::vector<Case> cases = {
      {"passes", [](AutoloopToSend&) {}, ""},
      {"slot 129", [](AutoloopToSend& a) { a.slot = 129; a.name = ""; }, "slot"},
      {"name of 301 units", [](AutoloopToSend& a) { a.name = std::string(301, 'x'); }, "name"},
      {"U+FFFE in the name", [](AutoloopToSend& a) { a.name = "\xEF\xBF\xBE"; }, "name"},
      {"12 bars", [](AutoloopToSend& a) { a.bars = 12; }, "bars"},
      {"0 bars", [](AutoloopToSend& a) { a.bars = 0; a.fingerprint = "?"; }, "bars"},
      {"128 bars", [](AutoloopToSend& a) { a.bars = 128; }, ""},
      {"fingerprint", [](AutoloopToSend& a) { a.fingerprint = "x"; }, "fingerprint"},
      {"no cues",
       [](AutoloopToSend& a) {
         // The aims go too, so that an untaken aim can't be the answer. The track that remains has
         // no blocks, which shows that a bare track doesn't count as a cue.
         a.main = {};
         a.aims.clear();
         a.tracks = {AutoloopTrack{3, {}, {}, {}, {}, {}}};
       },
       "no cues"},
      {"a track twice", [](AutoloopToSend& a) { a.tracks.push_back(AutoloopTrack{8, {}, {}, {}, {}, {}}); }, "a track twice"},
      {"a bad aim", [](AutoloopToSend& a) { a.aims[0].heads.clear(); }, "aim"},
      {"a cue's aim out of range",
       [&](AutoloopToSend& a) { track(a).positions[0].cues[0].aim = 1; },
       "a cue's aim"},
      {"an aim no cue takes",
       [&](AutoloopToSend& a) { track(a).positions[0].cues[0] = {0, {}, Guid{}}; },
       "an aim no cue takes"},
      {"Main point at the end", [](AutoloopToSend& a) { a.main.intensity.back().time = 19200; }, ""},
      {"Main point past the end", [](AutoloopToSend& a) { a.main.intensity.back().time = 19201; }, "the Main track's intensity points"},
      {"Main points going back",
       [](AutoloopToSend& a) { a.main.intensity = {{100, 0.5}, {99, 0.5}}; },
       "the Main track's intensity points"},
      {"Main level NaN", [](AutoloopToSend& a) { a.main.intensity[0].level = nan; }, "the Main track's intensity"},
      {"colour blocks overlap",
       [](AutoloopToSend& a) { a.main.colors = {{0, 2400, {}, {}}, {2399, 4800, {}, {}}}; },
       "colour blocks"},
      {"strobe blocks touch", [](AutoloopToSend& a) { a.main.strobes = {{0, 2400, 0, 100}, {2400, 4800, 50, 50}}; }, ""},
      {"strobe blocks overlap",
       [](AutoloopToSend& a) { a.main.strobes = {{0, 2400, 0, 100}, {2399, 4800, 50, 50}}; },
       "strobe blocks"},
      {"strobe block empty", [](AutoloopToSend& a) { a.main.strobes = {{100, 100, 0, 0}}; }, "strobe blocks"},
      {"strobe 101 percent", [](AutoloopToSend& a) { a.main.strobes = {{0, 10, 0, 101}}; }, "strobe"},
      {"movement blocks out of order",
       [](AutoloopToSend& a) { a.main.movements = {{10, 20, 0, 0, 0, {0, 0}, false}, {0, 5, 0, 0, 0, {0, 0}, false}}; },
       "movement blocks"},
      {"movement shape 10",
       [](AutoloopToSend& a) { a.main.movements = {{0, 20, 10, 2, 0, {0, 0}, false}}; },
       "movement shape"},
      {"movement speed 2",
       [](AutoloopToSend& a) { a.main.movements = {{0, 20, 1, 0, 0, {0, 2}, true}}; },
       "movement speed or size"},
      {"intensity blocks past the end",
       [&](AutoloopToSend& a) { track(a).intensity = {{0, 19201, {}}}; },
       "intensity blocks"},
      {"intensity points with equal times",
       [&](AutoloopToSend& a) { track(a).intensity = {{0, 600, {{0, 0}, {300, 1}, {300, 0}, {600, 1}}}}; },
       ""},
      {"intensity point outside its block",
       [&](AutoloopToSend& a) { track(a).intensity = {{100, 600, {{99, 0}}}}; },
       "intensity points"},
      {"intensity level 2", [&](AutoloopToSend& a) { track(a).intensity = {{0, 600, {{0, 2}}}}; }, "intensity"},
      {"track colour blocks", [&](AutoloopToSend& a) { track(a).colors = {{5, 5, {}, {}}}; }, "colour blocks"},
      {"track strobe", [&](AutoloopToSend& a) { track(a).strobes = {{0, 5, -1, 0}}; }, "strobe"},
      {"position blocks overlap",
       [&](AutoloopToSend& a) { track(a).positions.push_back({2000, 3000, {{2000, 0u, {}}}}); },
       "position blocks"},
      {"position cues at one time",
       [&](AutoloopToSend& a) { track(a).positions[0].cues = {{0, 0u, {}}, {0, {}, Guid{}}}; },
       "position cues"},
      {"a position block without cues",
       [&](AutoloopToSend& a) { track(a).positions.push_back({2400, 4800, {}}); },
       "position cues"},
      {"track movement size", [&](AutoloopToSend& a) { track(a).movements = {{0, 5, 1, 0, 1.5, {0, 0}, false}}; }, "movement speed or size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AutoloopToSend a = fine_autoloop();
    c.change(a);
    EXPECT_EQ(autoloop_problem(a), c.text);
  }
}

TEST(RequestCheck, InvalidReadsAsTheLookThatCantBeSent) {
  LookToSend look = fine_look();
  look.slot = 0;
  const auto result = check_look_request(look);
  // Stops the test if the check passes, because calling error() on an expected that holds a value
  // is undefined behaviour.
  ASSERT_FALSE(result);
  EXPECT_EQ(send_error_text(result.error()), "the look can't be sent: slot");
  EXPECT_EQ(send_error_kind_word(result.error()), "invalid");
}

}  // namespace
}  // namespace lumiko::soundswitch
