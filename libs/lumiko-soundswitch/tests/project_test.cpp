/*
 * Checks how a project folder is read: its venues file with the time of its last save, and the
 * optional .ssproj file with id and version. Each test makes its own TempFolder and fills it
 * through make_project, write_file and set_mtime. The read_stable_file tests pass a StableReadSeam
 * whose callbacks change the file during an attempt and record the waits instead of sleeping.
 * Problems with the venues file are errors that name a path, whereas problems with .ssproj only
 * leave the id or version empty.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumiko/soundswitch/project.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

// Owns a new folder and deletes it with its contents, so it must outlive every path a test takes
// from it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
    // constant one.
    std::string pattern = (fs::temp_directory_path() / "lumiko-ss-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // With an error code, a failed removal doesn't throw out of the destructor.
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Without the second argument no .ssproj is written, which gives a valid project with neither id
// nor version.
fs::path make_project(const fs::path& folder, std::string_view ssproj = {}) {
  fs::create_directories(folder);
  write_file(folder / "SoundSwitchVenues.bin", "venue bytes");
  if (!ssproj.empty()) write_file(folder / ".ssproj", ssproj);
  return folder;
}

// Sets the file's last write time to a chosen POSIX time.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
  // The first entry is the access time, which UTIME_OMIT leaves alone. The second is the last
  // write time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  // A fatal assertion returns from this helper only, so the calling test goes on after a failure
  // here.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Ticks are 100 ns long and start in 1601, which is 11644473600 seconds before the POSIX epoch.
// 250 ns become 2 ticks, rounded down. Times before 1601 give 0 instead of wrapping around, and
// unix_ms does the same for ticks before 1970. In the last check 19999 ticks are 1.9999 ms, which
// gives 1.
TEST(FileTime, PosixTimesBecomeWindowsTicks) {
  EXPECT_EQ(file_time_from_unix(0, 0).ticks, 116444736000000000ULL);
  EXPECT_EQ(file_time_from_unix(1, 250).ticks, 116444736000000000ULL + 10000000 + 2);
  EXPECT_EQ(file_time_from_unix(-11644473600LL, 0).ticks, 0u);
  EXPECT_EQ(file_time_from_unix(-11644473601LL, 0).ticks, 0u);
  EXPECT_EQ(unix_ms(file_time_from_unix(1700000000, 123456789)), 1700000000123u);
  EXPECT_EQ(unix_ms(FileTime{116444736000000000ULL - 1}), 0u);
  EXPECT_EQ(unix_ms(FileTime{116444736000019999ULL}), 1u);
}

TEST(ReadProject, ReadsVenuesIdAndVersion) {
  TempFolder temp;
  const auto folder =
      make_project(temp.path() / "default.ssproj",
                   R"({"id": "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}", "version": {"major": 2, "minor": 11}})");
  set_mtime(folder / "SoundSwitchVenues.bin", 1700000000, 500);
  const auto project = read_project(folder.string());
  ASSERT_TRUE(project) << project_read_error_text(project.error());
  EXPECT_EQ(project->folder, fs::canonical(folder));
  EXPECT_EQ(std::string(project->venues.begin(), project->venues.end()), "venue bytes");
  EXPECT_EQ(project->venues_saved, file_time_from_unix(1700000000, 500));
  EXPECT_EQ(project->id, "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}");
  // hotfix and build are absent from the JSON and so read as 0.
  EXPECT_EQ(project->version, (ProjectVersion{2, 11, 0, 0}));
}

TEST(ReadProject, ErrorsNameThePathConcerned) {
  TempFolder temp;
  // Expected paths are compared as text and the errors carry canonical ones, so the root must be
  // canonical too in case the temporary directory is reached through a link.
  const fs::path root = fs::canonical(temp.path());
  fs::create_directories(root / "empty");
  write_file(root / "plain", "x");
  // Built as a proper project first, then its venues file is swapped for a directory of the same
  // name.
  make_project(root / "dir-venues");
  fs::remove(root / "dir-venues" / "SoundSwitchVenues.bin");
  fs::create_directory(root / "dir-venues" / "SoundSwitchVenues.bin");
  fs::create_directories(root / "link-venues");
  write_file(root / "elsewhere.bin", "x");
  fs::create_symlink(root / "elsewhere.bin", root / "link-venues" / "SoundSwitchVenues.bin");

  struct Case {
    std::string given;
    ProjectReadErrorKind kind;
    std::string path;
  };
  // A folder that doesn't exist is named just as it was given, even with ".." in it, since there
  // is nothing to resolve. One that exists is named by its canonical path, so "empty/." comes back
  // as "empty". When the venues entry is there but is a directory or a link, the error names that
  // entry and not the folder.
  const std::vector<Case> cases = {
      {(root / "missing").string() + "/../missing", ProjectReadErrorKind::NotAProject,
       (root / "missing").string() + "/../missing"},
      {"", ProjectReadErrorKind::NotAProject, ""},
      {(root / "plain").string(), ProjectReadErrorKind::NotAProject, (root / "plain").string()},
      {(root / "empty" / ".").string(), ProjectReadErrorKind::NotAProject, (root / "empty").string()},
      {(root / "dir-venues").string(), ProjectReadErrorKind::NotAFile,
       (root / "dir-venues" / "SoundSwitchVenues.bin").string()},
      {(root / "link-venues").string(), ProjectReadErrorKind::NotAFile,
       (root / "link-venues" / "SoundSwitchVenues.bin").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto result = read_project(c.given);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().path, c.path);
  }
}

TEST(ReadProject, FolderReachedThroughALinkIsItsTarget) {
  TempFolder temp;
  const auto folder = make_project(temp.path() / "real.ssproj");
  fs::create_directory_symlink(folder, temp.path() / "alias");
  const auto project = read_project((temp.path() / "alias").string());
  ASSERT_TRUE(project);
  EXPECT_EQ(project->folder, fs::canonical(folder));
}

TEST(ReadProject, ProjectFileProblemsOnlyDropIdAndVersion) {
  TempFolder temp;
  const auto folder = make_project(temp.path() / "p");
  auto project = read_project(folder.string());
  ASSERT_TRUE(project);
  EXPECT_FALSE(project->id);
  EXPECT_FALSE(project->version);

  // One byte over the cap.
  std::string big = R"({"id":"x"})";
  // Trailing spaces are valid JSON, so the text stays well formed and only its size can make the
  // id disappear.
  big.resize(project_file_cap + 1, ' ');
  write_file(folder / ".ssproj", big);
  project = read_project(folder.string());
  ASSERT_TRUE(project);
  EXPECT_FALSE(project->id);

  // Removes one space, which brings the file to exactly the cap, and that is still read.
  big.resize(project_file_cap);
  write_file(folder / ".ssproj", big);
  project = read_project(folder.string());
  ASSERT_TRUE(project);
  EXPECT_EQ(project->id, "x");
}

TEST(ProjectFile, IdAndVersionRules) {
  struct Case {
    const char* json;
    std::optional<std::string> id;
    std::optional<ProjectVersion> version;
  };
  // major and minor must both be whole numbers from 0 to 4294967295, written without a fraction or
  // exponent, or the version is dropped. A bad hotfix or build only becomes 0. id and version are
  // judged apart, so one can survive the other. A text that isn't one JSON object followed by
  // nothing but white space gives neither, and the same goes for a repeated key or a byte order
  // mark.
  const std::vector<Case> cases = {
      {R"({"id":"a","version":{"major":2,"minor":11}})", "a", ProjectVersion{2, 11, 0, 0}},
      {R"({"id":"a","version":{"major":2,"minor":10,"hotfix":2,"build":7}})", "a", ProjectVersion{2, 10, 2, 7}},
      {R"({"version":{"major":2.0,"minor":11}})", std::nullopt, std::nullopt},
      {R"({"version":{"major":-1,"minor":11}})", std::nullopt, std::nullopt},
      {R"({"version":{"major":4294967296,"minor":11}})", std::nullopt, std::nullopt},
      {R"({"version":{"major":2,"minor":1e1}})", std::nullopt, std::nullopt},
      {R"({"version":{"major":4294967295,"minor":0}})", std::nullopt, ProjectVersion{4294967295u, 0, 0, 0}},
      {R"({"version":{"major":2,"minor":11,"hotfix":"1","build":-3}})", std::nullopt, ProjectVersion{2, 11, 0, 0}},
      {R"({"id":5,"version":{"major":2,"minor":11}})", std::nullopt, ProjectVersion{2, 11, 0, 0}},
      {R"({"id":"a","version":{"major":2}})", "a", std::nullopt},
      {R"({"id":"a","version":[2,11]})", "a", std::nullopt},
      {R"(["id","a"])", std::nullopt, std::nullopt},
      {"{\"id\":\"a\"} \t\r\n", "a", std::nullopt},
      {R"({"id":"a"}x)", std::nullopt, std::nullopt},
      {R"({"id":"a"}{})", std::nullopt, std::nullopt},
      {"\xEF\xBB\xBF{\"id\":\"a\"}", std::nullopt, std::nullopt},
      {R"({"id":"a","id":"b"})", std::nullopt, std::nullopt},
      {R"({"id":"a")", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string_view text = c.json;
    const auto info = parse_project_file(Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(info.id, c.id);
    EXPECT_EQ(info.version, c.version);
  }
}

TEST(ProjectFile, ZeroByteIsNotTrailingWhitespace) {
  using namespace std::string_literals;
  // Takes a std::string and passes its size on, so bytes after an embedded zero reach the parser.
  // A plain C string would end at the zero and hide what is being tested.
  const auto info = [](const std::string& s) {
    return parse_project_file(Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  for (const std::string& text :
       {R"({"id":"a","version":{"major":2,"minor":11}})"s + '\0',
        R"({"id":"a","version":{"major":2,"minor":11}})"s + '\0' + "trailing garbage",
        R"({"id":"a","version":{"major":2,"minor":11}} )"s + '\0' + "{}", "\0"s + R"({"id":"a"})"}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_FALSE(info(text).id);
    EXPECT_FALSE(info(text).version);
  }
  // An escaped zero inside a string is JSON like any other character.
  EXPECT_EQ(info(R"({"id":"a\u0000b"})").id, "a\0b"s);
}

TEST(ProjectFile, NestingDeeperThan128LevelsIsRefused) {
  // The outer object is the first level, and depth - 1 arrays go inside it. For 128 that is one
  // object and 127 arrays.
  const auto nested = [](int depth) {
    std::string s = R"({"id":"a","x":)";
    for (int i = 1; i < depth; ++i) s += "[";
    for (int i = 1; i < depth; ++i) s += "]";
    return s + "}";
  };
  const auto read = [](const std::string& s) {
    return parse_project_file(Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())).id;
  };
  EXPECT_EQ(read(nested(128)), "a");
  EXPECT_FALSE(read(nested(129)));
}

TEST(ReadStableFile, TooBigAboveTheCapOnly) {
  TempFolder temp;
  const auto path = temp.path() / "SoundSwitchVenues.bin";
  write_file(path, "");
  // Growing the file this way fills it with zeros, so no content of that size has to be built and
  // written by the test.
  fs::resize_file(path, venues_file_cap);
  const auto at_cap = read_stable_file(path, venues_file_cap);
  ASSERT_TRUE(at_cap);
  EXPECT_EQ(at_cap->bytes.size(), venues_file_cap);
  fs::resize_file(path, venues_file_cap + 1);
  const auto over = read_stable_file(path, venues_file_cap);
  ASSERT_FALSE(over);
  // The size error names the file and leaves the detail empty.
  EXPECT_EQ(over.error(), (ProjectReadError{ProjectReadErrorKind::TooBig, path.string(), {}}));
  EXPECT_EQ(project_read_error_text(over.error()), path.string() + " is too big to be a venue file");
}

// What the seam's callbacks saw: how often the file was changed, and each wait that was asked for.
struct SeamLog {
  int lookups_changed = 0;
  std::vector<std::chrono::milliseconds> waits;
};

TEST(ReadStableFile, KeepsChangingMeansFiveReadsAndFourWaits) {
  TempFolder temp;
  const auto path = temp.path() / "SoundSwitchVenues.bin";
  write_file(path, "abc");
  SeamLog log;
  std::int64_t second = 1600000000;
  // The first callback runs inside each attempt, between the two lookups that must agree. Giving
  // the file a new time on every call means that no attempt can succeed.
  const StableReadSeam seam{[&](int) {
                              ++log.lookups_changed;
                              set_mtime(path, ++second, 0);
                            },
                            [&](std::chrono::milliseconds wait) { log.waits.push_back(wait); }};
  const auto result = read_stable_file(path, venues_file_cap, seam);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ProjectReadErrorKind::KeptChanging);
  EXPECT_EQ(project_read_error_text(result.error()), path.string() + " kept changing while it was read");
  EXPECT_EQ(log.lookups_changed, 5);
  // There is a wait between attempts but none after the last, so five attempts make four waits.
  EXPECT_EQ(log.waits, std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(60)));
}

TEST(ReadStableFile, SettlesByTheThirdAttempt) {
  TempFolder temp;
  const auto path = temp.path() / "SoundSwitchVenues.bin";
  write_file(path, "abc");
  SeamLog log;
  // Attempts count from 1. The first sees the size go from 3 to 6, the second sees only the time
  // change, and the third finds the file at rest. Both size and time are therefore compared, and
  // two waits are recorded.
  const StableReadSeam seam{[&](int attempt) {
                              // A save in progress: the size changes, then the time.
                              if (attempt == 1) write_file(path, "abcdef");
                              if (attempt == 2) set_mtime(path, 1600000000, 0);
                            },
                            [&](std::chrono::milliseconds wait) { log.waits.push_back(wait); }};
  const auto result = read_stable_file(path, venues_file_cap, seam);
  ASSERT_TRUE(result);
  EXPECT_EQ(std::string(result->bytes.begin(), result->bytes.end()), "abcdef");
  EXPECT_EQ(result->last_write, file_time_from_unix(1600000000, 0));
  EXPECT_EQ(log.waits.size(), 2u);
}

TEST(ReadStableFile, FileGoneBetweenLookupsIsIo) {
  TempFolder temp;
  const auto path = temp.path() / "SoundSwitchVenues.bin";
  write_file(path, "abc");
  // The file exists at the first lookup and is gone by the second. This isn't treated as a change
  // worth another attempt but as an error of its own.
  const StableReadSeam seam{[&](int) { fs::remove(path); }, [](std::chrono::milliseconds) {}};
  const auto result = read_stable_file(path, venues_file_cap, seam);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ProjectReadErrorKind::Io);
  EXPECT_EQ(project_read_error_kind_word(result.error()), "io");
  // Only the start is compared, because the rest of the text comes from the system.
  EXPECT_TRUE(project_read_error_text(result.error()).starts_with(path.string() + ": "));
}

TEST(StatPlainFile, RefusesDirectoriesLinksAndPipes) {
  TempFolder temp;
  write_file(temp.path() / "f", "12345");
  fs::create_symlink(temp.path() / "f", temp.path() / "l");
  // A pipe is worth testing because opening one for reading can block until something writes to
  // it.
  ASSERT_EQ(::mkfifo((temp.path() / "p").c_str(), 0600), 0);
  const auto plain = stat_plain_file(temp.path() / "f");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size, 5u);
  // The link is refused although it leads to a plain file, so links aren't followed here. "."
  // stands for the temporary folder itself.
  for (const char* name : {"l", "p", "."}) {
    SCOPED_TRACE(name);
    const auto result = stat_plain_file(temp.path() / name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ProjectReadErrorKind::NotAFile);
  }
  // A path with nothing behind it is an Io error, which keeps "missing" apart from "there, but not
  // a plain file".
  EXPECT_EQ(stat_plain_file(temp.path() / "none").error().kind, ProjectReadErrorKind::Io);
}

TEST(CheckProjectFolder, LastWriteTimeWithoutReading) {
  TempFolder temp;
  const auto folder = make_project(temp.path() / "p");
  set_mtime(folder / "SoundSwitchVenues.bin", 1650000000, 0);
  // On success the result is the venues file's last write time, not the folder's.
  EXPECT_EQ(check_project_folder(folder.string()), file_time_from_unix(1650000000, 0));

  const std::string missing = (temp.path() / "nope").string();
  const auto error = check_project_folder(missing);
  ASSERT_FALSE(error);
  // As with read_project, a missing folder is named by the path as given.
  EXPECT_EQ(error.error(), (ProjectReadError{ProjectReadErrorKind::NotAProject, missing, {}}));
  EXPECT_EQ(project_read_error_text(error.error()),
            missing + " isn't a SoundSwitch project (no SoundSwitchVenues.bin)");
  EXPECT_EQ(project_read_error_kind_word(error.error()), "not-a-project");
}

TEST(ProjectReadError, KindWords) {
  const std::vector<std::pair<ProjectReadErrorKind, std::string_view>> words = {
      {ProjectReadErrorKind::NotAProject, "not-a-project"},
      {ProjectReadErrorKind::NotAFile, "not-a-file"},
      {ProjectReadErrorKind::TooBig, "too-big"},
      {ProjectReadErrorKind::KeptChanging, "kept-changing"},
      {ProjectReadErrorKind::Io, "io"}};
  // The word depends on the kind alone, so the path and detail given here are arbitrary.
  for (const auto& [kind, word] : words) EXPECT_EQ(project_read_error_kind_word({kind, "p", {}}), word);
  EXPECT_EQ(project_read_error_text({ProjectReadErrorKind::NotAFile, "/x/y", {}}), "/x/y isn't a plain file");
  // For Io the text is the path followed by the detail, while NotAFile above has a fixed sentence.
  EXPECT_EQ(project_read_error_text({ProjectReadErrorKind::Io, "/x/y", "Permission denied"}),
            "/x/y: Permission denied");
}

}  // namespace
}  // namespace lumiko::soundswitch
