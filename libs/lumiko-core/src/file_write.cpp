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

std::expected<void, Error> write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_os_error());
  auto written = write_all(fd, bytes);
  if (written && flush && ::fsync(fd) != 0) written = std::unexpected(last_os_error());
  ::close(fd);
  return written;
}

}  // namespace lumiko::core
