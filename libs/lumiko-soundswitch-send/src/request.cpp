/*
 * Checks the values of a look, an aim or an autoloop before it is sent and refuses the request at
 * the first rule it breaks, with a short text naming that rule. The look and autoloop checks both
 * hand their aims to the aim check and share the helpers for ranges, repeats and block order.
 * Nothing is changed or remembered between calls, so the order of the checks only decides which
 * error a request with several faults gets.
 */
#include "lumiko/soundswitch_send/request.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "send_failures.hpp"

namespace lumiko::soundswitch {
namespace {

constexpr std::size_t max_name_units = 300;
constexpr std::uint32_t max_slot = 128;
constexpr double max_fade_seconds = 30;
constexpr std::uint32_t max_shape = 9;
constexpr std::size_t max_fingerprint_length = 64;

using detail::invalid;

// Not a number fails: every comparison with NaN is false.
bool within(double value, double low, double high) { return value >= low && value <= high; }
bool is_fraction(double value) { return within(value, 0, 1); }

// No fingerprint passes, but one that is present needs 1 to 64 hex digits in either case, so an
// empty string is refused and not taken as absent.
bool follows_fingerprint_rule(const std::optional<std::string>& fingerprint) {
  if (!fingerprint) return true;
  if (fingerprint->empty() || fingerprint->size() > max_fingerprint_length) return false;
  return std::all_of(fingerprint->begin(), fingerprint->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Blocks in request order: each starts at or after the end of the one before
// (the first at or after 0), ends after it starts, and ends by `length`.
template <typename Block>
bool follows_span_rule(const std::vector<Block>& blocks, std::uint64_t length) {
  // With a length of 400, blocks 0-100 and 100-400 pass because touching is allowed; a second
  // block of 90-400 overlaps and fails, and so does an empty block 100-100. No blocks at all pass.
  std::uint64_t previous_end = 0;
  for (const auto& block : blocks) {
    if (block.start < previous_end || block.end <= block.start || block.end > length) return false;
    previous_end = block.end;
  }
  return true;
}

// Both ends of a strobe block run from 0 to 100, while the strobe of a look's light is a fraction
// from 0 to 1.
std::expected<void, SendError> check_strobes(const std::vector<StrobeSpan>& strobes, std::uint64_t length) {
  if (!follows_span_rule(strobes, length)) return invalid("strobe blocks");
  for (const auto& s : strobes) {
    if (!within(s.from, 0, 100) || !within(s.to, 0, 100)) return invalid("strobe");
  }
  return {};
}

std::expected<void, SendError> check_movements(const std::vector<MovementSpan>& movements, std::uint64_t length) {
  if (!follows_span_rule(movements, length)) return invalid("movement blocks");
  // Shapes get a loop of their own, so a bad shape in the last block is reported before a bad
  // speed in the first.
  for (const auto& m : movements) {
    if (m.shape > max_shape) return invalid("movement shape");
  }
  for (const auto& m : movements) {
    if (!is_fraction(m.sizeFrom) || !is_fraction(m.sizeTo) || !is_fraction(m.speed[0]) || !is_fraction(m.speed[1]))
      return invalid("movement speed or size");
  }
  return {};
}

// Whether two items share a key; sorting keeps long lists cheap.
template <typename T, typename Key>
bool has_repeat(const std::vector<T>& items, Key key) {
  // The decltype only asks for the key's type and never calls front(), so an empty list is fine
  // here.
  std::vector<decltype(key(items.front()))> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back(key(item));
  // Sorting puts equal keys side by side, where adjacent_find sees them: 7, 3, 7 becomes 3, 7, 7.
  // A key type therefore needs both < and ==.
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

}  // namespace

bool follows_name_rule(std::string_view text) {
  // U8_NEXT works on unsigned bytes and a signed index, hence the two casts.
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::size_t units = 0;
  for (std::int64_t i = 0; i < length;) {
    UChar32 cp = 0;
    // This moves i past the whole character, which is why the loop header has no step of its own.
    U8_NEXT(s, i, length, cp);
    if (cp < 0x20) return false;  // ill-formed UTF-8 gives a negative value
    if ((cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF) return false;
    // Length is counted in UTF-16 units, not bytes or characters: a character above U+FFFF takes
    // two, so 150 of them reach the limit of 300 and one more fails.
    units += cp > 0xFFFF ? 2 : 1;
    if (units > max_name_units) return false;
  }
  // An empty text never enters the loop and is refused here.
  return units >= 1;
}

std::expected<void, SendError> check_aim(const AimToSend& aim) {
  if (!follows_name_rule(aim.name)) return invalid("aim");
  if (aim.heads.empty()) return invalid("aim");
  if (has_repeat(aim.heads, [](const AimedHead& h) { return h.cell; })) return invalid("a head twice");
  for (const auto& head : aim.heads) {
    if (!is_fraction(head.pan) || !is_fraction(head.tilt)) return invalid("pan or tilt");
  }
  return {};
}

std::expected<void, SendError> check_look_request(const LookToSend& look) {
  if (look.slot < 1 || look.slot > max_slot) return invalid("slot");
  if (!follows_name_rule(look.name)) return invalid("name");
  if (!within(look.fadeIn, 0, max_fade_seconds)) return invalid("fade in");
  if (!within(look.fadeOut, 0, max_fade_seconds)) return invalid("fade out");
  // An aim alone is enough to make a look, and so is one position, movement or attribute.
  if (look.lights.empty() && !look.aim && look.positions.empty() && look.movements.empty() && look.attributes.empty())
    return invalid("no lights");
  for (const auto& light : look.lights) {
    // An intensity of 0 counts as set, since only the presence of the value is tested.
    if (!light.intensity && !light.color && !light.strobe) return invalid("a light with nothing set");
  }
  if (has_repeat(look.lights, [](const LookLight& l) { return l.cell; })) return invalid("a light twice");
  for (const auto& light : look.lights) {
    if (light.intensity && !is_fraction(*light.intensity)) return invalid("intensity");
  }
  for (const auto& light : look.lights) {
    if (light.strobe && !is_fraction(*light.strobe)) return invalid("strobe");
  }
  if (has_repeat(look.movements, [](const MovementToSend& m) { return m.cell; })) return invalid("a movement twice");
  for (const auto& movement : look.movements) {
    if (movement.shape > max_shape) return invalid("movement shape");
  }
  for (const auto& movement : look.movements) {
    if (!is_fraction(movement.speed) || !is_fraction(movement.size)) return invalid("movement speed or size");
  }
  if (!follows_fingerprint_rule(look.fingerprint)) return invalid("fingerprint");
  // The key is the pair, so one attribute may appear on several nodes, but only once on each.
  if (has_repeat(look.attributes, [](const AttributeToSend& a) { return std::pair(a.node, a.attribute); }))
    return invalid("an attribute twice");
  if (look.aim) {
    if (auto checked = check_aim(*look.aim); !checked) return checked;
  }
  // Aimed heads and positions go into one list because a cell may get its direction from only one
  // of them. With aimed heads 4 and 5, a position for cell 5 is refused, as are two positions for
  // the same cell.
  std::vector<std::uint32_t> cells;
  if (look.aim) {
    for (const auto& head : look.aim->heads) cells.push_back(head.cell);
  }
  for (const auto& named : look.positions) cells.push_back(named.cell);
  if (has_repeat(cells, [](std::uint32_t cell) { return cell; })) return invalid("a head twice");
  return {};
}

std::expected<void, SendError> check_autoloop_request(const AutoloopToSend& autoloop) {
  if (autoloop.slot < 1 || autoloop.slot > max_slot) return invalid("slot");
  if (!follows_name_rule(autoloop.name)) return invalid("name");
  if (autoloop.bars != 8 && autoloop.bars != 16 && autoloop.bars != 32 && autoloop.bars != 64 && autoloop.bars != 128)
    return invalid("bars");
  if (!follows_fingerprint_rule(autoloop.fingerprint)) return invalid("fingerprint");

  const MainCues& main = autoloop.main;
  // Tracks or blocks lists that are present but empty don't count: at least one cue list, on the
  // Main track or another, must hold something.
  const bool main_has_cues =
      !main.intensity.empty() || !main.colors.empty() || !main.strobes.empty() || !main.movements.empty();
  const bool tracks_have_cues = std::any_of(autoloop.tracks.begin(), autoloop.tracks.end(), [](const AutoloopTrack& t) {
    return !t.intensity.empty() || !t.colors.empty() || !t.strobes.empty() || !t.positions.empty() ||
           !t.movements.empty();
  });
  if (!main_has_cues && !tracks_have_cues) return invalid("no cues");
  if (has_repeat(autoloop.tracks, [](const AutoloopTrack& t) { return t.node; })) return invalid("a track twice");
  for (const auto& aim : autoloop.aims) {
    if (auto checked = check_aim(aim); !checked) return checked;
  }
  // One flag for each aim, raised when a cue refers to it. An aim left at false is refused below,
  // so the list holds no aim without a use; with no aims the search finds nothing and passes.
  std::vector<bool> taken(autoloop.aims.size(), false);
  for (const auto& track : autoloop.tracks) {
    for (const auto& span : track.positions) {
      for (const auto& cue : span.cues) {
        if (!cue.aim) continue;
        // The index must be checked before it is used on the next line, as vector's [] does no
        // range check.
        if (*cue.aim >= autoloop.aims.size()) return invalid("a cue's aim");
        taken[*cue.aim] = true;
      }
    }
  }
  if (std::find(taken.begin(), taken.end(), false) != taken.end()) return invalid("an aim no cue takes");

  // Widened before multiplying, so that the product is worked out in 64 bits. The bars were
  // checked above, so only the five allowed values get here.
  const std::uint64_t length = static_cast<std::uint64_t>(autoloop.bars) * ticks_per_bar;
  std::uint32_t previous = 0;
  for (const auto& point : main.intensity) {
    // Points may share a time, and one may stand exactly at the end of the loop; only a step back
    // or a time past the end fails.
    if (point.time < previous || point.time > length) return invalid("the Main track's intensity points");
    previous = point.time;
  }
  for (const auto& point : main.intensity) {
    if (!is_fraction(point.level)) return invalid("the Main track's intensity");
  }
  if (!follows_span_rule(main.colors, length)) return invalid("colour blocks");
  if (auto checked = check_strobes(main.strobes, length); !checked) return checked;
  if (auto checked = check_movements(main.movements, length); !checked) return checked;

  for (const auto& track : autoloop.tracks) {
    if (!follows_span_rule(track.intensity, length)) return invalid("intensity blocks");
    for (const auto& block : track.intensity) {
      // Starting from the block's start makes the one comparison below check the lower bound as
      // well. In a block 100-200, points at 100, 100 and 200 pass, while 90, or 150 followed by
      // 140, fails.
      std::uint32_t last = block.start;
      for (const auto& point : block.points) {
        if (point.time < last || point.time > block.end) return invalid("intensity points");
        last = point.time;
      }
      for (const auto& point : block.points) {
        if (!is_fraction(point.level)) return invalid("intensity");
      }
    }
    if (!follows_span_rule(track.colors, length)) return invalid("colour blocks");
    if (auto checked = check_strobes(track.strobes, length); !checked) return checked;
    if (!follows_span_rule(track.positions, length)) return invalid("position blocks");
    for (const auto& span : track.positions) {
      if (span.cues.empty()) return invalid("position cues");
      // Cue times must strictly rise, unlike intensity points. The optional leaves the first cue
      // without a predecessor, so a cue right at the block's start passes: in a block 0-96, cues
      // at 0, 48 and 96 are accepted and 0, 0 is not.
      std::optional<std::uint32_t> last;
      for (const auto& cue : span.cues) {
        if ((last && cue.time <= *last) || cue.time < span.start || cue.time > span.end)
          return invalid("position cues");
        last = cue.time;
      }
    }
    if (auto checked = check_movements(track.movements, length); !checked) return checked;
  }
  return {};
}

}  // namespace lumiko::soundswitch
