/*
 * Checks that guard_write_path refuses targets inside a SoundSwitch project and lets others
 * through. The table tests build real folders, marker files and links under a TempFolder, then
 * hand rows of target and expected folder to expect_guarded, which compares the error's kind and
 * full message. Since the message holds the folder's path, a row also fixes which spelling of that
 * folder is reported. The last test goes on through write_json_store, to see that a refusal leaves
 * nothing on disk.
 */
#include "lumiko/core/write_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "lumiko/core/json_store.hpp"
#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

std::string refusal(const fs::path& project) {
  return "lumiko never writes in a SoundSwitch project (" + project.string() + ")";
}

// A target and the project folder the guard names in refusing it (none: allowed).
struct GuardCase {
  const char* name;
  fs::path target;
  std::optional<fs::path> refused_with;
};

// A failed ASSERT leaves only this function: the remaining rows are skipped, but the calling test
// goes on.
void expect_guarded(std::span<const GuardCase> cases) {
  for (const auto& c : cases) {
    const auto result = guard_write_path(c.target);
    if (!c.refused_with) {
      // The streamed error() is evaluated only when the expectation fails, so it is not read from
      // a result that holds a value.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().kind, ErrorKind::permission_denied) << c.name;
    EXPECT_EQ(result.error().message, refusal(*c.refused_with)) << c.name;
  }
}

TEST(WriteGuard, RefusesTargetsInsideSoundSwitchProjects) {
  TempFolder tmp;
  // Rows that expect a resolved path need a root free of links, or a temp folder reached through a
  // link would make the texts differ.
  const fs::path root = fs::canonical(tmp.path());
  // A real project folder holding both marker files.
  write_file(root / "music/venue/SoundSwitchVenues.bin", "v");
  write_file(root / "music/venue/.ssproj", "p");
  // Only one of the markers: not a project.
  write_file(root / "half/SoundSwitchVenues.bin", "v");
  fs::create_directories(root / "elsewhere");
  // The markers can be seen through this link, so the refusal names the link as spelled, not its
  // destination.
  fs::create_directory_symlink(root / "music/venue", root / "shortcut");
  fs::create_directories(root / "Club.ssproj");
  // Neither the link's name nor the empty folder behind it gives the project away; only the
  // resolved name Club.ssproj does.
  fs::create_directory_symlink(root / "Club.ssproj", root / "club-link");

  const GuardCase cases[] = {
      {"folder named *.ssproj, not existing", root / "SoundSwitch/default.ssproj/notes.json",
       root / "SoundSwitch/default.ssproj"},
      {"extension in another case", root / "x.SSPROJ/a.json", root / "x.SSPROJ"},
      {"the target itself named *.ssproj", root / "mine.ssproj", root / "mine.ssproj"},
      {"folder with both markers, deep and not yet created", root / "music/venue/a/b/c.json", root / "music/venue"},
      {"through a link to a project folder", root / "shortcut/a.json", root / "shortcut"},
      {"through a link, seen only in the resolved form", root / "club-link/sub/a.json", root / "Club.ssproj"},
      {"through .. into a project", root / "elsewhere/../music/venue/a.json", root / "elsewhere/../music/venue"},
      {"only SoundSwitchVenues.bin", root / "half/a.json", std::nullopt},
      {"a component named .ssproj", root / ".ssproj/a.json", std::nullopt},
      {"a name ending in a dot", root / "ssproj./a.json", std::nullopt},
      {"ordinary data folder", root / "data/preferences.json", std::nullopt},
      {"empty path", fs::path(), std::nullopt},
  };
  expect_guarded(cases);
}

TEST(WriteGuard, AMarkerThatIsAFolderDoesNotMakeAProject) {
  TempFolder tmp;
  write_file(tmp / "odd/SoundSwitchVenues.bin", "v");
  // The name is right but it is a folder, so the pair of marker files is incomplete and the write
  // is allowed.
  fs::create_directories(tmp / "odd/.ssproj");
  EXPECT_TRUE(guard_write_path(tmp / "odd/a.json").has_value());
}

// A ".." after a folder that does not exist yet climbs out of the folder that
// the write will make; the kernel then resolves it into the project.
TEST(WriteGuard, DotDotAfterAFolderNotYetMadeStillFindsTheProject) {
  TempFolder tmp;
  const fs::path root = fs::canonical(tmp.path());
  write_file(root / "music/venue/SoundSwitchVenues.bin", "v");
  write_file(root / "music/venue/.ssproj", "p");
  fs::create_directories(root / "elsewhere");

  // In the first row "new/.." leads back to elsewhere and the next ".." to root, so the target is
  // music/venue/a.json. The refusal names the folder without the dots here.
  const GuardCase cases[] = {
      {"one missing folder", root / "elsewhere/new/../../music/venue/a.json", root / "music/venue"},
      {"two missing folders", root / "elsewhere/new/deeper/../../../music/venue/sub/a.json", root / "music/venue"},
      {"missing folder right under the root", root / "new/../music/venue/a.json", root / "music/venue"},
      {"missing folder, then elsewhere", root / "elsewhere/new/../../data/a.json", std::nullopt},
      {"missing folder, staying inside it", root / "elsewhere/new/deeper/../a.json", std::nullopt},
  };
  expect_guarded(cases);

  // A store writer would otherwise make the missing folder and land in the project.
  const auto written = write_json_store(root / "elsewhere/new/../../music/venue/prefs.json", "{}");
  ASSERT_FALSE(written.has_value());
  // Neither the file, its temporary sibling nor the missing folder may be left behind by the
  // refused write.
  EXPECT_FALSE(fs::exists(root / "music/venue/prefs.json"));
  EXPECT_FALSE(fs::exists(root / "music/venue/prefs.json.tmp"));
  EXPECT_FALSE(fs::exists(root / "elsewhere/new"));
}

}  // namespace
}  // namespace lumiko::core
