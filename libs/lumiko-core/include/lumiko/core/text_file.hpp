#pragma once

// Reading a whole file, as the stores read their JSON files.

#include <expected>
#include <filesystem>
#include <string>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

// The file's bytes. A missing file is an error of kind not_found.
std::expected<std::string, Error> read_file_bytes(const std::filesystem::path& path);

// The file's bytes, which must be UTF-8: otherwise the error (kind
// invalid_data) "stream did not contain valid UTF-8".
std::expected<std::string, Error> read_text_file(const std::filesystem::path& path);

}  // namespace lumiko::core
