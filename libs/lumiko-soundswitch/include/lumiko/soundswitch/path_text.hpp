#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumiko::soundswitch {

// The text of a path (or any bytes) as UTF-8, every ill-formed sequence
// replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace lumiko::soundswitch
