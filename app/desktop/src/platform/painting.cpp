/*
 * Looks for a render node by file name and, finding none, sets the WebKit variable.
 */
#include "platform/painting.hpp"

#include <glib.h>

#include <system_error>

namespace lumiko::platform {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // A missing or unreadable folder ends the loop and counts as no node.
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

void prefer_cpu_painting_without_gpu() {
  // FALSE leaves an existing value alone.
  if (!has_render_node("/dev/dri")) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

}  // namespace lumiko::platform
