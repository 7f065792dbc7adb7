#pragma once

// What tests read back: a file's text, the text of a failed check.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch::testing {

// The whole file as text (empty when it can't be read).
inline std::string content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of a failed check, or what the error was instead.
inline std::string check_text(const SendError& error) {
  const auto* check = std::get_if<send_errors::Check>(&error.value);
  return check ? check->text : "not a check: " + send_error_text(error);
}

}  // namespace lumiko::soundswitch::testing
