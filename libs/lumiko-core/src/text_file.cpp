/*
 * Opens and reads regular files under a size limit and reports failures as Error values. A path is
 * opened and checked through its descriptor, read up to the limit, and for text also checked as
 * UTF-8. FileHandle owns the descriptor along the way and closes it on every return.
 */
#include "lumiko/core/text_file.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lumiko/core/unicode_text.hpp"

namespace lumiko::core {

// Closes the descriptor held so far before taking over the other one. Without the self-check, a
// move onto itself would close the file it is meant to keep.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int FileHandle::release() { return std::exchange(fd_, -1); }

// Only exact multiples are shortened, so a limit is never rounded: 3 * kMiB reads "3 MiB", one
// byte more is given in bytes.
std::string size_text(std::uint64_t bytes) {
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

std::string show_too_large(std::uint64_t max_bytes) {
  return "This show is larger than " + size_text(max_bytes) + " and can't be saved. The last saved version is kept.";
}

Error too_big_error(std::uint64_t max_bytes) {
  return make_error("larger than " + std::to_string(max_bytes) + " bytes", ErrorKind::invalid_data);
}

std::expected<OpenFile, Error> open_regular_file(const std::filesystem::path& path, Links links) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type is checked
  // afterwards with fstat on the descriptor, so what was checked is what gets read.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
  FileHandle handle(::open(path.c_str(), flags));
  if (handle.get() < 0) {
    // O_NOFOLLOW answers ELOOP for a link at the name.
    if (errno == ELOOP && links == Links::refuse) return std::unexpected(make_error(kNotAFile, ErrorKind::invalid_data));
    return std::unexpected(last_os_error());
  }
  struct stat st {};
  if (::fstat(handle.get(), &st) != 0) return std::unexpected(last_os_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error(kNotAFile, ErrorKind::invalid_data));
  return OpenFile{std::move(handle), static_cast<std::uint64_t>(st.st_size)};
}

std::expected<std::string, Error> read_to_cap(int fd, std::uint64_t max_bytes) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // Asks for one byte beyond the limit to tell a full file from one too large. With a limit of
    // 10, a file of 10 bytes leaves room for 1 and the next read returns 0; an 11th byte gives the
    // error.
    const std::uint64_t room = max_bytes + 1 - bytes.size();
    const ssize_t got = ::read(fd, buffer, room < sizeof buffer ? static_cast<std::size_t>(room) : sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > max_bytes) return std::unexpected(too_big_error(max_bytes));
  }
  return bytes;
}

std::expected<std::string, Error> read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                  Links links) {
  auto file = open_regular_file(path, links);
  if (!file) return std::unexpected(file.error());
  // Turns away a large file before reading it. read_to_cap still counts, since the file can grow
  // after its size was taken.
  if (file->size > max_bytes) return std::unexpected(too_big_error(max_bytes));
  return read_to_cap(file->handle.get(), max_bytes);
}

std::expected<std::string, Error> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                 Links links) {
  auto bytes = read_file_bytes(path, max_bytes, links);
  if (bytes && !is_valid_utf8(*bytes)) {
    return std::unexpected(make_error("stream did not contain valid UTF-8", ErrorKind::invalid_data));
  }
  return bytes;
}

}  // namespace lumiko::core
