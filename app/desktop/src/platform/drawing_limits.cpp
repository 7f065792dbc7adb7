#include "platform/drawing_limits.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace lumiko::platform {
namespace {

// Animation frames come at most RATE times a second: the page's callbacks wait together for one frame of the web
// view, one interval after the last one at the earliest (as e2e/lib.mjs does for the tests' Chromium pages).
constexpr const char* kFrameCap = R"JS((() => {
  const interval = 1000 / @RATE@;
  const request = window.requestAnimationFrame.bind(window);
  const callbacks = new Map();
  let nextId = 1;
  let pending = false;
  let last = -Infinity;
  const flush = (now) => {
    pending = false;
    last = now;
    const due = [...callbacks.values()];
    callbacks.clear();
    for (const callback of due) {
      try {
        callback(now);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  };
  const schedule = () => {
    if (pending) return;
    pending = true;
    const wait = last + interval - performance.now();
    if (wait > 4) setTimeout(() => request(flush), wait - 4);
    else request(flush);
  };
  window.requestAnimationFrame = (callback) => {
    const id = nextId++;
    callbacks.set(id, callback);
    schedule();
    return id;
  };
  window.cancelAnimationFrame = (id) => {
    callbacks.delete(id);
  };
})();
)JS";

constexpr const char* kPixelRatio = R"JS(Object.defineProperty(window, "devicePixelRatio", { get: () => @RATIO@, configurable: true });
)JS";

// The shortest text that reads back as the number: a JavaScript number literal too.
std::string number_text(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc{} ? std::string(buffer, end) : std::string("1");
}

std::string with(std::string_view script, std::string_view name, double value) {
  std::string text(script);
  const auto at = text.find(name);
  if (at != std::string::npos) text.replace(at, name.size(), number_text(value));
  return text;
}

}  // namespace

std::optional<double> positive_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (error != std::errc{} || end != last) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

DrawingLimits drawing_limits(const char* frame_rate, const char* pixel_ratio) {
  DrawingLimits limits;
  if (frame_rate) limits.frame_rate = positive_number(frame_rate);
  if (pixel_ratio) limits.pixel_ratio = positive_number(pixel_ratio);
  return limits;
}

DrawingLimits drawing_limits_from_environment() {
  return drawing_limits(std::getenv("LUMIKO_E2E_FRAME_RATE"), std::getenv("LUMIKO_E2E_PIXEL_RATIO"));
}

std::string drawing_limits_script(const DrawingLimits& limits) {
  std::string script;
  if (limits.frame_rate) script += with(kFrameCap, "@RATE@", *limits.frame_rate);
  if (limits.pixel_ratio) script += with(kPixelRatio, "@RATIO@", *limits.pixel_ratio);
  return script;
}

}  // namespace lumiko::platform
