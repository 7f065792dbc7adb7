#pragma once
// SoundSwitch runs under Wine here: its registry (the Wine prefix's user.reg)
// and its drive letters (the prefix's dosdevices links).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumiko::platform {

// $WINEPREFIX when set, else ~/.wine; none without a home folder.
std::optional<std::filesystem::path> wine_prefix();

enum class RegistryType { String, ExpandString, Other };

struct RegistryValue {
  RegistryType type = RegistryType::Other;
  // The text of a string value, trailing zero units dropped; none when its
  // UTF-16 is not well formed or the value is no string.
  std::optional<std::string> text;
};

// The value `name` of key `key` (under the current user, backslashes between
// levels) in the text of a Wine user.reg file; names compare ignoring ASCII case.
std::optional<RegistryValue> find_registry_value(std::string_view user_reg, std::string_view key,
                                                 std::string_view name);

// The same from the file `user.reg` of a prefix; none when it can't be read.
std::optional<RegistryValue> read_user_registry_value(const std::filesystem::path& prefix, std::string_view key,
                                                      std::string_view name);

// A Windows path ("C:\users\dj\Music", "\\server\share\x") as a path of this
// system through the prefix's dosdevices links; each level matched ignoring
// case when no exact match exists, as Wine does. None for a path with no drive
// or a drive the prefix lacks.
std::optional<std::filesystem::path> wine_local_path(const std::filesystem::path& prefix,
                                                     std::string_view windows_path);

}  // namespace lumiko::platform
