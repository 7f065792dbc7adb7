#pragma once
// The desktop host: GTK 3 windows with WebKitGTK 4.1 web views sharing one web
// context, our origin served on the "lumiko" scheme.
#include <expected>
#include <memory>
#include <string>

#include "platform/app.hpp"

namespace lumiko::platform {

inline constexpr const char* kScheme = "lumiko";
inline constexpr const char* kOrigin = "lumiko://localhost";

struct GtkSettings {
  std::string web_data_dir;  // localStorage and other web data
  std::string web_cache_dir;
  bool devtools = false;
};

std::expected<std::unique_ptr<Platform>, std::string> make_gtk_platform(const GtkSettings& settings);

}  // namespace lumiko::platform
