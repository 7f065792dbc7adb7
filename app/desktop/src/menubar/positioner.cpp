/*
 * Works out the mini window's corner in three steps: pick an anchor and its monitor, centre the
 * window on the anchor, then push it into the work area. It keeps no state, so the same arguments
 * give the same place.
 */
#include "menubar/positioner.hpp"

#include <algorithm>

namespace lumiko {

using platform::Monitor;
using platform::Point;
using platform::Rect;

namespace {

const Monitor* monitor_at(const std::vector<Monitor>& monitors, Point p) {
  for (const Monitor& m : monitors)
    if (m.geometry.contains(p)) return &m;
  return nullptr;
}

// A rectangle the hosts really gave: not the (0, 0) some send for "unknown", and on a monitor.
const Monitor* usable(const std::vector<Monitor>& monitors, const Rect& r) {
  if (r.x == 0 && r.y == 0) return nullptr;
  return monitor_at(monitors, Point{r.x, r.y});
}

double clamp_into(double at, double size, double start, double length) {
  // The start wins when the window is larger than the area, so its top-left corner stays inside.
  return std::max(start, std::min(at, start + length - size));
}

}  // namespace

std::optional<Point> tray_window_position(std::optional<Rect> icon, double width, double height,
                                          const std::vector<Monitor>& monitors, std::optional<Point> pointer) {
  const Monitor* monitor = icon ? usable(monitors, *icon) : nullptr;
  Rect anchor = icon.value_or(Rect{});
  if (!monitor && pointer) {
    monitor = monitor_at(monitors, *pointer);
    anchor = Rect{pointer->x, pointer->y, 1, 1};
  }
  if (!monitor) {
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    if (primary == monitors.end()) {
      if (monitors.empty()) return std::nullopt;
      // No monitor is marked primary: the first one listed serves.
      primary = monitors.begin();
    }
    const Rect& area = primary->work_area;
    return Point{std::max(area.x, area.x + area.width - width), area.y};
  }
  const Rect& area = monitor->work_area;
  // A 1 x 1 click at (1900, 10), a 480 x 360 window and a work area of 1920 x 1050 from (0, 30)
  // give x = 1660.5 and y = 11, which are clamped to 1440 and 30.
  double x = anchor.x + anchor.width / 2 - width / 2;
  const bool upper = anchor.y + anchor.height / 2 < area.y + area.height / 2;
  double y = upper ? anchor.y + anchor.height : anchor.y - height;
  x = clamp_into(x, width, area.x, area.width);
  y = clamp_into(y, height, area.y, area.height);
  return Point{x, y};
}

}  // namespace lumiko
