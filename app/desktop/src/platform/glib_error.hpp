#pragma once
// A GLib error's message, taken: the error is freed.
#include <glib.h>

#include <string>

namespace lumiko::platform {

// The error's message (`fallback` when there is no error or it has no message); frees the error.
inline std::string take_message(GError* error, const char* fallback) {
  std::string message = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return message;
}

}  // namespace lumiko::platform
