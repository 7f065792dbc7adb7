#pragma once

// Display names and ids of shows.

#include <expected>
#include <string>
#include <string_view>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

inline constexpr std::size_t kShowNameMaxScalars = 60;
inline constexpr std::size_t kShowIdBaseMax = 40;
// The longest file name the usual file systems take.
inline constexpr std::size_t kShowIdMaxBytes = 255;

// The name without White_Space at both ends; it must then have 1 to 60
// Unicode scalar values, else "A show's name is 1–60 characters.".
std::expected<std::string, Error> check_show_name(std::string_view name);

// The id text a trimmed name suggests before it is made unique: ASCII
// letters in lower case and digits kept, every run of other characters one
// "-" (none at the start or end), "show" when nothing is left, cut to 40
// characters.
std::string show_id_base(std::string_view trimmed_name);

// A name from outside (a hand-edited index) made to follow the name rules:
// trimmed and cut to 60 scalar values; the id (cut alike) when nothing is
// left.
std::string name_within_rules(std::string_view name, std::string_view id);

// An id that can be joined to a folder safely: a single plain path
// component of at most 255 bytes, not empty, not "." or "..", without "/",
// "\" or NUL, and none of the store's own file names in the shows folder
// ("index.json", "index.json.<anything>", "index.broken-<anything>").
bool is_plain_show_id(std::string_view id);

}  // namespace lumiko::core
