#pragma once

// Low-level writing shared by the atomic write and the JSON stores.

#include <expected>
#include <filesystem>
#include <string_view>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

// Writes every byte to the open file descriptor; a write that makes no
// progress is the error "failed to write whole buffer" (kind write_zero).
std::expected<void, Error> write_all(int fd, std::string_view bytes);

}  // namespace lumiko::core
