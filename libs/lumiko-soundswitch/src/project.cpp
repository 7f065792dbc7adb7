/*
 * Reads a project folder from disk: the venues file as raw bytes, which must be present, and the
 * id and version from the project file, which may be missing or malformed without failing the
 * read. Both files go through read_stable_file, which looks a file up, reads it whole and looks it
 * up again, and starts over if something moved in between. The seam lets a caller act between the
 * two look-ups and replace the wait. Failures travel as a kind with a path, and are worded only on
 * request.
 */
#include "lumiko/soundswitch/project.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <thread>

#include "lumiko/core/json_io.hpp"

namespace lumiko::soundswitch {
namespace fs = std::filesystem;

FileTime file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  // Ticks since 1970 may be negative; anything before 1601 clamps to 0.
  constexpr std::int64_t epoch = static_cast<std::int64_t>(file_time_unix_epoch);
  constexpr std::int64_t ticks_per_second = 10'000'000;
  // One tick is 100 ns and the rest is cut off: 250 ns give 2 ticks.
  const std::int64_t sub = nanoseconds / 100;
  // Both limits are checked before the multiplication, since signed overflow would be undefined.
  // The upper one stops a second short to leave room for the sub-second ticks.
  const std::int64_t lowest_seconds = -(epoch / ticks_per_second);
  if (seconds < lowest_seconds) return {};
  const std::int64_t highest_seconds = (std::numeric_limits<std::int64_t>::max() - epoch) / ticks_per_second - 1;
  if (seconds > highest_seconds) return {std::numeric_limits<std::uint64_t>::max()};
  const std::int64_t ticks = epoch + seconds * ticks_per_second + sub;
  return {ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks)};
}

std::uint64_t unix_ms(FileTime time) {
  // The subtraction is unsigned and would wrap for times before 1970, so those give 0.
  if (time.ticks < file_time_unix_epoch) return 0;
  // A millisecond is 10,000 ticks; the remainder is dropped.
  return (time.ticks - file_time_unix_epoch) / 10000;
}

std::string_view project_read_error_kind_word(const ProjectReadError& error) {
  switch (error.kind) {
    case ProjectReadErrorKind::NotAProject:
      return "not-a-project";
    case ProjectReadErrorKind::NotAFile:
      return "not-a-file";
    case ProjectReadErrorKind::TooBig:
      return "too-big";
    case ProjectReadErrorKind::KeptChanging:
      return "kept-changing";
    case ProjectReadErrorKind::Io:
      return "io";
  }
  // Reached only for a kind outside the enum.
  return "io";
}

std::string project_read_error_text(const ProjectReadError& error) {
  switch (error.kind) {
    case ProjectReadErrorKind::NotAProject:
      return error.path + " isn't a SoundSwitch project (no " + std::string(venues_file_name) + ")";
    case ProjectReadErrorKind::NotAFile:
      return error.path + " isn't a plain file";
    case ProjectReadErrorKind::TooBig:
      return error.path + " is too big to be a venue file";
    case ProjectReadErrorKind::KeptChanging:
      return error.path + " kept changing while it was read";
    case ProjectReadErrorKind::Io:
      // Only this kind carries a message of its own, the system's text for the error code.
      return error.path + ": " + error.error;
  }
  return {};
}

namespace {

ProjectReadError make_error(ProjectReadErrorKind kind, const fs::path& path, std::string text = {}) {
  return {kind, path.string(), std::move(text)};
}

ProjectReadError io_error(const fs::path& path, int code) {
  return make_error(ProjectReadErrorKind::Io, path, std::error_code(code, std::generic_category()).message());
}

FileTime modification_time(const struct stat& st) {
  return file_time_from_unix(static_cast<std::int64_t>(st.st_mtim.tv_sec),
                             static_cast<std::int64_t>(st.st_mtim.tv_nsec));
}

// Owns one descriptor and closes it on each way out of the scope. Copies are barred because two
// owners would close the same number twice, by which time it might belong to another file. A
// negative descriptor from a failed open is left alone.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Reads at most `expected_size` + 1 bytes: one byte more than announced is
// enough to know that the read and the look-up disagree.
std::expected<std::vector<std::uint8_t>, int> read_whole(const fs::path& path, std::uint64_t expected_size) {
  // The path may have changed since it was looked up: O_NOFOLLOW refuses a link put in its place,
  // and O_NONBLOCK keeps the open from waiting on a pipe.
  const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(errno);
  // For an announced 100 bytes the buffer takes 101, so a file that has grown shows up as 101
  // bytes read.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(expected_size) + 1);
  std::size_t filled = 0;
  // read may return less than asked for, so it is repeated until the buffer is full or the file
  // ends.
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // The end may come before the expected size; the caller compares the lengths.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

// SAX pass that refuses what the DOM parser would quietly accept: nesting
// deeper than the back end's one limit (128 levels) and duplicate keys.
class StrictJsonCheck : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Returning true lets the parser go on. Plain values are of no interest here.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    // Each open object gets its own set of keys, so a name may recur in a nested or later object
    // but not twice in the same one.
    keys_.emplace_back();
    // The open objects plus the open arrays give the current depth; false stops the parse.
    return keys_.size() + arrays_ <= max_depth;
  }
  // The insert fails for a name already seen in the innermost object, and that ends the parse.
  bool key(string_t& name) override { return keys_.back().insert(name).second; }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    ++arrays_;
    return keys_.size() + arrays_ <= max_depth;
  }
  bool end_array() override {
    --arrays_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  static constexpr std::size_t max_depth = lumiko::core::kMaxJsonDepth;
  std::vector<std::set<std::string>> keys_;
  std::size_t arrays_ = 0;
};

// Gives nothing for a missing field, a negative or fractional number, a value above the u32 range
// or another type.
std::optional<std::uint32_t> json_u32(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(value);
    return std::nullopt;
  }
  if (it->is_number_integer() && it->get<std::int64_t>() == 0) return 0;  // "-0"
  return std::nullopt;
}

}  // namespace

const StableReadSeam& real_stable_read_seam() {
  // Built on first use and alive until the program ends, so the returned reference stays valid.
  // The first hook does nothing; the second really sleeps.
  static const StableReadSeam seam{[](int) {},
                                   [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }};
  return seam;
}

std::expected<PlainFileStat, ProjectReadError> stat_plain_file(const fs::path& path) {
  struct stat st {};
  // lstat looks at a link itself instead of following it, so the check below can refuse it.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(io_error(path, errno));
  // Directories and links are refused as on Windows; so are pipes, sockets
  // and devices, which a read could block on or never finish.
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error(ProjectReadErrorKind::NotAFile, path));
  return PlainFileStat{static_cast<std::uint64_t>(st.st_size), modification_time(st)};
}

std::expected<StableFile, ProjectReadError> read_stable_file(const fs::path& path, std::uint64_t cap,
                                                             const StableReadSeam& seam) {
  for (int attempt = 1; attempt <= stable_read_attempts; ++attempt) {
    const auto before = stat_plain_file(path);
    if (!before) return std::unexpected(before.error());
    // Checked before the read, so a buffer for an oversized file is never allocated.
    if (before->size > cap) return std::unexpected(make_error(ProjectReadErrorKind::TooBig, path));
    auto bytes = read_whole(path, before->size);
    if (!bytes) return std::unexpected(io_error(path, bytes.error()));
    if (seam.between_lookups) seam.between_lookups(attempt);
    const auto after = stat_plain_file(path);
    if (!after) return std::unexpected(after.error());
    // Size, time and the number of bytes read must all agree. If 100 bytes were announced and the
    // file grew to 120, the read brings 101 and the attempt is dropped.
    if (after->size == before->size && after->last_write == before->last_write && bytes->size() == before->size) {
      return StableFile{std::move(*bytes), before->last_write};
    }
    // Gives the memory back before the wait rather than holding a useless copy through it.
    bytes->clear();
    bytes->shrink_to_fit();
    // No wait follows the last attempt, as nothing is read after it.
    if (attempt < stable_read_attempts && seam.wait) seam.wait(stable_read_wait);
  }
  return std::unexpected(make_error(ProjectReadErrorKind::KeptChanging, path));
}

// Reports no errors: input it can't accept yields an info without id and version, just like a file
// that lacks those fields.
ProjectFileInfo parse_project_file(Bytes bytes) {
  // A byte order mark is not JSON (the parser below would skip it).
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return {};
  // Nor is a zero byte, wherever it stands; the parser would take it for the
  // end of the input and ignore whatever follows it.
  if (std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end()) return {};
  StrictJsonCheck check;
  if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &check, nlohmann::json::input_format_t::json, true,
                                 false)) {
    return {};
  }
  // The same bytes are parsed a second time to build the values. Exceptions are off, so a failure
  // comes back as a discarded value.
  const auto root = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
  if (root.is_discarded() || !root.is_object()) return {};

  ProjectFileInfo info;
  if (const auto id = root.find("id"); id != root.end() && id->is_string()) info.id = id->get<std::string>();
  if (const auto version = root.find("version"); version != root.end() && version->is_object()) {
    const auto major = json_u32(*version, "major");
    const auto minor = json_u32(*version, "minor");
    // A version needs both major and minor, while the other two fall back to 0: major 2 with minor
    // 3 gives 2, 3, 0, 0.
    if (major && minor) {
      info.version = ProjectVersion{*major, *minor, json_u32(*version, "hotfix").value_or(0),
                                    json_u32(*version, "build").value_or(0)};
    }
  }
  return info;
}

std::expected<Project, ProjectReadError> read_project(std::string_view path, const StableReadSeam& seam) {
  const fs::path given{std::string(path)};
  std::error_code ec;
  // canonical resolves links and fails if the folder doesn't exist. An empty path is turned down
  // without asking the file system.
  const fs::path folder = path.empty() ? fs::path{} : fs::canonical(given, ec);
  if (path.empty() || ec)
    return std::unexpected(ProjectReadError{ProjectReadErrorKind::NotAProject, std::string(path), {}});

  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(make_error(ProjectReadErrorKind::NotAProject, folder));
  }
  const fs::path venues_path = folder / venues_file_name;
  // Only tells whether the name is there. A link or folder called that passes, and the stable read
  // then refuses it as not a plain file, which is the more exact error.
  if (::lstat(venues_path.c_str(), &st) != 0) {
    return std::unexpected(make_error(ProjectReadErrorKind::NotAProject, folder));
  }
  auto venues = read_stable_file(venues_path, venues_file_cap, seam);
  if (!venues) return std::unexpected(venues.error());

  Project project{folder, std::move(venues->bytes), venues->last_write, std::nullopt, std::nullopt};
  // A failed read is dropped on purpose: the project is still returned, with id and version unset.
  if (const auto file = read_stable_file(folder / project_file_name, project_file_cap, seam)) {
    auto info = parse_project_file(file->bytes);
    project.id = std::move(info.id);
    project.version = info.version;
  }
  return project;
}

// A cheaper check than read_project: it opens no file and doesn't resolve the path, but returns
// the venues file's modification time, which a caller can compare with the one from an earlier
// read.
std::expected<FileTime, ProjectReadError> check_project_folder(std::string_view path) {
  const fs::path folder{std::string(path)};
  const fs::path venues_path = folder / venues_file_name;
  struct stat st {};
  if (::lstat(venues_path.c_str(), &st) != 0) {
    return std::unexpected(ProjectReadError{ProjectReadErrorKind::NotAProject, std::string(path), {}});
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error(ProjectReadErrorKind::NotAFile, venues_path));
  return modification_time(st);
}

}  // namespace lumiko::soundswitch
