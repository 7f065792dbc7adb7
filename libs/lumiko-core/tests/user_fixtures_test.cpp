/*
 * Checks the folder of user fixtures, in which each fixture is a JSON file named after its id. The
 * tests follow a fixture through its life: an id becomes a file name, saving writes the file and
 * keeps the content before it, listing sorts files into fixtures and broken ones, and deleting
 * moves the file to .trash. Export to a path of the caller's choice is tested beside that. Each
 * test works in its own TempFolder, and errors are compared as full sentences.
 */
#include "lumiko/core/user_fixtures.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "lumiko/core/json_io.hpp"
#include "lumiko/core/text_file.hpp"
#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Stands still at the given number of milliseconds since 1970, so that names made from the time
// can be compared exactly. A negative number gives a time before 1970.
WallClock fixed_clock(std::int64_t ms) {
  return [ms] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)); };
}

// Sorted because a directory is read in no fixed order. Hidden entries and folders are included
// but not entered, so leftovers such as temporary files show up in a comparison. The folder must
// exist.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// These two tails start with the closing quote: a test puts an opening quote and the id in front
// to get the whole sentence.
const std::string kNotUser = "\" isn't a user fixture id (they start with \"user/\")";
const std::string kBadSlug = "\": after \"user/\" an id has lowercase letters, digits and dashes only";

TEST(UserFixtureFileName, IdsAndTheirErrors) {
  const std::string longest(100, 'a');
  struct Case {
    std::string id;
    std::string answer;  // a file name, or the error text
  };
  // After the prefix come 1 to 100 characters, so 100 letters pass and 101 don't. A dash may stand
  // at the end but not at the start. Without the slash, "user" fails on the prefix, while "user/"
  // has the prefix and fails on what follows it.
  const Case cases[] = {
      {"user/par-64", "par-64.json"},
      {"user/a", "a.json"},
      {"user/par--", "par--.json"},
      {"user/" + longest, longest + ".json"},
      {"user/" + longest + "a", "\"user/" + longest + "a" + kBadSlug},
      {"user/", "\"user/" + kBadSlug},
      {"user/-par", "\"user/-par" + kBadSlug},
      {"user/Par", "\"user/Par" + kBadSlug},
      {"user/par.x", "\"user/par.x" + kBadSlug},
      {"user/../x", "\"user/../x" + kBadSlug},
      {"user/ä", "\"user/ä" + kBadSlug},
      {"users/par", "\"users/par" + kNotUser},
      {"user", "\"user" + kNotUser},
      {"", "\"" + kNotUser},
      {"ofl/acme/par", "\"ofl/acme/par" + kNotUser},
  };
  for (const auto& c : cases) {
    const auto name = user_fixture_file_name(c.id);
    EXPECT_EQ(name ? *name : name.error(), c.answer) << c.id;
  }
}

TEST(UserFixtures, AFolderThatIsMissingListsEmpty) {
  TempFolder tmp;
  EXPECT_EQ(list_user_fixtures(tmp / "fixtures").dump(), R"({"fixtures":[],"broken":[]})");
}

TEST(UserFixtures, TheListingReadsOnlyProfileFilesInByteOrder) {
  TempFolder tmp;
  const fs::path f = tmp / "fixtures";
  write_file(f / "b.json", R"({"id":"user/b"})");
  write_file(f / "a.json", R"({"model":"A","id":"user/a"})");
  // Neither listed nor reported.
  write_file(f / "x.prev.json", R"({"id":"user/x"})");
  write_file(f / "x.json.tmp", R"({"id":"user/x"})");
  write_file(f / "x.json.123-0.tmp", R"({"id":"user/x"})");
  write_file(f / ".x.json", R"({"id":"user/x"})");
  write_file(f / "x.JSON", R"({"id":"user/x"})");
  write_file(f / ".trash/y-1.json", R"({"id":"user/y"})");
  fs::create_directories(f / "d.json");
  // The target is a good fixture, so only being a link keeps this entry out of the list.
  fs::create_symlink(f / "a.json", f / "link.json");
  write_file(f / std::string("bad\xff.json"), R"({"id":"user/bad"})");
  // Upper case sorts first; reported as broken in that order.
  write_file(f / "B.json", R"({"id":"user/b"})");

  const auto list = list_user_fixtures(f);
  // Files come in the order of their names, and members are sorted within each fixture: id is
  // printed before model although a.json has them the other way round.
  EXPECT_EQ(list["fixtures"].dump(), R"([{"id":"user/a","model":"A"},{"id":"user/b"}])");
  EXPECT_EQ(list["broken"].dump(),
            R"([{"file":"B.json","reason":"the file name doesn't match the fixture's id"}])");
  // This function goes by the entry's name and kind and doesn't judge the content, so B.json is
  // here although the listing reports it as broken.
  EXPECT_EQ(list_fixture_files(f), (std::vector<std::string>{"B.json", "a.json", "b.json"}));
}

TEST(UserFixtures, DamagedFilesAreReportedAndNeverLoadedHalf) {
  TempFolder tmp;
  const fs::path f = tmp / "fixtures";
  // An empty reason marks the one file that must load.
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;
  };
  // nlohmann::json by itself skips a byte order mark and lets the last of two equal keys win, so
  // refusing bom.json and dup.json takes checks beyond a plain parse. White space around the
  // object is allowed. An id that isn't text counts as no id.
  const std::vector<Case> cases = {
      {"bom.json", "\xEF\xBB\xBF{\"id\":\"user/bom\"}", "not valid JSON"},
      {"two.json", R"({"id":"user/two"} {})", "not valid JSON"},
      {"cut.json", R"({"id":"user/cut","modes":[{"id":"a")", "not valid JSON"},
      {"dup.json", R"({"id":"user/dup","id":"user/dup"})", "not valid JSON"},
      {"empty.json", "", "not valid JSON"},
      {"list.json", R"([{"id":"user/list"}])", "no fixture id"},
      {"num.json", R"({"id":5})", "no fixture id"},
      {"noid.json", R"({"model":"x"})", "no fixture id"},
      {"par.json", R"({"id":"user/Par"})", "the file name doesn't match the fixture's id"},
      {"par2.json", R"({"id":"fixture/par2"})", "the file name doesn't match the fixture's id"},
      {"ws.json", "\n {\"id\":\"user/ws\"} \r\n\t", ""},
  };
  for (const auto& c : cases) write_file(f / c.name, c.bytes);
  // Root reads any file: the unreadable case needs another user.
  const bool can_lock = ::geteuid() != 0;
  if (can_lock) {
    write_file(f / "locked.json", R"({"id":"user/locked"})");
    fs::permissions(f / "locked.json", fs::perms::none);
  }

  const auto list = list_user_fixtures(f);
  EXPECT_EQ(list["fixtures"].dump(), R"([{"id":"user/ws"}])");
  std::map<std::string, std::string> reasons;
  // A file that wasn't reported reads as an empty reason below, which fails the comparison instead
  // of passing unseen.
  for (const auto& b : list["broken"]) reasons[b["file"]] = b["reason"];
  for (const auto& c : cases) {
    if (c.reason.empty()) continue;
    EXPECT_EQ(reasons[c.name], c.reason) << c.name;
  }
  if (can_lock) {
    EXPECT_EQ(reasons["locked.json"], "Permission denied (os error 13)");
  }
  // The listing changes nothing.
  EXPECT_EQ(read_file(f / "cut.json"), R"({"id":"user/cut","modes":[{"id":"a")");
}

// Three saves in a row show that one older content is kept: after the third, par.prev.json holds
// the second and the first is gone.
TEST(UserFixtures, SavingWritesSortedJsonAndKeepsThePreviousContent) {
  TempFolder tmp;
  // Neither folder exists yet: the first save has to create both.
  const fs::path f = tmp / "deep/fixtures";
  const json first = json::parse(R"({"model":"Ü \"1\"\n","id":"user/par","modes":[],"physical":{},"n":0.1})");
  ASSERT_TRUE(save_user_fixture(f, first));
  // The saved form has sorted names, an indent of two spaces, empty containers on one line and no
  // line break at the end. The letter Ü stays as it is, while quotes and line breaks are escaped.
  EXPECT_EQ(read_file(f / "par.json"),
            "{\n  \"id\": \"user/par\",\n  \"model\": \"Ü \\\"1\\\"\\n\",\n  \"modes\": [],\n  \"n\": 0.1,\n"
            "  \"physical\": {}\n}");
  // The first save has nothing to keep, so no previous file may appear.
  EXPECT_FALSE(fs::exists(f / "par.prev.json"));

  const json second = {{"id", "user/par"}, {"model", "2"}};
  const json third = {{"id", "user/par"}, {"model", "3"}};
  ASSERT_TRUE(save_user_fixture(f, second));
  EXPECT_EQ(json::parse(read_file(f / "par.prev.json")), first);
  ASSERT_TRUE(save_user_fixture(f, third));
  EXPECT_EQ(json::parse(read_file(f / "par.json")), third);
  EXPECT_EQ(json::parse(read_file(f / "par.prev.json")), second);
  EXPECT_EQ(names_in(f), (std::vector<std::string>{"par.json", "par.prev.json"}));
  EXPECT_EQ(list_user_fixtures(f)["fixtures"].dump(), R"([{"id":"user/par","model":"3"}])");
}

// The id is checked before the disk is touched: after all these refusals not even the fixtures
// folder exists.
TEST(UserFixtures, SavingRefusesWhatIsNoUserFixture) {
  TempFolder tmp;
  const fs::path f = tmp / "fixtures";
  struct Case {
    json fixture;
    std::string error;
  };
  const Case cases[] = {
      {json::array(), "the fixture has no id"},
      {nullptr, "the fixture has no id"},
      {{{"model", "x"}}, "the fixture has no id"},
      {{{"id", 3}}, "the fixture has no id"},
      {{{"id", "user/-par"}}, "\"user/-par" + kBadSlug},
      {{{"id", "users/par"}}, "\"users/par" + kNotUser},
  };
  for (const auto& c : cases) {
    const auto saved = save_user_fixture(f, c.fixture);
    ASSERT_FALSE(saved) << c.fixture.dump();
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(f));
}

// The refusal goes by the path alone. Club.ssproj is never created here, and it is a parent of the
// target's folder, so looking only at the last folder would miss it. The message names both the
// file and the project.
TEST(UserFixtures, SavingIntoASoundSwitchProjectIsRefused) {
  TempFolder tmp;
  const fs::path f = tmp / "Club.ssproj/fixtures";
  const auto saved = save_user_fixture(f, {{"id", "user/par"}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), (f / "par.json").string() + ": lumiko never writes in a SoundSwitch project (" +
                               (tmp / "Club.ssproj").string() + ")");
  EXPECT_FALSE(fs::exists(f));
}

TEST(UserFixtures, AFailedSaveReportsThePathAndLeavesNoTemporaryFile) {
  TempFolder tmp;
  const fs::path f = tmp / "fixtures";
  // A folder where the file belongs: the rename over it fails.
  fs::create_directories(f / "par.json/inner");
  const auto saved = save_user_fixture(f, {{"id", "user/par"}, {"model", "2"}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), (f / "par.json").string() + ": Is a directory (os error 21)");
  // With par.json alone in the folder, the temporary file has been cleaned up and the folder in
  // the way wasn't kept as a previous file.
  EXPECT_EQ(names_in(f), (std::vector<std::string>{"par.json"}));
  EXPECT_TRUE(fs::is_directory(f / "par.json/inner"));
}

// The name in the trash is the id's last part, a dash and the clock's milliseconds: par at
// 1700000000123 becomes par-1700000000123.json.
TEST(UserFixtures, DeletingMovesTheFileToTheTrash) {
  TempFolder tmp;
  const fs::path f = tmp / "fixtures";
  ASSERT_TRUE(save_user_fixture(f, {{"id", "user/par"}, {"model", "1"}}));
  ASSERT_TRUE(save_user_fixture(f, {{"id", "user/par"}, {"model", "2"}}));
  ASSERT_TRUE(delete_user_fixture(f, "user/par", fixed_clock(1700000000123)));
  // Only the current file moves. The previous content stays where it was, and the listing below
  // must not bring the fixture back from it.
  EXPECT_EQ(names_in(f), (std::vector<std::string>{".trash", "par.prev.json"}));
  EXPECT_EQ(names_in(f / ".trash"), (std::vector<std::string>{"par-1700000000123.json"}));
  EXPECT_EQ(json::parse(read_file(f / ".trash/par-1700000000123.json"))["model"], "2");
  EXPECT_EQ(list_user_fixtures(f)["fixtures"].dump(), "[]");

  // The file left over from the earlier save doesn't count as the fixture, so a second delete
  // finds nothing.
  const auto again = delete_user_fixture(f, "user/par", fixed_clock(1700000000124));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "no fixture user/par");
  // A clock before 1970 counts as 0; a save after the delete makes the file anew.
  ASSERT_TRUE(save_user_fixture(f, {{"id", "user/par"}}));
  ASSERT_TRUE(delete_user_fixture(f, "user/par", fixed_clock(-5)));
  EXPECT_TRUE(fs::exists(f / ".trash/par-0.json"));

  // A malformed id gets the same sentence as in user_fixture_file_name, not the one about a
  // missing fixture.
  const auto bad = delete_user_fixture(f, "ofl/par", fixed_clock(1));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "\"ofl/par" + kNotUser);
}

TEST(UserFixtures, ExportWritesThroughAFreshTemporaryFile) {
  TempFolder tmp;
  const fs::path target = tmp / "a.json";
  // Neighbours that the target's own extension would name as a temporary file.
  write_file(tmp / "a.tmp", "mine");
  write_file(tmp / "a.lumikofixture.tmp", "mine too");
  write_file(target, "old");
  const json file = json::parse(R"({"formatVersion":1,"format":"lumiko-fixture","id":"user/x"})");
  ASSERT_TRUE(export_fixture_file(target, file));
  EXPECT_EQ(read_file(target),
            "{\n  \"format\": \"lumiko-fixture\",\n  \"formatVersion\": 1,\n  \"id\": \"user/x\"\n}");
  EXPECT_EQ(read_file(tmp / "a.tmp"), "mine");
  EXPECT_EQ(read_file(tmp / "a.lumikofixture.tmp"), "mine too");
  // No temporary file is left, and there is no a.prev.json either: unlike a save, an export
  // doesn't keep the content it replaces.
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"a.json", "a.lumikofixture.tmp", "a.tmp"}));

  // A link at the target is replaced, never written through.
  write_file(tmp / "elsewhere.txt", "keep");
  fs::create_symlink(tmp / "elsewhere.txt", tmp / "link.json");
  ASSERT_TRUE(export_fixture_file(tmp / "link.json", file));
  EXPECT_EQ(read_file(tmp / "elsewhere.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(tmp / "link.json"));
}

// Unlike a save, an export doesn't create a missing parent folder but reports it.
TEST(UserFixtures, ExportErrors) {
  TempFolder tmp;
  struct Case {
    fs::path path;
    json file;
    std::string error;
  };
  const Case cases[] = {
      {tmp / "a.json", json::array(), "a fixture file is a JSON object"},
      {tmp / "a.json", "text", "a fixture file is a JSON object"},
      {tmp / "missing/a.json", json::object(),
       (tmp / "missing/a.json").string() + ": No such file or directory (os error 2)"},
      {tmp / "x.ssproj/a.json", json::object(),
       (tmp / "x.ssproj/a.json").string() + ": lumiko never writes in a SoundSwitch project (" +
           (tmp / "x.ssproj").string() + ")"},
  };
  for (const auto& c : cases) {
    const auto written = export_fixture_file(c.path, c.file);
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), c.error);
  }
  // Holds for all rows together: a refused export leaves neither a file nor a folder behind.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// One cap for a user fixture's file, on write and on read: one byte under it,
// at it, and one past it (refused with its sentence, the last saved file kept).
TEST(UserFixtures, TheCapHoldsOnWriteAndOnRead) {
  TempFolder tmp;
  const auto f = tmp / "fixtures";
  // The size of the text with an empty pad. Each x adds exactly one byte, as it needs no escape,
  // so a pad of size - base letters makes a text of exactly the wanted size.
  const std::size_t base = to_json_text(json{{"id", "user/big"}, {"pad", ""}}).size();
  std::string last;
  // The order matters: the size at the cap has to be saved before the one past it, which must
  // leave that file in place.
  for (const std::uint64_t size : {kUserFixtureMaxBytes - 1, kUserFixtureMaxBytes, kUserFixtureMaxBytes + 1}) {
    const json fixture{{"id", "user/big"}, {"pad", std::string(static_cast<std::size_t>(size) - base, 'x')}};
    ASSERT_EQ(to_json_text(fixture).size(), size);
    const auto saved = save_user_fixture(f, fixture);
    const auto list = list_user_fixtures(f);
    if (size > kUserFixtureMaxBytes) {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error(), kUserFixtureTooLarge);
      // The refused save changed nothing: the listing still gives the pad of the file that is
      // exactly at the cap.
      EXPECT_EQ(list["fixtures"][0]["pad"].get<std::string>(), last);
      continue;
    }
    ASSERT_TRUE(saved.has_value()) << saved.error();
    // Reading back at the full cap shows that both sides include the limit. Were the reader
    // stricter, a file just saved would be listed as broken.
    ASSERT_EQ(list["fixtures"].size(), 1u) << list["broken"].dump();
    EXPECT_EQ(list["broken"].size(), 0u);
    last = fixture["pad"].get<std::string>();
    EXPECT_EQ(list["fixtures"][0]["pad"].get<std::string>(), last);
  }
}


}  // namespace
}  // namespace lumiko::core
