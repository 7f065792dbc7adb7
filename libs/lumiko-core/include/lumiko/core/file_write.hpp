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

// Creates or truncates `path` and writes `bytes` to it; with `flush` the data
// is flushed to disk before the file is closed.
std::expected<void, Error> write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool flush);

}  // namespace lumiko::core
