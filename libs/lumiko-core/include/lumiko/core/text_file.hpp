#pragma once

// Reading files: the one way the program reads a file of its own (its data
// folder, the recordings folder) or one it was handed. The open never waits
// (a pipe with no writer cannot hold the caller), only a regular file is read
// (a pipe, device, socket or folder is refused as "not a file"), a link at the
// name is refused unless the caller expects one, and no more than a cap of
// bytes is ever read: a file that grows past its cap while it is read is
// refused like one that was too big to begin with.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

// Caps by kind of file.
inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;
// A recording's summary side file: a few hundred bytes, up to 32,768 port
// addresses of a recording that heard every one.
inline constexpr std::uint64_t kSideFileMaxBytes = 512 * kKiB;
// A show document (the program's; a show store may hold its own, see ShowsStore).
inline constexpr std::uint64_t kShowFileMaxBytes = 16 * kMiB;
// A user fixture's file, as imports take them.
inline constexpr std::uint64_t kUserFixtureMaxBytes = 1 * kMiB;
// A cap in sentences: "16 MiB" for a whole number of MiB, else "N bytes".
std::string size_text(std::uint64_t bytes);
// What a save past its file's cap answers (the file on disk is kept).
std::string show_too_large(std::uint64_t max_bytes);
inline constexpr std::string_view kUserFixtureTooLarge =
    "This fixture is larger than 1 MiB and can't be saved. The last saved version is kept.";
// The program's other small stores (preferences, the shows index, privacy
// answers, a waiting crash report, logs): the default.
inline constexpr std::uint64_t kStoreFileMaxBytes = 16 * kMiB;

inline constexpr const char* kNotAFile = "not a file";

// Whether a link at the name is followed (a path the user picked may be one)
// or refused as "not a file" (nothing in the program's folders is a link).
enum class Links { refuse, follow };

// An open file descriptor, closed with its owner.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  [[nodiscard]] int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

struct OpenFile {
  FileHandle handle;
  std::uint64_t size = 0;  // as the open file says now
};

// Opens `path` for reading without waiting and checks that it is a regular
// file. Errors: the operating system's (a missing file has kind not_found),
// "not a file" (kind invalid_data) for anything else, a link too when links
// are refused.
std::expected<OpenFile, Error> open_regular_file(const std::filesystem::path& path, Links links = Links::refuse);

// The "too big" error: "larger than <N> bytes", kind invalid_data.
Error too_big_error(std::uint64_t max_bytes);

// Reads the rest of an open file, at most `max_bytes`: one byte more is the
// "too big" error.
std::expected<std::string, Error> read_to_cap(int fd, std::uint64_t max_bytes);

// The file's bytes, at most `max_bytes` of them (see the errors above).
std::expected<std::string, Error> read_file_bytes(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes = kStoreFileMaxBytes,
                                                  Links links = Links::refuse);

// The file's bytes, which must be UTF-8: otherwise the error (kind
// invalid_data) "stream did not contain valid UTF-8".
std::expected<std::string, Error> read_text_file(const std::filesystem::path& path,
                                                 std::uint64_t max_bytes = kStoreFileMaxBytes,
                                                 Links links = Links::refuse);

}  // namespace lumiko::core
