#pragma once

// The floor plan's PDF as the user interface made it: a text in which every
// character stands for one byte of the file (U+0000 to U+00FF), written to the
// file the user chose.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumiko::core {

// The bytes of a PDF given as UTF-8 text whose characters are the bytes:
// "not a PDF" when the text is not valid UTF-8, holds a character above
// U+00FF, is shorter than 5 bytes or does not begin with "%PDF-".
std::expected<std::string, std::string> plan_pdf_bytes(std::string_view text);

// Checks the text as above, then writes its bytes to `path` through the atomic
// write; a failure answers the path, ": " and the system's error text.
std::expected<void, std::string> export_plan_pdf(const std::filesystem::path& path, std::string_view text);

}  // namespace lumiko::core
