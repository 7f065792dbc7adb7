#pragma once

// Unicode rules for user-given texts (names): validity, White_Space trimming
// and counting in Unicode scalar values.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumiko::core {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// True when `text`, well-formed UTF-8, holds only characters XML 1.0 allows:
// no control character but tab, line feed and carriage return (U+007F to
// U+009F are allowed), and neither U+FFFE nor U+FFFF.
bool is_xml_text(std::string_view text);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD: for file
// names and other outside text that goes into JSON, which must be UTF-8.
std::string lossy_utf8(std::string_view text);

// The text of a path as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// `text` without the characters of the Unicode White_Space property at both ends.
std::string trim_white_space(std::string_view text);

// `text` with every control character (U+0000 to U+001F, U+007F to U+009F)
// and every run of White_Space characters made one space, and no space at
// either end: a single line fit to show.
std::string collapse_white_space(std::string_view text);

// The first `count` Unicode scalar values of `text` (all of it when shorter).
std::string first_scalars(std::string_view text, std::size_t count);

// The number of Unicode scalar values in `text` (not bytes, not UTF-16 units).
std::size_t count_scalars(std::string_view text);

}  // namespace lumiko::core
