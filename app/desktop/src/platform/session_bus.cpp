/*
 * Decides from the environment and the file system without connecting; a non-empty address is
 * enough, whatever the socket's state.
 */
#include "platform/session_bus.hpp"

#include <glib.h>

#include <string>

namespace lumiko::platform {

bool session_bus_reachable() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace lumiko::platform
