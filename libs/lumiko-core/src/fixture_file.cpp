#include "lumiko/core/fixture_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "lumiko/core/error.hpp"
#include "lumiko/core/gdtf_archive.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "internal.hpp"

namespace lumiko::core {
namespace {

constexpr std::string_view kZipSignature("PK\x03\x04", 4);
using detail::kByteOrderMark;

std::string path_error(const std::string& path, int errnum) { return path_message(path, os_error(errnum).message); }

ssize_t read_some(int fd, char* into, std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(fd, into, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// XML-like text: valid UTF-8 that, past any byte-order marks and white space, begins with "<".
bool looks_like_xml(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return false;
  while (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  // Only the head matters; white space never runs long before a real document starts.
  return trim_white_space(bytes).starts_with('<');
}

}  // namespace

std::expected<nlohmann::json, std::string> read_fixture_file(const std::string& path) {
  // A pipe or device picked (or a link to one) is refused without waiting on it.
  auto opened = open_regular_file(path, Links::follow);
  if (!opened) return std::unexpected(path_message(path, opened.error().message));
  FileHandle& fd = opened->handle;
  const std::uint64_t size = opened->size;

  char head[4];
  const ssize_t got = read_some(fd.get(), head, sizeof head);
  if (got < 0) return std::unexpected(path_error(path, errno));

  if (got == 4 && std::string_view(head, 4) == kZipSignature) {
    if (size > kFixtureArchiveLimit) return std::unexpected(std::string(kFixtureTooBig));
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(path_error(path, errno));
    std::FILE* file = ::fdopen(fd.get(), "rb");
    if (!file) return std::unexpected(path_error(path, errno));
    fd.release();
    auto description = read_gdtf_description(file, size);
    if (!description) return std::unexpected(gdtf_error_message(description.error()));
    return nlohmann::json(std::move(*description));
  }

  if (size > kFixtureTextLimit) return std::unexpected(std::string(kFixtureTooBig));
  // The rest comes from the same open file, never more than one byte past the limit.
  std::string bytes(head, static_cast<std::size_t>(got));
  char buffer[65536];
  while (got > 0 && bytes.size() <= kFixtureTextLimit) {
    const std::size_t room = kFixtureTextLimit + 1 - bytes.size();
    const ssize_t more = read_some(fd.get(), buffer, room < sizeof buffer ? room : sizeof buffer);
    if (more < 0) return std::unexpected(path_error(path, errno));
    if (more == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(more));
  }
  if (bytes.size() > kFixtureTextLimit) return std::unexpected(std::string(kFixtureTooBig));

  if (auto value = parse_json_strict(bytes); value && value->is_object()) return std::move(*value);
  if (looks_like_xml(bytes)) return nlohmann::json(std::move(bytes));
  return std::unexpected(std::string(kNotAFixtureFile));
}

}  // namespace lumiko::core
