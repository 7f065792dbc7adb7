/*
 * Runs the show commands against a real store in a temporary folder. A Shows fixture loads an
 * empty folder, so a test starts with the default show my-venue, active and at revision 1. The
 * commands take the store by reference and answer with a std::expected; the tests compare that
 * answer, the index in memory and the files on disk, mostly through expect_index_on_disk. Making a
 * show can also go in steps: reserve_new_show takes a place, write_new_show fills the folder, and
 * list_new_show lists the show, or release_new_show gives the place back.
 */
#include "lumiko/core/show_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The id asked for stands inside the curly quotes, so the cases that compare with this text have
// to ask for "nope".
const char* const kNoShow = "There is no show \u201cnope\u201d.";
// The dash is a non-ASCII en dash and the comparison is byte for byte; a plain hyphen here would
// fail the refusals.
const char* const kBadName = "A show's name is 1–60 characters.";

// The members are initialized in the order they are declared: tmp has to stay first, because both
// paths are built from it. That order also destroys it last, after the store.
struct Shows {
  TempFolder tmp;
  fs::path shows = tmp / "shows";
  fs::path recordings = tmp / "Recordings";
  ShowsStore store;

  Shows() {
    auto loaded = load_shows_index(shows, recordings);
    // A fatal gtest assertion can't be used in a constructor, so a failed load is thrown and gtest
    // reports it as the test's failure.
    if (!loaded) throw std::runtime_error(loaded.error().message);
    store = std::move(*loaded);
  }

  // Ids in index order, so a comparison checks the order of the list as well as its contents.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& show : store.index.shows) out.push_back(show.id);
    return out;
  }
  // The index on disk always matches the one in memory.
  void expect_index_on_disk() const { EXPECT_EQ(read_file(shows / "index.json"), shows_index_text(store.index)); }
};

TEST(ShowCommands, CreateListsTheShowLastAndStoresItsStage) {
  Shows s;
  // The outer spaces are trimmed before the name is kept and before the id is made from it.
  const auto first = create_show(s.store, "  Garden party  ", std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(*first, (ShowInfo{"garden-party", "Garden party"}));
  EXPECT_EQ(s.store.index.active, "my-venue");  // activation is the caller's next step
  auto document = load_show_file(s.store, "garden-party");
  ASSERT_TRUE(document.has_value());
  // Two layers: the outer result says that the load worked, the inner optional is empty because
  // the show was made without a document.
  EXPECT_FALSE(document->has_value());

  // Names may repeat, ids may not: the second "Garden party" finds garden-party taken and gets the
  // suffix -2.
  const auto second = create_show(s.store, "Garden party", nlohmann::json::parse(R"({"version": 15})"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->id, "garden-party-2");
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"my-venue", "garden-party", "garden-party-2"}));
  document = load_show_file(s.store, "garden-party-2");
  ASSERT_TRUE(document.has_value() && document->has_value());
  // The first star opens the std::expected, the second the optional inside it.
  EXPECT_EQ((**document)["version"], 15);

  ASSERT_TRUE(activate_show(s.store, "garden-party-2").has_value());
  EXPECT_EQ(s.store.index.active, "garden-party-2");
  // One index save by the load, two by the creates and one by the activation make 4.
  EXPECT_EQ(s.store.revision, 4u);
  s.expect_index_on_disk();
}

TEST(ShowCommands, ActivatingTheActiveShowSavesAgain) {
  Shows s;
  const auto before = s.store.revision;
  // Choosing the show that is already active is not cut short: the index is saved and the revision
  // rises by one.
  ASSERT_TRUE(activate_show(s.store, "my-venue").has_value());
  EXPECT_EQ(s.store.revision, before + 1);
}

TEST(ShowCommands, RenameChangesOnlyTheDisplayName) {
  Shows s;
  // Gives the show a document before the rename, so that the load below proves it is still found
  // under the unchanged id.
  ASSERT_TRUE(save_show_file(s.store, "my-venue", nlohmann::json::parse(R"({"version": 15})")).has_value());
  ASSERT_TRUE(rename_show(s.store, "my-venue", "\tClub Nine ").has_value());
  EXPECT_EQ(s.store.index.shows, (std::vector<ShowInfo>{{"my-venue", "Club Nine"}}));
  EXPECT_TRUE(load_show_file(s.store, "my-venue")->has_value());
  s.expect_index_on_disk();
}

TEST(ShowCommands, DuplicateCopiesOnlyTheDocumentByteForByte) {
  Shows s;
  // Written by hand, unsorted: the copy must not be rewritten.
  const std::string text = "{\"version\":14,\"a\":1}";
  write_file(s.shows / "my-venue/show.json", text);
  // A previous copy beside the source, to show that a duplicate starts without the source's
  // history.
  write_file(s.shows / "my-venue/show.prev.json", "{}");
  const auto copy = duplicate_show(s.store, "my-venue", "My venue");
  ASSERT_TRUE(copy.has_value()) << copy.error().message;
  // The copy's id comes from the name given for it; "My venue" leads to my-venue, which the source
  // holds, so the suffix is added.
  EXPECT_EQ(*copy, (ShowInfo{"my-venue-2", "My venue"}));
  EXPECT_EQ(read_file(s.shows / "my-venue-2/show.json"), text);
  EXPECT_FALSE(fs::exists(s.shows / "my-venue-2/show.prev.json"));
  // Like a create, a duplicate leaves the active show alone.
  EXPECT_EQ(s.store.index.active, "my-venue");

  // A source without a document gives a copy without one.
  const auto empty = create_show(s.store, "Empty", std::nullopt);
  ASSERT_TRUE(empty.has_value());
  const auto empty_copy = duplicate_show(s.store, "empty", "Empty again");
  ASSERT_TRUE(empty_copy.has_value());
  // The folder is made even when there is no document to put in it.
  EXPECT_TRUE(fs::is_directory(s.shows / empty_copy->id));
  EXPECT_FALSE(load_show_file(s.store, empty_copy->id)->has_value());
  s.expect_index_on_disk();
}

// Past the most shows the store keeps, neither a new show nor a copy is made, and nothing reaches the disk; once
// one is deleted there is room again.
TEST(ShowCommands, NoShowIsMadePastTheMostTheStoreKeeps) {
  Shows s;
  s.store.max_shows = 3;
  ASSERT_TRUE(create_show(s.store, "Bar", std::nullopt).has_value());
  // With my-venue and bar this copy is the third show, so the store is now full.
  ASSERT_TRUE(duplicate_show(s.store, "bar", "Club").has_value());
  const auto revision = s.store.revision;
  // Counts what stands directly in the shows folder, index.json included, so a folder or temporary
  // file left by a refused call would show up.
  const auto folders = std::distance(fs::directory_iterator(s.shows), fs::directory_iterator());
  const std::string too_many = "lumiko keeps up to 3 shows; delete one before making another.";
  const auto created = create_show(s.store, "Hall", nlohmann::json::object());
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().message, too_many);
  const auto copied = duplicate_show(s.store, "bar", "Hall");
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error().message, too_many);
  EXPECT_EQ(s.store.revision, revision);
  EXPECT_EQ(std::distance(fs::directory_iterator(s.shows), fs::directory_iterator()), folders);

  // Deleting the copy frees one place, and the next show joins at the end of the list, after bar.
  ASSERT_TRUE(delete_show(s.store, "club", false).has_value());
  ASSERT_TRUE(create_show(s.store, "Hall", std::nullopt).has_value());
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"my-venue", "bar", "hall"}));
  s.expect_index_on_disk();
}

// Shows made side by side are reserved before any of them is listed: the reserved ones count with the listed, so
// four places left take four shows of 24 asked at once, and every other is refused with the sentence. A show whose
// document can't be written gives its place back.
TEST(ShowCommands, ReservedShowsCountWithTheListedOnes) {
  Shows s;
  s.store.max_shows = 5;  // one listed: four places
  const std::string too_many = "lumiko keeps up to 5 shows; delete one before making another.";
  std::vector<NewShow> reserved;
  int refused = 0;
  for (int i = 0; i < 24; ++i) {
    // A reservation changes the count of taken places but lists nothing: 1 listed and 4 reserved
    // reach the bound of 5, so the calls from the fifth on are refused.
    auto show = reserve_new_show(s.store, "Venue " + std::to_string(i));
    if (show) {
      reserved.push_back(std::move(*show));
    } else {
      EXPECT_EQ(show.error().message, too_many);
      ++refused;
    }
  }
  ASSERT_EQ(reserved.size(), 4u);
  EXPECT_EQ(refused, 20);

  // The first one's document is past the cap: it isn't listed, and its place is free again.
  reserved[0].file.max_bytes = 8;
  ASSERT_FALSE(write_new_show(reserved[0], nlohmann::json{{"name", "longer than eight bytes"}}).has_value());
  // The call takes the store and no show, so it gives back a place, not a particular show. A
  // caller owes it once for a reservation that won't be listed; without it the count stays at 1 +
  // 4 = 5 and the next reserve is refused.
  release_new_show(s.store);
  auto again = reserve_new_show(s.store, "Venue again");
  ASSERT_TRUE(again.has_value()) << again.error().message;
  reserved[0] = std::move(*again);
  // The place given back was taken again by "Venue again", so the store is full once more.
  EXPECT_FALSE(reserve_new_show(s.store, "One too many").has_value());

  for (const NewShow& show : reserved) {
    ASSERT_TRUE(write_new_show(show, std::nullopt).has_value());
    // Listing turns a reserved place into a listed one: the sum stays 5 while the reserved count
    // falls to 0.
    ASSERT_TRUE(list_new_show(s.store, show).has_value());
  }
  EXPECT_EQ(s.store.index.shows.size(), 5u);
  EXPECT_EQ(s.store.reserved, 0u);
  const auto past = create_show(s.store, "Past", std::nullopt);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().message, too_many);
  s.expect_index_on_disk();
}

// The program's bound is 1,000 shows: with 999 listed one more is made, with 1,000 none, in the sentence's words.
TEST(ShowCommands, TheProgramsBoundIs1000Shows) {
  Shows s;
  EXPECT_EQ(s.store.max_shows, 1000u);
  // Fills the index in memory without making folders: i runs from 1 to 998, and with my-venue that
  // is 999. The bound is counted on the index, so this is enough to reach it cheaply.
  for (int i = 1; i < 999; ++i) s.store.index.shows.push_back({"listed-" + std::to_string(i), "Listed"});
  ASSERT_EQ(s.store.index.shows.size(), 999u);
  auto last = reserve_new_show(s.store, "Last");
  ASSERT_TRUE(last.has_value()) << last.error().message;
  ASSERT_TRUE(list_new_show(s.store, *last).has_value());
  EXPECT_EQ(s.store.index.shows.size(), 1000u);
  const auto past = reserve_new_show(s.store, "Past");
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().message, "lumiko keeps up to 1000 shows; delete one before making another.");
}

TEST(ShowCommands, DeleteRemovesTheShowAndOptionallyItsRecordings) {
  struct Case {
    const char* name;
    bool delete_recordings;
    bool recordings_remain;
  };
  const Case cases[] = {{"keeping recordings", false, true}, {"with recordings", true, false}};
  for (const auto& c : cases) {
    Shows s;
    ASSERT_TRUE(create_show(s.store, "Bar", std::nullopt).has_value());
    // The show to be deleted has to be the active one, or the move of the active id to bar below
    // would prove nothing.
    ASSERT_TRUE(activate_show(s.store, "my-venue").has_value());
    write_file(s.shows / "my-venue/show.json", "{}");
    write_file(s.recordings / "my-venue/take.lumikorec", "rec");
    // Another show's recording, which has to survive in both cases.
    write_file(s.recordings / "bar/other.lumikorec", "rec");

    ASSERT_TRUE(delete_show(s.store, "my-venue", c.delete_recordings).has_value()) << c.name;
    EXPECT_EQ(s.ids(), (std::vector<std::string>{"bar"})) << c.name;
    EXPECT_EQ(s.store.index.active, "bar") << c.name;  // the first remaining show
    EXPECT_FALSE(fs::exists(s.shows / "my-venue")) << c.name;
    EXPECT_EQ(fs::exists(s.recordings / "my-venue"), c.recordings_remain) << c.name;
    EXPECT_TRUE(fs::exists(s.recordings / "bar/other.lumikorec")) << c.name;
    s.expect_index_on_disk();
    if (c.recordings_remain) {
      // The leftover recordings folder keeps its name taken for new ids.
      EXPECT_EQ(show_id_from_name(s.store, "My venue"), "my-venue-2");
    }
  }
}

// A recursive delete never enters or removes what the write guard protects:
// the delete is refused with the guard's text before anything changes.
TEST(ShowCommands, DeleteRefusesFoldersHoldingASoundSwitchProject) {
  // The project is planted at project_file, and the refusal has to name project, the folder that
  // holds it, not the file.
  struct Case {
    const char* name;
    const char* project_file;  // a file of the project, relative to the temp folder
    bool delete_recordings;
    const char* project;  // the project folder the refusal names
  };
  // The cases differ in how a project is recognized and where it lies: by the folder's extension,
  // by the files inside a folder with a plain name, and by an extension in capitals. The last lies
  // in the show folder with recordings kept, so that folder is checked whatever the flag says.
  const Case cases[] = {
      {"ssproj folder among the recordings", "Recordings/bar/Venue.ssproj/SoundSwitchVenues.bin", true,
       "Recordings/bar/Venue.ssproj"},
      {"project folder by its files among the recordings", "Recordings/bar/deep/set/SoundSwitchVenues.bin", true,
       "Recordings/bar/deep/set"},
      {"ssproj folder in the show folder", "shows/bar/Old.SSPROJ/SoundSwitchVenues.bin", false, "shows/bar/Old.SSPROJ"},
  };
  for (const auto& c : cases) {
    Shows s;
    ASSERT_TRUE(create_show(s.store, "Bar", std::nullopt).has_value());
    write_file(s.recordings / "bar/take.lumikorec", "rec");
    write_file(s.tmp / c.project_file, "venues");
    // A second project file beside the first. In the case of deep/set the folder's name gives
    // nothing away, so these files are its mark.
    write_file(fs::path(s.tmp / c.project_file).parent_path() / ".ssproj", "{}");
    const auto deleted = delete_show(s.store, "bar", c.delete_recordings);
    ASSERT_FALSE(deleted.has_value()) << c.name;
    EXPECT_EQ(deleted.error().message,
              "lumiko never writes in a SoundSwitch project (" + (s.tmp / c.project).string() + ")")
        << c.name;
    EXPECT_EQ(read_file(s.tmp / c.project_file), "venues") << c.name;
    // The recording beside the project is still there: the check comes before the first removal,
    // not during it.
    EXPECT_TRUE(fs::exists(s.recordings / "bar/take.lumikorec")) << c.name;
    EXPECT_NE(find_show(s.store, "bar"), nullptr) << c.name << ": nothing changed";
    s.expect_index_on_disk();
  }
}

TEST(ShowCommands, DeleteOfAShowWhoseFolderVanishedUnlistsItAndReportsTheError) {
  Shows s;
  ASSERT_TRUE(create_show(s.store, "Bar", std::nullopt).has_value());
  // Takes the folder away behind the store's back, so the index still lists bar when the delete
  // begins.
  fs::remove_all(s.shows / "bar");
  const auto deleted = delete_show(s.store, "bar", false);
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().message, "No such file or directory (os error 2)");
  // The call failed and the show is unlisted all the same. A caller can't read an error from
  // delete_show as "nothing changed"; here the entry would otherwise stay with no folder behind
  // it.
  EXPECT_EQ(find_show(s.store, "bar"), nullptr);
  s.expect_index_on_disk();
}

TEST(ShowCommands, RefusalsAnswerTheirExactMessages) {
  Shows s;
  // Stands in for the recording counter; its answer doesn't matter, as an unknown show is refused.
  const auto count_nothing = [](const fs::path&) { return std::size_t{0}; };
  struct Case {
    const char* name;
    std::expected<void, Error> result;
    std::string message;
  };
  // Drops the value and keeps the error, so that results with different value types fit the one
  // result type of the table.
  auto drop = [](auto&& r) -> std::expected<void, Error> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // The commands run here, while the table is built, from top to bottom on the same store. A
  // refusal that changed something would therefore disturb the cases after it. 61 characters are
  // one past the limit, and a no-break space counts as blank.
  const Case cases[] = {
      {"activate unknown", activate_show(s.store, "nope"), kNoShow},
      {"rename unknown", rename_show(s.store, "nope", "Fine"), kNoShow},
      {"rename to blank", rename_show(s.store, "my-venue", " \u00A0 "), kBadName},
      {"rename too long", rename_show(s.store, "my-venue", std::string(61, 'x')), kBadName},
      {"create blank", drop(create_show(s.store, "", std::nullopt)), kBadName},
      {"duplicate unknown", drop(duplicate_show(s.store, "nope", "Fine")), kNoShow},
      {"duplicate with a bad name", drop(duplicate_show(s.store, "my-venue", std::string(61, 'x'))), kBadName},
      {"delete unknown", delete_show(s.store, "nope", true), kNoShow},
      {"delete the only show", delete_show(s.store, "my-venue", true),
       "This is the only show; make another before deleting it."},
      {"count unknown", drop(count_show_recordings(s.store, "nope", count_nothing)), kNoShow},
      {"load unknown", drop(load_show_file(s.store, "nope")), kNoShow},
      {"save unknown", save_show_file(s.store, "nope", nullptr), kNoShow},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result.error().message, c.message) << c.name;
  }
  // Nothing of it reached the disk.
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"my-venue"}));
  // Revision 1 is the load's own save; a refused command must not add to it.
  EXPECT_EQ(s.store.revision, 1u);
  EXPECT_TRUE(fs::is_directory(s.shows / "my-venue"));
  // The two entries are index.json and the folder my-venue.
  EXPECT_EQ(std::distance(fs::directory_iterator(s.shows), fs::directory_iterator()), 2);
}

TEST(ShowCommands, CountsTheRecordingsOfTheShowsOwnFolder) {
  Shows s;
  fs::path asked;
  // The counting is handed in as a function; count_show_recordings finds the show's folder under
  // the recordings folder, calls the function with it and passes the number on.
  const auto count = count_show_recordings(s.store, "my-venue", [&](const fs::path& folder) {
    asked = folder;
    return std::size_t{3};
  });
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(asked, s.recordings / "my-venue");
}

}  // namespace
}  // namespace lumiko::core
