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

// The largest user.reg read, and the longest line in it: far more than any
// Wine prefix holds.
inline constexpr std::uint64_t registry_file_cap = 64ull * 1024 * 1024;
inline constexpr std::size_t registry_line_cap = 1024 * 1024;

// The same from the file `user.reg` of a prefix, scanned line by line up to
// the key's value; none when it can't be read, is no regular file (a FIFO,
// a device, a folder, a link to one of them) or is larger than the cap.

std::optional<RegistryValue> read_user_registry_value(const std::filesystem::path& prefix, std::string_view key,
                                                      std::string_view name);

// The longest Windows path and path component the program takes, in characters.
inline constexpr std::size_t max_windows_path = 32767;
inline constexpr std::size_t max_windows_component = 255;

// Whether a Windows path stays within those bounds.
bool within_path_bounds(std::string_view windows_path);

// A Windows path ("C:\users\dj\Music", "\\server\share\x") as a path of this
// system through the prefix's dosdevices links; each level matched ignoring
// case when no exact match exists, as Wine does. None for a path with no drive
// or a drive the prefix lacks, or beyond the bounds above. "." and ".." are
// folded in the text before any look-up.
std::optional<std::filesystem::path> wine_local_path(const std::filesystem::path& prefix,
                                                     std::string_view windows_path);

}  // namespace lumiko::platform
