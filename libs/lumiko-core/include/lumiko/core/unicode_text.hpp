#pragma once

// Unicode rules for user-given texts (names): validity, White_Space trimming
// and counting in Unicode scalar values.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumiko::core {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// `text` without the characters of the Unicode White_Space property at both ends.
std::string trim_white_space(std::string_view text);

// The number of Unicode scalar values in `text` (not bytes, not UTF-16 units).
std::size_t count_scalars(std::string_view text);

}  // namespace lumiko::core
