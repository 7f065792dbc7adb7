#pragma once
// The user's known folders (XDG): application data, configuration, Documents, Music.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumiko::platform {

// The roaming application data of an identifier: $XDG_DATA_HOME/<identifier>.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);
// The application configuration folder: $XDG_CONFIG_HOME/<identifier>.
std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier);
std::expected<std::filesystem::path, std::string> documents_dir();
std::expected<std::filesystem::path, std::string> music_dir();
// Where a save dialog given only a file name opens: Documents, or the home
// folder where there is none (never the program's working folder).
std::optional<std::filesystem::path> save_folder(const std::expected<std::filesystem::path, std::string>& documents,
                                                 const char* home);
std::optional<std::filesystem::path> save_folder();

}  // namespace lumiko::platform
