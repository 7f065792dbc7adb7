#pragma once
// The status icon as the neutral code sees it: what the icon and its menu are
// made of, the events it reports, and the screen facts that place a window
// beside it. The desktop's own icon lives in sni_tray.cpp; tests use a fake.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/icon.hpp"

namespace lumiko::platform {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  bool operator==(const Rect&) const = default;
};

// One monitor: its whole area and the part that panels leave free, in the
// coordinates windows are moved in.
struct Monitor {
  Rect geometry;
  Rect work_area;
  bool primary = false;
};

// An entry of the icon's menu; an empty id makes a separator.
struct TrayMenuEntry {
  std::string id;
  std::string label;
};

struct TraySpec {
  std::string id;
  std::string title;
  std::string tooltip;
  std::vector<RgbaImage> icons;  // the same picture at several sizes
  std::vector<TrayMenuEntry> menu;
};

// What the icon reports, on the event-loop thread.
struct TrayEvents {
  std::function<void(Point)> activate;                // a left click, at its release, where it happened
  std::function<void(const std::string& id)> menu;    // a menu entry was chosen
  std::function<void(bool shown)> shown;              // a tray host shows the icon now, or stopped
};

// The icon stays up while this lives.
class Tray {
 public:
  virtual ~Tray() = default;
  // New labels for the menu's entries of these ids (the others keep theirs).
  virtual void relabel(const std::vector<TrayMenuEntry>& entries) { (void)entries; }
};

// The picture as the status icon protocol carries it: 4 bytes a pixel,
// alpha, red, green, blue (network byte order of a 32-bit ARGB), top row first.
std::vector<std::uint8_t> argb32_pixels(const RgbaImage& image);

}  // namespace lumiko::platform
