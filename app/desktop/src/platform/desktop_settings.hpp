#pragma once
// The desktop's own appearance settings: whether the user asked for fewer
// transparency effects (high contrast) and for less motion. Read from
// GSettings when its schemas are installed; a test puts a fake in its place.
#include <memory>
#include <optional>
#include <string_view>

namespace lumiko::platform {

class DesktopSettings {
 public:
  virtual ~DesktopSettings() = default;
  // A boolean key of a schema; nothing when the schema or the key is not installed.
  virtual std::optional<bool> boolean(std::string_view schema, std::string_view key) const = 0;
};

struct DesktopAppearance {
  bool reduce_transparency = false;
  bool reduce_motion = false;
};

// High contrast turns the glass effects off; turned-off animations ask for
// reduced motion. Unreadable settings count as off.
DesktopAppearance read_desktop_appearance(const DesktopSettings& settings);

// Whether a session bus is there to talk to: its address is set, or the
// runtime folder holds its socket. Without one there is no desktop session
// to follow, and asking GIO for the bus would make it try to start one on the
// display, which can stall the program.
bool session_bus_reachable();

// The settings of this desktop, through GSettings.
std::shared_ptr<DesktopSettings> gsettings_desktop_settings();

}  // namespace lumiko::platform
