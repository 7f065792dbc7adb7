#pragma once

// What the send commands ask to write into a SoundSwitch project: looks for
// Static Look slots and autoloops for autoloop slots, as plain records (the
// commands read them from JSON), and the checks every request passes before
// any project file is looked at.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

// Red, green, blue.
using Rgb = std::array<std::uint8_t, 3>;

// One light of a look, addressed by its cell number in the venue.
struct LookLight {
  std::uint32_t cell = 0;
  std::optional<double> intensity;  // fraction 0..1
  std::optional<Rgb> color;
  std::optional<double> strobe;  // fraction 0..1
  friend bool operator==(const LookLight&, const LookLight&) = default;
};

// A cell that takes an existing SoundSwitch Position.
struct NamedPosition {
  std::uint32_t cell = 0;
  Guid position{};
  friend bool operator==(const NamedPosition&, const NamedPosition&) = default;
};

struct MovementToSend {
  std::uint32_t cell = 0;
  std::uint32_t shape = 0;  // 0..9
  double speed = 0;         // 0..1
  double size = 0;          // 0..1
  friend bool operator==(const MovementToSend&, const MovementToSend&) = default;
};

struct AttributeToSend {
  std::uint32_t node = 0;       // a node of the venue's light tree
  std::uint32_t attribute = 0;  // SoundSwitch's attribute number
  std::uint8_t value = 0;
  friend bool operator==(const AttributeToSend&, const AttributeToSend&) = default;
};

struct AimedHead {
  std::uint32_t node = 0;
  std::uint32_t cell = 0;
  double pan = 0;   // fraction of the head's range, inversion applied
  double tilt = 0;  // likewise
  bool fine = false;  // 16-bit pan and tilt
  friend bool operator==(const AimedHead&, const AimedHead&) = default;
};

// Where moving heads point; it becomes a SoundSwitch Position.
struct AimToSend {
  std::string name;
  Rgb color{};
  std::vector<AimedHead> heads;
  friend bool operator==(const AimToSend&, const AimToSend&) = default;
};

// One look of a look send.
struct LookToSend {
  Guid venue{};
  std::uint32_t slot = 0;
  std::string name;
  double fadeIn = 0;   // seconds
  double fadeOut = 0;  // seconds
  std::vector<LookLight> lights;
  std::vector<NamedPosition> positions;
  std::vector<MovementToSend> movements;
  std::vector<AttributeToSend> attributes;
  std::optional<AimToSend> aim;
  std::optional<std::string> fingerprint;  // kept in the send log unchanged
  friend bool operator==(const LookToSend&, const LookToSend&) = default;
};

// Autoloop times are ticks of 1/600 beat; a bar is 2400 ticks.
inline constexpr std::uint32_t ticks_per_bar = 2400;

struct ColorSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Rgb from{};
  Rgb to{};
  friend bool operator==(const ColorSpan&, const ColorSpan&) = default;
};

struct StrobeSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  double from = 0;  // percent 0..100
  double to = 0;
  friend bool operator==(const StrobeSpan&, const StrobeSpan&) = default;
};

struct IntensityPoint {
  std::uint32_t time = 0;
  double level = 0;  // 0..1
  friend bool operator==(const IntensityPoint&, const IntensityPoint&) = default;
};

struct IntensityBlock {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::vector<IntensityPoint> points;
  friend bool operator==(const IntensityBlock&, const IntensityBlock&) = default;
};

// A Position cue: exactly one of `aim` (an index into the autoloop's aims)
// and `position` (an existing Position) is set; the request reader sees to it.
struct CueJson {
  std::uint32_t time = 0;
  std::optional<std::uint32_t> aim;
  std::optional<Guid> position;
  friend bool operator==(const CueJson&, const CueJson&) = default;
};

struct PositionSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::vector<CueJson> cues;
  friend bool operator==(const PositionSpan&, const PositionSpan&) = default;
};

struct MovementSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t shape = 0;
  double sizeFrom = 0;
  double sizeTo = 0;
  std::array<double, 2> speed{};
  bool reverse = false;
  friend bool operator==(const MovementSpan&, const MovementSpan&) = default;
};

// The autoloop file's Main track.
struct MainCues {
  std::vector<ColorSpan> colors;
  std::vector<StrobeSpan> strobes;
  std::vector<IntensityPoint> intensity;
  std::vector<MovementSpan> movements;
  friend bool operator==(const MainCues&, const MainCues&) = default;
};

// The cues of one node of the venue's light tree.
struct AutoloopTrack {
  std::uint32_t node = 0;
  std::vector<ColorSpan> colors;
  std::vector<StrobeSpan> strobes;
  std::vector<IntensityBlock> intensity;
  std::vector<PositionSpan> positions;
  std::vector<MovementSpan> movements;
  friend bool operator==(const AutoloopTrack&, const AutoloopTrack&) = default;
};

// One autoloop of an autoloop send.
struct AutoloopToSend {
  Guid venue{};
  std::uint32_t slot = 0;  // 1..128
  std::string name;
  std::uint32_t bars = 0;  // 8, 16, 32, 64 or 128
  MainCues main;
  std::vector<AutoloopTrack> tracks;
  std::vector<AimToSend> aims;
  std::optional<std::string> fingerprint;
  friend bool operator==(const AutoloopToSend&, const AutoloopToSend&) = default;
};

// Whether a text fits a SoundSwitch string and holds only what SoundSwitch
// reads back: 1 to 300 UTF-16 units of well-formed UTF-8, no C0 or C1
// control, no DEL, no U+FFFE or U+FFFF.
[[nodiscard]] bool follows_name_rule(std::string_view text);

// Each stops at the first problem and answers Invalid with its fixed text.
[[nodiscard]] std::expected<void, SendError> check_aim(const AimToSend& aim);
[[nodiscard]] std::expected<void, SendError> check_look_request(const LookToSend& look);
[[nodiscard]] std::expected<void, SendError> check_autoloop_request(const AutoloopToSend& autoloop);

}  // namespace lumiko::soundswitch
