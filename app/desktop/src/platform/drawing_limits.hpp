#pragma once
// How much the web views draw while end-to-end tests run the program. The stage draws a frame whenever the web
// view offers one; in software rendering on a test machine that keeps every free core busy, and the tests look at
// what is drawn, not how often or how finely. With the loopback test host running (and only then),
// LUMIKO_E2E_FRAME_RATE caps the pages' animation frames a second and LUMIKO_E2E_PIXEL_RATIO sets the
// devicePixelRatio they see; a script in every page puts these in place before the page's own scripts.
#include <optional>
#include <string>
#include <string_view>

namespace lumiko::platform {

struct DrawingLimits {
  std::optional<double> frame_rate;   // most animation frames a second
  std::optional<double> pixel_ratio;  // the pages' window.devicePixelRatio
};

// A finite number above zero, written out whole ("4", "0.5", "2e1"); none for anything else.
std::optional<double> positive_number(std::string_view text);

// The limits the environment's two texts name (either may be absent or junk: that limit is then left out).
DrawingLimits drawing_limits(const char* frame_rate, const char* pixel_ratio);

// The limits of this process's environment; for the loopback test host only.
DrawingLimits drawing_limits_from_environment();

// The script that puts the limits in place in a page before its own scripts run; empty without any limit.
std::string drawing_limits_script(const DrawingLimits& limits);

}  // namespace lumiko::platform
