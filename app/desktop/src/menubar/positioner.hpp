#pragma once
// Where the mini stage goes when it opens beside the tray icon: centred on the
// icon, below it when the icon sits in the upper half of its monitor's work
// area, else above it, and kept inside that work area.
#include <optional>
#include <vector>

#include "platform/tray.hpp"

namespace lumiko {

// The top-left corner for a window of `width` x `height` beside `icon`. Some
// tray hosts send no position (0, 0) or one off every monitor: then the
// pointer stands in for the icon, and without one the window goes to the top
// right of the primary monitor's work area. Nothing when there is no monitor.
std::optional<platform::Point> tray_window_position(std::optional<platform::Rect> icon, double width, double height,
                                                    const std::vector<platform::Monitor>& monitors,
                                                    std::optional<platform::Point> pointer);

}  // namespace lumiko
