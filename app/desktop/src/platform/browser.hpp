#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace lumiko::platform {

// Opens an address in the user's default browser (xdg-open, started without a shell).
std::expected<void, std::string> open_in_browser(std::string_view url);

}  // namespace lumiko::platform
