#pragma once

// Small helpers that several files of the library share.

#include <string>
#include <string_view>
#include <utility>

#include "lumiko/core/error.hpp"

namespace lumiko::core::detail {

// The UTF-8 byte-order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Stored data that is not what it should be.
inline Error invalid(std::string message) { return make_error(std::move(message), ErrorKind::invalid_data); }

}  // namespace lumiko::core::detail
