/*
 * Checks how SoundSwitch projects are located: tidying a path taken from the registry, listing the
 * open and the default project, and recognising the program's process name. The FindProjects tests
 * work on real folders in a temporary directory, because the results depend on links and on which
 * files exist. find_projects takes the open project's path and the music folder, either of which
 * may be absent.
 */
#include "lumiko/soundswitch/finding.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

TEST(TidyRegistryPath, OneBackslashBetweenLevels) {
  struct Case {
    std::string value;
    std::optional<std::string> tidy;
  };
  // White space at both ends goes first, then either kind of slash becomes a single backslash and
  // a trailing one is dropped. Two leading slashes mark a network path and stay, while a single
  // leading one is removed. Variables such as %USERPROFILE% are not expanded. When nothing but
  // spaces or slashes was given, the result is empty.
  const std::vector<Case> cases = {
      {"C:\\Users\\dj\\Music\\SoundSwitch\\default.ssproj", "C:\\Users\\dj\\Music\\SoundSwitch\\default.ssproj"},
      {"C:/Users//dj/Music/SoundSwitch/x.ssproj/", "C:\\Users\\dj\\Music\\SoundSwitch\\x.ssproj"},
      {"  C:\\a\\\\b\\  ", "C:\\a\\b"},
      {"\u00a0C:\\a\u2003", "C:\\a"},  // Unicode white space
      {"\\\\server\\share\\p", "\\\\server\\share\\p"},
      {"//server/share/p", "\\\\server\\share\\p"},
      {"\\a\\b", "a\\b"},
      {"%USERPROFILE%\\Music", "%USERPROFILE%\\Music"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"//", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_registry_path(c.value), c.tidy) << c.value;
}

class FindProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test programs running at the same time out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("lumiko-find-" + std::to_string(::getpid()) +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same id may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir / "Music");
  }
  void TearDown() override { fs::remove_all(dir); }
  // Makes the least that counts as a project: a folder holding a SoundSwitchVenues.bin. The
  // temporary stream closes at the end of its statement, so the file is complete on return.
  fs::path project(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "SoundSwitchVenues.bin") << "x";
    return folder;
  }
  fs::path dir;
};

TEST_F(FindProjects, NothingFound) {
  EXPECT_TRUE(find_projects({}).empty());
  EXPECT_TRUE(find_projects({std::nullopt, dir / "Music"}).empty());
  // A default.ssproj folder without a venues file is no default project.
  fs::create_directories(dir / "Music" / "SoundSwitch" / "default.ssproj");
  EXPECT_TRUE(find_projects({std::nullopt, dir / "Music"}).empty());
}

// The open project is reported even when it can't be used, with exists set to false. A folder that
// is missing altogether keeps the path as given, while one that exists is listed by its canonical
// path.
TEST_F(FindProjects, TheOpenProjectFirstAndKeptEvenWhenMissing) {
  const auto def = project(dir / "Music" / "SoundSwitch" / "default.ssproj");
  const auto open = project(dir / "gig.ssproj");
  EXPECT_EQ(find_projects({open, dir / "Music"}),
            (std::vector<FoundProject>{{fs::canonical(open), ProjectSource::OpenInSoundSwitch, true},
                                       {fs::canonical(def), ProjectSource::Default, true}}));
  const fs::path missing = dir / "gone.ssproj";
  EXPECT_EQ(find_projects({missing, std::nullopt}),
            (std::vector<FoundProject>{{missing, ProjectSource::OpenInSoundSwitch, false}}));
  fs::create_directories(dir / "empty.ssproj");
  EXPECT_EQ(
      find_projects({dir / "empty.ssproj", std::nullopt}),
      (std::vector<FoundProject>{{fs::canonical(dir / "empty.ssproj"), ProjectSource::OpenInSoundSwitch, false}}));
}

TEST_F(FindProjects, TheSameFolderTwiceIsListedOnce) {
  const auto def = project(dir / "Music" / "SoundSwitch" / "default.ssproj");
  // The target comes first and the new link second. Both arguments below then lead to the same
  // folder, and the single entry keeps the source that was found first, the open project.
  fs::create_directory_symlink(dir / "Music", dir / "link");
  const auto found = find_projects({dir / "link" / "SoundSwitch" / "." / "default.ssproj", dir / "Music"});
  EXPECT_EQ(found, (std::vector<FoundProject>{{fs::canonical(def), ProjectSource::OpenInSoundSwitch, true}}));
}

// The name alone isn't enough. A directory called SoundSwitchVenues.bin and a link to nothing
// don't count, but a link to a regular file does. read_project is stricter and refuses such a link
// as NotAFile.
TEST_F(FindProjects, WhatCountsAsAVenuesFile) {
  fs::create_directories(dir / "folder.ssproj" / "SoundSwitchVenues.bin");
  fs::create_directories(dir / "linked.ssproj");
  std::ofstream(dir / "real.bin") << "x";
  fs::create_symlink(dir / "real.bin", dir / "linked.ssproj" / "SoundSwitchVenues.bin");
  fs::create_directories(dir / "broken.ssproj");
  fs::create_symlink(dir / "nothing.bin", dir / "broken.ssproj" / "SoundSwitchVenues.bin");
  for (auto [name, exists] : {std::pair{"folder.ssproj", false}, {"linked.ssproj", true}, {"broken.ssproj", false}}) {
    const auto found = find_projects({dir / name, std::nullopt});
    // One entry is expected each time, because the open project is listed whether or not it has a
    // venues file.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].exists, exists) << name;
  }
}

// The whole name must match, so a longer or shorter ending, a prefix or a missing extension is
// refused.
TEST(ProcessName, OnlySoundSwitchExeInAnyAsciiCase) {
  for (auto [name, match] : std::vector<std::pair<std::string, bool>>{{"SoundSwitch.exe", true},
                                                                      {"soundswitch.EXE", true},
                                                                      {"SOUNDSWITCH.EXE", true},
                                                                      {"SoundSwitch.exe2", false},
                                                                      {"SoundSwitch.ex", false},
                                                                      {"SoundSwitch.exe.bak", false},
                                                                      {"xSoundSwitch.exe", false},
                                                                      {"SoundSwitch", false},
                                                                      {"", false}})
    EXPECT_EQ(is_soundswitch_process_name(name), match) << name;
}

TEST(RunningAnswer, Words) {
  EXPECT_EQ(running_answer(RunningState::Running), "yes");
  EXPECT_EQ(running_answer(RunningState::NotRunning), "no");
  // Not being able to tell has its own word, so it can't be mistaken for "no".
  EXPECT_EQ(running_answer(RunningState::CantTell), "unknown");
}

}  // namespace
}  // namespace lumiko::soundswitch
