#pragma once
// The user's known folders (XDG): application data, configuration, Documents, Music.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumiko::platform {

// The roaming application data of an identifier: $XDG_DATA_HOME/<identifier>.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);
// The application configuration folder: $XDG_CONFIG_HOME/<identifier>.
std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier);
std::expected<std::filesystem::path, std::string> documents_dir();
std::expected<std::filesystem::path, std::string> music_dir();

}  // namespace lumiko::platform
