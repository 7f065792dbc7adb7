#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"

namespace lumiko::soundswitch {

inline constexpr std::uint64_t venues_file_cap = 67108864;    // 64 MiB
inline constexpr std::uint64_t project_file_cap = 1048576;    // 1 MiB for .ssproj
inline constexpr std::uint64_t autoloop_file_cap = 16777216;  // index and autoloop files

inline constexpr std::string_view venues_file_name = "SoundSwitchVenues.bin";
inline constexpr std::string_view project_file_name = ".ssproj";

// A last write time as Windows reports it: 100-ns ticks since 1601-01-01 UTC.
struct FileTime {
  std::uint64_t ticks = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// 100-ns ticks between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t file_time_unix_epoch = 116444736000000000ULL;

// The same tick count from a POSIX time (seconds and nanoseconds since 1970);
// 0 for times before 1601.
[[nodiscard]] FileTime file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds);
// Whole milliseconds since 1970, rounded down; 0 before 1970.
[[nodiscard]] std::uint64_t unix_ms(FileTime time);

struct ProjectVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t hotfix = 0;
  std::uint32_t build = 0;
  friend bool operator==(const ProjectVersion&, const ProjectVersion&) = default;
};

enum class ProjectReadErrorKind { NotAProject, NotAFile, TooBig, KeptChanging, Io };

struct ProjectReadError {
  ProjectReadErrorKind kind = ProjectReadErrorKind::Io;
  std::string path;   // full text of the path concerned
  std::string error;  // operating-system text, only for Io

  friend bool operator==(const ProjectReadError&, const ProjectReadError&) = default;
};

// "not-a-project", "not-a-file", "too-big", "kept-changing" or "io".
[[nodiscard]] std::string_view project_read_error_kind_word(const ProjectReadError& error);
[[nodiscard]] std::string project_read_error_text(const ProjectReadError& error);

struct Project {
  std::filesystem::path folder;  // canonical, links resolved
  std::vector<std::uint8_t> venues;
  FileTime venues_saved;
  std::optional<std::string> id;
  std::optional<ProjectVersion> version;
};

struct PlainFileStat {
  std::uint64_t size = 0;
  FileTime last_write;
};

struct StableFile {
  std::vector<std::uint8_t> bytes;
  FileTime last_write;
};

// What the stable read does between its steps. The real one waits with the
// thread's sleep and does nothing between the two look-ups; tests change the
// file there instead of racing a writer.
struct StableReadSeam {
  std::function<void(int attempt)> between_lookups;
  std::function<void(std::chrono::milliseconds)> wait;
};
[[nodiscard]] const StableReadSeam& real_stable_read_seam();

inline constexpr int stable_read_attempts = 5;
inline constexpr std::chrono::milliseconds stable_read_wait{60};

// Size and last write time without following a link; a directory, a link or
// any other file that isn't a regular file is NotAFile.
[[nodiscard]] std::expected<PlainFileStat, ProjectReadError> stat_plain_file(const std::filesystem::path& path);

// Reads a file SoundSwitch may be saving: up to five attempts, each accepted
// only when size and last write time agree before and after the read.
[[nodiscard]] std::expected<StableFile, ProjectReadError> read_stable_file(
    const std::filesystem::path& path, std::uint64_t cap, const StableReadSeam& seam = real_stable_read_seam());

// The id and version of a `.ssproj` document; both absent when it isn't one
// strict JSON document.
struct ProjectFileInfo {
  std::optional<std::string> id;
  std::optional<ProjectVersion> version;
};
[[nodiscard]] ProjectFileInfo parse_project_file(Bytes bytes);

[[nodiscard]] std::expected<Project, ProjectReadError> read_project(
    std::string_view path, const StableReadSeam& seam = real_stable_read_seam());

// The last write time of the project's venues file, without reading it.
[[nodiscard]] std::expected<FileTime, ProjectReadError> check_project_folder(std::string_view path);

}  // namespace lumiko::soundswitch
