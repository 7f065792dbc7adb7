#pragma once

// The error value of every fallible back-end operation, and the rendering of
// operating-system errors as "<system message> (os error N)".

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace lumiko::core {

// A coarse classification, enough for callers that branch on the cause.
enum class ErrorKind {
  other,
  not_found,
  permission_denied,
  already_exists,
  invalid_data,
  write_zero,
};

struct Error {
  ErrorKind kind = ErrorKind::other;
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

// An error of the given kind with the given text.
Error make_error(std::string message, ErrorKind kind = ErrorKind::other);

// The operating-system error `errnum` as "<system message> (os error N)".
Error os_error(int errnum);

// Same, for an error code coming from std::filesystem or std::system_error.
Error os_error(const std::error_code& code);

// The errno value of the last failed call.
Error last_os_error();

// "{path}: {message}", the form of a message about a file.
std::string path_message(const std::filesystem::path& path, std::string_view message);

// The same error with the path put in front of its message.
Error with_path(const std::filesystem::path& path, Error error);

}  // namespace lumiko::core
