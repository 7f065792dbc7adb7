/*
 * Turns two optional texts into numeric limits and writes them into a script template. Parsing and
 * printing use from_chars and to_chars, which ignore the locale, so the decimal separator is a
 * point both ways.
 */
#include "platform/drawing_limits.hpp"

#include "platform/drawing_limits_script.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace lumiko::platform {
namespace {

// The shortest text that reads back as the number: a JavaScript number literal too.
std::string number_text(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc{} ? std::string(buffer, end) : std::string("1");
}

// Replaces the first occurrence only, and leaves the text alone when the name is absent. A missing
// limit is written as 0, which positive_number never returns: a rate of 4 alone puts 4 and 0 in
// the script.
void fill_in(std::string& text, std::string_view name, const std::optional<double>& value) {
  const auto at = text.find(name);
  if (at != std::string::npos) text.replace(at, name.size(), value ? number_text(*value) : std::string("0"));
}

}  // namespace

std::optional<double> positive_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  // from_chars stops at the first character it can't use: "4x" reads as 4 with end short of last,
  // and is refused.
  if (error != std::errc{} || end != last) return std::nullopt;
  // from_chars also accepts "inf" and "nan", which must not pass as limits.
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
  if (!limits.frame_rate && !limits.pixel_ratio) return {};
  std::string script(kDrawingLimitsScript);
  fill_in(script, "__RATE__", limits.frame_rate);
  fill_in(script, "__RATIO__", limits.pixel_ratio);
  return script;
}

}  // namespace lumiko::platform
