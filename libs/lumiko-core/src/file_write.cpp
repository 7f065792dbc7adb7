/*
 * Writes all the bytes to an open descriptor, going on after short writes and interrupted calls. A
 * write that takes nothing is an error, since repeating it might never end.
 */
#include "lumiko/core/file_write.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace lumiko::core {

std::expected<void, Error> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (put == 0) return std::unexpected(make_error("failed to write whole buffer", ErrorKind::write_zero));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace lumiko::core
