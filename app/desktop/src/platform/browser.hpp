#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace lumiko::platform {

// Hands an address to the desktop's default browser through xdg-open and waits
// for the opener to end. Blocking: callers run it on the blocking pool. The
// address is passed unchanged as one argument, without a shell; how the opener
// ends (its exit code) is not judged, only whether it could be started.
std::expected<void, std::string> open_url(std::string_view url);

// The same with another opener program (found on PATH unless it holds a slash).
std::expected<void, std::string> open_url_with(const std::string& program, std::string_view url);

// Opens an address without waiting (for links a page follows); a failed start is answered.
std::expected<void, std::string> open_in_browser(std::string_view url);

}  // namespace lumiko::platform
