#pragma once

// Makes the source of the factory autoloop table (src/factory_autoloops.cpp)
// from the 128 autoloop files of a project exactly as SoundSwitch created it,
// with the program's own digest functions.

#include <expected>
#include <filesystem>
#include <string>

namespace lumiko::soundswitch {

[[nodiscard]] std::expected<std::string, std::string> factory_table_source(const std::filesystem::path& project);

}  // namespace lumiko::soundswitch
