/*
 * Builds Error values from plain messages, errno numbers and std::error_code. The kind lets a
 * caller branch without reading the text; ENOENT, for example, gives not_found and a message
 * ending in "(os error 2)".
 */
#include "lumiko/core/error.hpp"

#include <cerrno>

namespace lumiko::core {

namespace {

ErrorKind kind_of(int errnum) {
  switch (errnum) {
    case ENOENT:
      return ErrorKind::not_found;
    case EACCES:
    case EPERM:
      return ErrorKind::permission_denied;
    case EEXIST:
      return ErrorKind::already_exists;
    default:
      return ErrorKind::other;
  }
}

}  // namespace

Error make_error(std::string message, ErrorKind kind) { return Error{kind, std::move(message)}; }

Error os_error(int errnum) {
  return Error{kind_of(errnum), std::system_category().message(errnum) + " (os error " + std::to_string(errnum) + ")"};
}

Error os_error(const std::error_code& code) {
  // Only values of these two categories are read as errno numbers; a number from another category
  // would get a wrong kind.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return os_error(code.value());
  }
  return Error{ErrorKind::other, code.message()};
}

// Call it straight after the failed call, before another one changes errno.
Error last_os_error() { return os_error(errno); }

std::string path_message(const std::filesystem::path& path, std::string_view message) {
  std::string out = path.string();
  out += ": ";
  out += message;
  return out;
}

Error with_path(const std::filesystem::path& path, Error error) {
  error.message = path_message(path, error.message);
  return error;
}

}  // namespace lumiko::core
