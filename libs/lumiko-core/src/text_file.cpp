#include "lumiko/core/text_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "lumiko/core/unicode_text.hpp"

namespace lumiko::core {

std::expected<std::string, Error> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const Error error = last_os_error();
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::expected<std::string, Error> read_text_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (bytes && !is_valid_utf8(*bytes)) {
    return std::unexpected(make_error("stream did not contain valid UTF-8", ErrorKind::invalid_data));
  }
  return bytes;
}

}  // namespace lumiko::core
