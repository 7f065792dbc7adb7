#pragma once
namespace lumiko::platform {

// Whether a desktop session bus is there to talk to: its address is set, or
// its socket sits in the user's runtime folder. Without one, GIO would try to
// start a bus on the display, which can stall the program; the services that
// live on the session bus (desktop settings, the credential store) are then
// left alone.
bool session_bus_reachable();

}  // namespace lumiko::platform
