#pragma once
// The status icon on a Linux desktop: a StatusNotifierItem of our own on the
// session bus, its menu exported with libdbusmenu, registered with the
// desktop's StatusNotifierWatcher (again whenever the watcher comes back).
#include <expected>
#include <memory>
#include <string>

#include "platform/tray.hpp"

namespace lumiko::platform {

// Fails without a session bus (never starts one) or when the item can't be
// put on the bus. A missing watcher or tray host is no failure: the icon is
// then not shown, and events.shown tells when that changes.
std::expected<std::unique_ptr<Tray>, std::string> make_sni_tray(const TraySpec& spec, TrayEvents events);

}  // namespace lumiko::platform
