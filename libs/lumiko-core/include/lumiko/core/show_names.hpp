#pragma once

// Display names and ids of shows.

#include <expected>
#include <string>
#include <string_view>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

inline constexpr std::size_t kShowNameMaxScalars = 60;
inline constexpr std::size_t kShowIdBaseMax = 40;

// The name without White_Space at both ends; it must then have 1 to 60
// Unicode scalar values, else "A show's name is 1–60 characters.".
std::expected<std::string, Error> check_show_name(std::string_view name);

// The id text a trimmed name suggests before it is made unique: ASCII
// letters in lower case and digits kept, every run of other characters one
// "-" (none at the start or end), "show" when nothing is left, cut to 40
// characters.
std::string show_id_base(std::string_view trimmed_name);

// An id that can be joined to a folder safely: a single plain path
// component, not empty, not "." or "..", without "/", "\" or NUL.
bool is_plain_show_id(std::string_view id);

}  // namespace lumiko::core
