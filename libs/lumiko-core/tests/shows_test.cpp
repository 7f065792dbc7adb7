/*
 * Checks how the show store reads, repairs and writes its files. A Disk gives a test its own
 * folders; the test plants files there, calls load and compares the ShowsStore with what is left
 * on disk. The index is covered first, with its repairs, rebuilds and refused ids, then the rules
 * for names and ids, then the documents with their previous and version copies, damage and size
 * caps. A document load has three outcomes to keep apart: an error, success without a document,
 * and success with one. The clock is fixed, so the names of files set aside can be foretold.
 */
#include "lumiko/core/shows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumiko/core/show_names.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/text_file.hpp"
#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Seconds since the Unix epoch. The value ends up in file names, as in
// index.broken-1700000000.json.
constexpr std::uint64_t kNow = 1'700'000'000;

// Gives a callable that answers the same moment at each call, so nothing here depends on when the
// test runs.
WallClock fixed_clock() {
  return [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); };
}

// Building a Disk only forms the paths; load is a separate step so that a test can plant files
// before it. A second load gives a new store from the same folders, as a restart of the program
// would. tmp has to be declared first, since the paths are made from it.
struct Disk {
  TempFolder tmp;
  fs::path shows = tmp / "data/shows";
  fs::path recordings = tmp / "Documents/lumiko/Recordings";

  std::expected<ShowsStore, Error> load() const { return load_shows_index(shows, recordings, fixed_clock()); }
};

// An index save, with whatever stands at the index's temporary names.
bool activate_show_for_test(ShowsStore& store) { return save_shows_index(store, store.index).has_value(); }

std::vector<std::string> ids_of(const ShowsIndex& index) {
  std::vector<std::string> ids;
  for (const auto& show : index.shows) ids.push_back(show.id);
  return ids;
}

// Compared byte for byte, so it also fixes the layout: two spaces of indent, members in
// alphabetical order and no newline at the end.
const char* const kDefaultIndex =
    "{\n"
    "  \"active\": \"my-venue\",\n"
    "  \"shows\": [\n"
    "    {\n"
    "      \"id\": \"my-venue\",\n"
    "      \"name\": \"My venue\"\n"
    "    }\n"
    "  ]\n"
    "}";

TEST(ShowsStore, AFirstStartMakesTheDefaultShow) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  // Set here, where there was no folder to start from; the rebuild cases in the next test expect
  // it to be false.
  EXPECT_TRUE(store->fresh);
  // The revision counts index saves, and the load has just written the default index once.
  EXPECT_EQ(store->revision, 1u);
  EXPECT_TRUE(fs::is_directory(disk.shows / "my-venue"));
  EXPECT_EQ(read_file(disk.shows / "index.json"), kDefaultIndex);
  EXPECT_FALSE(fs::exists(disk.shows / "index.json.tmp"));
  // Loading makes the shows folder but leaves the recordings folder to be made when it is needed.
  EXPECT_FALSE(fs::exists(disk.recordings));
  const auto document = load_show_file(*store, "my-venue");
  ASSERT_TRUE(document.has_value());
  EXPECT_FALSE(document->has_value());
}

TEST(ShowsStore, RebuildsTheIndexFromTheShowFolders) {
  // A case lists what stands in the shows folder before a load that finds no index.json.
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    std::vector<std::string> files;  // beside the folders, with content "x"
    std::vector<std::string> expected_ids;
    const char* expected_name_of_first;
    bool fresh;
  };
  // A rebuilt show takes its folder's name as id and as display name. The exception is a lone
  // my-venue without a show.json, which gets the default "My venue". Sorting is by byte value, so
  // "A" (0x41) comes before "b" (0x62), and the plain file stray.txt is passed over.
  const Case cases[] = {
      {"only an empty my-venue", {"my-venue"}, {}, {"my-venue"}, "My venue", false},
      {"my-venue holding a show", {"my-venue"}, {"my-venue/show.json"}, {"my-venue"}, "my-venue", false},
      {"byte order, capitals first", {"b", "A", "my-venue"}, {"stray.txt"}, {"A", "b", "my-venue"}, "A", false},
      {"names with a backslash are not shows", {"ok", "bad\\name"}, {}, {"ok"}, "ok", false},
  };
  for (const auto& c : cases) {
    Disk disk;
    for (const auto& folder : c.folders) fs::create_directories(disk.shows / folder);
    // The content "x" is no JSON, yet my-venue still counts as holding a show: the rebuild doesn't
    // need a readable document.
    for (const auto& file : c.files) write_file(disk.shows / file, "x");
    auto store = disk.load();
    ASSERT_TRUE(store.has_value()) << c.name << ": " << store.error().message;
    EXPECT_EQ(ids_of(store->index), c.expected_ids) << c.name;
    // A rebuild has no record of which show was active, so it takes the first in the sorted list.
    EXPECT_EQ(store->index.active, c.expected_ids.front()) << c.name;
    EXPECT_EQ(store->index.shows.front().name, c.expected_name_of_first) << c.name;
    EXPECT_EQ(store->fresh, c.fresh) << c.name;
    EXPECT_EQ(store->revision, 1u) << c.name;
  }
}

TEST(ShowsStore, ADamagedIndexIsSetAsideAndRebuilt) {
  const std::string broken_name = "index.broken-" + std::to_string(kNow) + ".json";
  // In order: no JSON, no list of shows, an empty list, a show without a name, a repeated member,
  // a byte order mark, and a byte that isn't UTF-8. A parser that keeps the last of two equal
  // members would let the fifth through.
  const char* const cases[] = {
      "not json",
      R"({"active": "a"})",
      R"({"active": "a", "shows": []})",
      R"({"active": "a", "shows": [{"id": "a"}]})",
      R"({"active": "a", "active": "a", "shows": [{"id": "a", "name": "A"}]})",
      "\xEF\xBB\xBF{\"active\": \"a\", \"shows\": [{\"id\": \"a\", \"name\": \"A\"}]}",
      "{\"active\": \"a\", \"shows\": [{\"id\": \"a\", \"name\": \"\xFF\"}]}",
  };
  for (const char* damaged : cases) {
    Disk disk;
    fs::create_directories(disk.shows / "a");
    // None of the damaged texts mentions z, so finding it in the index proves that the list came
    // from the folders.
    fs::create_directories(disk.shows / "z");
    write_file(disk.shows / "index.json", damaged);
    auto store = disk.load();
    ASSERT_TRUE(store.has_value()) << damaged << ": " << store.error().message;
    EXPECT_EQ(ids_of(store->index), (std::vector<std::string>{"a", "z"})) << damaged;
    // The name is the folder's "a", not the "A" that some of the texts carry: nothing is salvaged
    // from a damaged index.
    EXPECT_EQ(store->index.shows.front().name, "a") << damaged;
    // The damaged file is moved aside unchanged, so its content can still be recovered by hand.
    EXPECT_EQ(read_file(disk.shows / broken_name), damaged);
  }
}

TEST(ShowsStore, AnIndexThatCannotBeReadStopsTheLoad) {
  Disk disk;
  fs::create_directories(disk.shows / "index.json");  // a folder: no file to read
  const auto store = disk.load();
  // Being unable to read the index is not the same as finding it damaged: the load fails and
  // nothing is set aside or rebuilt, which could replace a good list because of a passing fault.
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().message, (disk.shows / "index.json").string() + ": not a file");
  EXPECT_TRUE(fs::is_directory(disk.shows / "index.json"));
}

TEST(ShowsStore, AnActiveIdThatNamesNoShowIsRepairedOnce) {
  Disk disk;
  // Members in another order and the unknown member "colour" do no harm. Neither show has a folder
  // here, and both stay listed, so the load doesn't check entries against the disk.
  write_file(disk.shows / "index.json",
             R"({"shows": [{"name": "Club", "id": "club", "colour": 1}, {"id": "bar", "name": "Bar"}],
                 "active": "gone"})");
  auto store = disk.load();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  EXPECT_EQ(store->index.active, "club");
  // The repair is saved by the load itself, in one write.
  EXPECT_EQ(store->revision, 1u);
  EXPECT_EQ(store->index.shows[0], (ShowInfo{"club", "Club"}));
  EXPECT_EQ(read_file(disk.shows / "index.json"), shows_index_text(store->index));

  // A sound index is taken as it is and not written again.
  auto again = disk.load();
  ASSERT_TRUE(again.has_value());
  // Still 0, as this load had nothing to save.
  EXPECT_EQ(again->revision, 0u);
  EXPECT_EQ(again->index, store->index);
}

TEST(ShowsStore, IdsThatLeaveTheShowsFolderAreNeverUsed) {
  Disk disk;
  // Something outside the shows folder that a crafted id would reach.
  write_file(disk.tmp / "data/outside/keep.txt", "precious");
  fs::create_directories(disk.shows / "club");
  // An absolute id inside the test's own folder, so a fault cannot write elsewhere.
  const std::string absolute = (disk.tmp / "data/outside").string();
  // The ids climb out of the folder, name the folder itself, are empty, absolute, or hold a
  // separator. An absolute one matters because joining it to a std::filesystem path replaces the
  // left side altogether. The last begins with a real id and climbs out after it, so checking the
  // start of an id would not be enough.
  const std::string bad_ids[] = {"../outside", "..", ".", "", absolute, "a/b", "a\\b", "club/../../outside"};
  std::string index = R"({"active": "../outside", "shows": [{"id": "club", "name": "Club night"})";
  // dump writes the id as a JSON string with its backslashes escaped, so the index stays well
  // formed and it is the ids that are refused, not the text.
  for (const auto& id : bad_ids) index += R"(, {"id": )" + nlohmann::json(id).dump() + R"(, "name": "x"})";
  // The zero byte is written as a JSON escape and appears only once the text is parsed.
  index += R"(, {"id": "nul\u0000byte", "name": "x"}]})";
  write_file(disk.shows / "index.json", index);

  auto store = disk.load();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  // Bad entries are dropped one by one; the good one keeps its display name, which a rebuild from
  // the folders would have lost.
  EXPECT_EQ(store->index.shows, (std::vector<ShowInfo>{{"club", "Club night"}}));
  EXPECT_EQ(store->index.active, "club");
  EXPECT_EQ(read_file(disk.shows / "index.json"), shows_index_text(store->index));
  // The document calls are asked directly too, with ids that did not come from the index, and must
  // answer as for an unknown show.
  for (const auto& id : bad_ids) {
    EXPECT_EQ(load_show_file(*store, id).error().message, "There is no show \u201c" + id + "\u201d.");
    EXPECT_FALSE(save_show_file(*store, id, nlohmann::json::object()).has_value());
  }
  EXPECT_EQ(read_file(disk.tmp / "data/outside/keep.txt"), "precious");

  // With nothing usable left, the index is set aside and rebuilt from the folders.
  Disk only_bad;
  fs::create_directories(only_bad.shows / "club");
  write_file(only_bad.shows / "index.json", R"({"active": "..", "shows": [{"id": "..", "name": "x"}]})");
  auto rebuilt = only_bad.load();
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(ids_of(rebuilt->index), (std::vector<std::string>{"club"}));
  EXPECT_TRUE(fs::exists(only_bad.shows / ("index.broken-" + std::to_string(kNow) + ".json")));
}

TEST(ShowsStore, AFailedIndexSaveLeavesMemoryAsItWas) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  const ShowsIndex before = store->index;
  // index.json turned into a non-empty folder: the rename over it fails.
  fs::remove(disk.shows / "index.json");
  write_file(disk.shows / "index.json/x", "x");
  // The change is made on a copy and handed to save_shows_index beside the store. The store takes
  // it over when the write has succeeded, so a failed save leaves memory and revision in step with
  // each other.
  auto changed = before;
  changed.shows.push_back({"other", "Other"});
  const auto saved = save_shows_index(*store, changed);
  ASSERT_FALSE(saved.has_value());
  // The text and number differ with the cause the system reports, so the test asks just for the
  // form of a system error.
  EXPECT_NE(saved.error().message.find("(os error "), std::string::npos);
  EXPECT_EQ(store->index, before);
  EXPECT_EQ(store->revision, 1u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(disk.shows)) left.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"index.json", "my-venue"})) << "the temporary file is removed";
}

// The store's own file names in the shows folder are never show ids: deleting
// such a show would delete the index, saving it would block the index saves.
TEST(ShowsStore, TheStoresOwnFileNamesAreNoShowIds) {
  Disk disk;
  fs::create_directories(disk.shows / "club");
  // The names are the index itself, two forms of its temporary name and a damaged index set aside.
  // The active id is one of them as well, so it has to move to club, the one entry left.
  write_file(disk.shows / "index.json",
             R"({"active": "index.json", "shows": [{"id": "index.json", "name": "A"},
                 {"id": "index.json.tmp", "name": "B"}, {"id": "index.json.4242-0.tmp", "name": "C"},
                 {"id": "index.broken-1700000000.json", "name": "D"}, {"id": "club", "name": "Club"}]})");
  auto store = disk.load();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  EXPECT_EQ(ids_of(store->index), (std::vector<std::string>{"club"}));
  EXPECT_EQ(store->index.active, "club");
  // Dropped entries leave a note, so the repair is not silent.
  EXPECT_FALSE(store->notes.empty());

  // Nor are folders of those names taken when the index is rebuilt.
  Disk rebuilt;
  // As there is no index here, the load goes through the folders, and two of the three have to be
  // passed over.
  for (const char* name : {"index.json.tmp", "index.broken-1.json", "zoo"})
    fs::create_directories(rebuilt.shows / name);
  auto again = rebuilt.load();
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(ids_of(again->index), (std::vector<std::string>{"zoo"}));

  for (const char* id : {"index.json", "index.json.tmp", "index.json.1-0.tmp", "index.broken-5.json"}) {
    EXPECT_FALSE(is_plain_show_id(id)) << id;
  }
  // Near misses that stay allowed: the reserved names start with "index." and not just with
  // "index", and my-index.json has the word further on.
  for (const char* id : {"index", "index-json", "my-index.json", "club"}) EXPECT_TRUE(is_plain_show_id(id)) << id;
  // 255 bytes is the usual limit for one file name, and an id has to serve as a folder name.
  EXPECT_TRUE(is_plain_show_id(std::string(255, 'a')));
  EXPECT_FALSE(is_plain_show_id(std::string(256, 'a')));
}

// A hand-edited index may hold names that the program would never take; they
// are brought within the name rules on load (every status carries them).
TEST(ShowsStore, NamesThatBreakTheNameRulesAreCutOnLoad) {
  Disk disk;
  // One MiB of name, far past the 60 characters allowed.
  const std::string huge(1 << 20, 'x');
  write_file(disk.shows / "index.json", R"({"active": "a", "shows": [{"id": "a", "name": ")" + huge +
                                            R"("}, {"id": "b", "name": " \t "}, {"id": "c", "name": "  Fine  "}]})");
  auto store = disk.load();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  ASSERT_EQ(store->index.shows.size(), 3u);
  EXPECT_EQ(store->index.shows[0], (ShowInfo{"a", std::string(60, 'x')}));
  // A blank name can't be cut to something valid, so the show's id takes its place.
  EXPECT_EQ(store->index.shows[1], (ShowInfo{"b", "b"}));
  EXPECT_EQ(store->index.shows[2], (ShowInfo{"c", "  Fine  "}));  // within the rules: kept as written
  // One note for the cut name and one for the blank one; the third name was left alone.
  EXPECT_EQ(store->notes.size(), 2u);
  EXPECT_EQ(read_file(disk.shows / "index.json"), shows_index_text(store->index));
  // Trimming comes before cutting. Cutting "  " and 70 letters to 60 characters first would leave
  // only 58 letters.
  EXPECT_EQ(name_within_rules("  " + std::string(70, 'y') + "  ", "id"), std::string(60, 'y'));
  // 59 letters, a space and "z" make 61 characters. The cut to 60 ends on the space, so the result
  // has to be trimmed once more, which leaves 59.
  EXPECT_EQ(name_within_rules(std::string(59, 'y') + " z", "id"), std::string(59, 'y'));
}

TEST(ShowNames, NamesAreTrimmedAndCountedInScalarValues) {
  const std::string sixty(60, 'x');
  std::string sixty_astral;
  for (int i = 0; i < 60; ++i) sixty_astral += "\U0001F3B5";  // outside the BMP: 2 UTF-16 units, 4 bytes
  struct Case {
    std::string name;
    std::optional<std::string> trimmed;  // none: refused
  };
  // Trimming comes before counting: 60 letters between two wide spaces pass. The blanks include
  // the no-break space, the ideographic space and the em space. Sixty notes are 240 bytes or 120
  // UTF-16 units, so a count in either unit would refuse a name that is allowed.
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\u00A0\u3000\t\n", std::nullopt},
      {sixty, sixty},
      {sixty + "x", std::nullopt},
      {sixty_astral, sixty_astral},
      {sixty_astral + "\U0001F3B5", std::nullopt},
      {"  Garden party \u2003", "Garden party"},
      {"\u3000" + sixty + "\u00A0", sixty},
      {"in  between", "in  between"},
  };
  for (const auto& c : cases) {
    const auto checked = check_show_name(c.name);
    if (c.trimmed) {
      ASSERT_TRUE(checked.has_value()) << c.name;
      EXPECT_EQ(*checked, *c.trimmed);
    } else {
      ASSERT_FALSE(checked.has_value()) << c.name;
      EXPECT_EQ(checked.error().message, "A show's name is 1–60 characters.");
    }
  }
}

TEST(ShowNames, IdsAreMadeFromNamesAndKeptFree) {
  // ASCII letters become lower case, digits stay, and a run of anything else becomes one hyphen,
  // dropped at the ends; with nothing left the base is "show". The cut to 40 comes last: 39
  // letters and " b" give 41 characters with the hyphen, so the cut removes the b and the hyphen
  // stays at the end.
  const struct {
    std::string name;
    std::string base;
  } bases[] = {
      {"My venue", "my-venue"},
      {"Rock & Roll!", "rock-roll"},
      {"\u00DCn\u00EFcode", "n-code"},
      {"\u00C4pfel", "pfel"},
      {"***", "show"},
      {"---", "show"},
      {"Stage_2 (B)", "stage-2-b"},
      {std::string(45, 'a'), std::string(40, 'a')},
      {std::string(39, 'a') + " b", std::string(39, 'a') + "-"},
  };
  for (const auto& c : bases) EXPECT_EQ(show_id_base(c.name), c.base) << c.name;

  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(show_id_from_name(*store, "My venue"), "my-venue-2");  // listed
  // A recordings folder alone keeps an id taken; otherwise a new show would take over the
  // recordings of a deleted one.
  fs::create_directories(disk.recordings / "club");
  EXPECT_EQ(show_id_from_name(*store, "Club"), "club-2");  // a recordings folder
  fs::create_directories(disk.shows / "bar");
  fs::create_directories(disk.shows / "bar-2");
  // Neither folder is listed in the index, yet both block their names, so the count goes on to 3.
  EXPECT_EQ(show_id_from_name(*store, "Bar"), "bar-3");  // show folders
  const std::string long_base(40, 'z');
  fs::create_directories(disk.shows / long_base);
  // The name is lowered and cut to 40 characters first and the suffix is added after that, so an
  // id can be longer than 40.
  EXPECT_EQ(show_id_from_name(*store, std::string(50, 'Z')), long_base + "-2");
}

TEST(ShowDocuments, SavesKeepThePreviousAndTheLastOfEachVersion) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  const fs::path folder = disk.shows / "my-venue";
  // An ASSERT inside the lambda leaves the lambda, not the test, so the test goes on after a
  // failed save.
  auto save = [&](const char* text) {
    const auto saved = save_show_file(*store, "my-venue", nlohmann::json::parse(text));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
  };

  save(R"({"version": 14, "name": "first"})");
  // The first save replaces nothing, so there is nothing to keep.
  EXPECT_FALSE(fs::exists(folder / "show.prev.json"));
  const std::string v14 = read_file(folder / "show.json");
  // Saved text has sorted members, whatever order the document was written in.
  EXPECT_EQ(v14, "{\n  \"name\": \"first\",\n  \"version\": 14\n}");

  // The version rises from 14 to 15, so the replaced file is kept twice: as the previous copy,
  // which the next save overwrites, and under its own version.
  save(R"({"version": 15, "name": "second", "b": {"z": 1, "a": "é"}})");
  EXPECT_EQ(read_file(folder / "show.v14.json"), v14);
  EXPECT_EQ(read_file(folder / "show.prev.json"), v14);
  EXPECT_EQ(read_file(folder / "show.json"),
            "{\n  \"b\": {\n    \"a\": \"é\",\n    \"z\": 1\n  },\n  \"name\": \"second\",\n  \"version\": 15\n}");
  const std::string v15 = read_file(folder / "show.json");

  // The version stays at 15, so only the previous copy moves on.
  save(R"({"version": 15, "name": "third"})");
  EXPECT_EQ(read_file(folder / "show.v14.json"), v14);  // never overwritten
  EXPECT_EQ(read_file(folder / "show.prev.json"), v15);

  save(R"({"version": 13})");  // lower: no version copy, previous still kept
  EXPECT_FALSE(fs::exists(folder / "show.v15.json"));
  // The previous copy is the file just replaced, even when the new document has a lower version.
  EXPECT_NE(read_file(folder / "show.prev.json").find("third"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "show.json.tmp"));

  const auto loaded = load_show_file(*store, "my-venue");
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ(**loaded, nlohmann::json::parse(R"({"version": 13})"));
}

// A previous copy that already is a second name of show.json is kept as it is, with no new link left beside it.
TEST(ShowDocuments, APreviousCopyThatIsTheShowFileLeavesNoLinkBehind) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  const fs::path folder = disk.shows / "my-venue";
  fs::create_directories(folder);
  write_file(folder / "show.json", R"({"version": 14})");
  // Both names now lead to the same file on disk. POSIX rename between two names of one file
  // succeeds and does nothing, so a new link meant to replace the copy would be left lying beside
  // it.
  fs::create_hard_link(folder / "show.json", folder / "show.prev.json");
  ASSERT_TRUE(save_show_file(*store, "my-venue", nlohmann::json::parse(R"({"version": 14, "b": 1})")).has_value());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"show.json", "show.prev.json"}));
  // The old text survives under the second name, so the save puts a new file at show.json; writing
  // into the existing one would have changed both.
  EXPECT_EQ(read_file(folder / "show.prev.json"), R"({"version": 14})");
}

// A save keeps the file it replaces under its version only when both the new document and the stored file have a
// true version, the stored one the lower.
TEST(ShowDocuments, VersionCopiesNeedTwoTrueVersions) {
  // name is the version copy expected after new_version is saved over old_text, or none.
  struct Case {
    std::optional<std::uint64_t> new_version;
    const char* old_text;
    std::optional<std::string> name;
  };
  // A true version is an unsigned whole number at the top level: 14.0, "14" and -1 are none, and
  // an equal or higher stored one makes no copy. The last pair are neighbours at the top of the
  // 64-bit range; held as doubles they would be equal and no copy would be made.
  const Case cases[] = {
      {15, R"({"version": 14})", "show.v14.json"},
      {15, R"({"version": 15})", std::nullopt},
      {15, R"({"version": 16})", std::nullopt},
      {15, R"({"version": 14.0})", std::nullopt},
      {15, R"({"version": "14"})", std::nullopt},
      {15, R"({"version": -1})", std::nullopt},
      {15, R"([14])", std::nullopt},
      {15, R"({"version": 14)", "show.v14.json"},  // read up to the member only
      {15, R"({"version" 14})", std::nullopt},
      {15, R"({})", std::nullopt},
      {std::nullopt, R"({"version": 14})", std::nullopt},
      {18446744073709551615u, R"({"version": 18446744073709551614})", "show.v18446744073709551614.json"},
  };
  for (const auto& c : cases) {
    Disk disk;
    auto store = disk.load();
    ASSERT_TRUE(store.has_value());
    const fs::path folder = disk.shows / "my-venue";
    fs::create_directories(folder);
    // Written directly and not through save_show_file, as several of these texts are no valid
    // documents.
    write_file(folder / "show.json", c.old_text);
    nlohmann::json document = nlohmann::json::object();
    if (c.new_version) document["version"] = *c.new_version;
    ASSERT_TRUE(save_show_file(*store, "my-venue", document).has_value()) << c.old_text;
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
      // The prefix leaves out show.prev.json, which the save makes as well and which is not under
      // test here.
      const std::string name = entry.path().filename().string();
      if (name.starts_with("show.v")) copies.push_back(name);
    }
    EXPECT_EQ(copies, c.name ? std::vector<std::string>{*c.name} : std::vector<std::string>{}) << c.old_text;
    if (c.name) {
      EXPECT_EQ(read_file(folder / *c.name), c.old_text);
    }
  }

  EXPECT_EQ(document_version(nlohmann::json::parse(R"({"version": 15})")), 15u);
  EXPECT_EQ(document_version(nlohmann::json::parse(R"({"version": 15.0})")), std::nullopt);
  EXPECT_EQ(document_version(nlohmann::json::parse("15")), std::nullopt);
}

// The old version is read from the file's start up to its top-level version member; the file's size decides
// before anything is read.
TEST(ShowDocuments, TheStoredVersionIsReadUpToItsMember) {
  Disk disk;
  const fs::path file = disk.tmp / "show.json";
  struct Case {
    std::string text;
    std::optional<std::uint64_t> version;
  };
  // Members called version inside other objects or arrays are passed over: the second text gives
  // 5, not 3 or 4. A top-level version that is an object gives none, and a missing comma before
  // the member stops the reading.
  const Case cases[] = {
      {R"({"version": 14})", 14},
      {R"({"a": {"version": 3}, "b": [{"version": 4}], "version": 5})", 5},
      {R"({"version": 14, "rest": )", 14},  // nothing after the member is read
      {R"({"version": 18446744073709551615})", 18446744073709551615u},
      {R"({"version": -1})", std::nullopt},
      {R"({"version": 14.0})", std::nullopt},
      {R"({"version": "14"})", std::nullopt},
      {R"({"version": {"major": 14}, "x": {"version": 2}})", std::nullopt},
      {R"([{"version": 14}])", std::nullopt},
      {R"({"a": [1, 2, {"version": 9}]})", std::nullopt},
      {R"({"a": 1 "version": 14})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(file, c.text);
    EXPECT_EQ(stored_show_version(file, kMiB), c.version) << c.text;
  }
  write_file(file, R"({"version": 14})");  // 15 bytes
  // The limit is inclusive: 15 bytes pass a limit of 15. With 14 the answer is none, although the
  // version itself stands within the first 14 bytes.
  EXPECT_EQ(stored_show_version(file, 15), 14u);
  EXPECT_EQ(stored_show_version(file, 14), std::nullopt);
  // A missing file is answered like one without a version, not as an error.
  EXPECT_EQ(stored_show_version(disk.tmp / "none.json", kMiB), std::nullopt);
}

// A show's text is measured before it is made: the count is the made text's length.
TEST(ShowDocuments, TheTextIsMeasuredAsItWouldBeWritten) {
  // Chosen for what makes text longer than its values: indentation, empty containers, a float, a
  // letter of two bytes, and escapes, where the control character U+0001 takes six bytes.
  const char* const documents[] = {
      R"({"version": 15, "name": "second", "b": {"z": 1, "a": "é"}})",
      R"({"list": [], "empty": {}, "n": null, "f": 1.5e300, "neg": -3, "esc": "a\"b\n\u0001"})",
      R"([[[["deep"]]], true, false])",
      R"("text")",
  };
  for (const char* text : documents) {
    const auto document = nlohmann::json::parse(text);
    EXPECT_EQ(json_text_size(document), to_json_text(document).size()) << text;
  }
}

TEST(ShowDocuments, ADamagedDocumentIsSetAsideAndTheCopiesStay) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  const fs::path folder = disk.shows / "my-venue";
  ASSERT_TRUE(save_show_file(*store, "my-venue", nlohmann::json::parse(R"({"version": 14})")).has_value());
  // Two saves with a rising version leave both a previous copy and show.v14.json, so the checks
  // below have copies to find.
  ASSERT_TRUE(save_show_file(*store, "my-venue", nlohmann::json::parse(R"({"version": 15})")).has_value());
  write_file(folder / "show.json", "{");

  const auto loaded = load_show_file(*store, "my-venue");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  // Damage is no error: the load succeeds and says there is no document. It doesn't fall back on
  // the previous copy either; that stays on disk for someone to choose.
  EXPECT_FALSE(loaded->has_value());
  const fs::path broken = folder / ("show.broken-" + std::to_string(kNow) + ".json");
  EXPECT_EQ(read_file(broken), "{");
  EXPECT_FALSE(fs::exists(folder / "show.json"));
  EXPECT_NE(read_file(folder / "show.prev.json").find("14"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "show.v14.json"));

  // show.json is gone now, so this load takes the path of a show without a document and gives the
  // same answer.
  const auto again = load_show_file(*store, "my-venue");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());

  // The JSON text null is a document of its own, not a missing one.
  write_file(folder / "show.json", "null");
  const auto null_document = load_show_file(*store, "my-venue");
  ASSERT_TRUE(null_document.has_value() && null_document->has_value());
  EXPECT_TRUE((*null_document)->is_null());
}

// A show.json nested deeper than the reader takes is damaged like any other.
TEST(ShowDocuments, ADocumentNestedTooDeepIsSetAside) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  const fs::path folder = disk.shows / "my-venue";
  // Well-formed JSON of 120,000 bytes, so depth is the one reason to refuse it. A reader that
  // calls itself for each level could run out of stack here.
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  write_file(folder / "show.json", deep);
  const auto loaded = load_show_file(*store, "my-venue");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_FALSE(loaded->has_value());
  EXPECT_EQ(read_file(folder / ("show.broken-" + std::to_string(kNow) + ".json")), deep);
}

// Links standing at the names of the temporary file and of the copies are
// never written through: a save never reaches into a SoundSwitch project.
TEST(ShowDocuments, SavesNeverWriteThroughLinksAtTemporaryOrCopyNames) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  const fs::path folder = disk.shows / "my-venue";
  const fs::path project = disk.tmp / "Music/Venue.ssproj";
  // Three names in the show's folder and one beside the index, which the index save further down
  // would meet.
  const char* const names[] = {"show.json.tmp", "show.prev.json", "show.v14.json", "../index.json.tmp"};
  for (const char* name : names) {
    // Cuts the leading "../" off the last name, so its target also lies directly in the project
    // folder.
    const fs::path victim = project / (std::string(name).substr(name[0] == '.' ? 3 : 0) + ".bin");
    write_file(victim, "precious");
    fs::create_symlink(victim, folder / name);
  }
  // A dangling link where a version copy would go.
  fs::create_symlink(project / "v13.bin", folder / "show.v13.json");
  // The three saves reach the links in turn. The second replaces version 13 and so needs the name
  // show.v13.json, where the dangling link stands; the third needs show.v14.json.
  ASSERT_TRUE(save_show_file(*store, "my-venue", nlohmann::json::parse(R"({"version": 13})")).has_value());
  ASSERT_TRUE(save_show_file(*store, "my-venue", nlohmann::json::parse(R"({"version": 14})")).has_value());
  const std::string v14 = read_file(folder / "show.json");
  const auto second = save_show_file(*store, "my-venue", nlohmann::json::parse(R"({"version": 15})"));
  ASSERT_TRUE(second.has_value()) << second.error().message;
  // The index save is the one that meets the link at index.json.tmp.
  ASSERT_TRUE(activate_show_for_test(*store));
  for (const auto& entry : fs::directory_iterator(project)) {
    EXPECT_EQ(read_file(entry.path()), "precious") << entry.path();
  }
  // Opening a dangling link for writing would create its target, so a file here would mean the
  // save had followed it.
  EXPECT_FALSE(fs::exists(project / "v13.bin"));
  // The link itself was replaced by a real file that holds the version 14 text.
  EXPECT_FALSE(fs::is_symlink(folder / "show.prev.json"));
  EXPECT_EQ(read_file(folder / "show.prev.json"), v14);
  EXPECT_NE(read_file(folder / "show.json").find("15"), std::string::npos);
}

TEST(ShowDocuments, AnUnreadableDocumentIsAnErrorAndStays) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  const fs::path path = disk.shows / "my-venue/show.json";
  // The byte 0xC3 opens a sequence of two bytes, and 0x28 can't be its second.
  write_file(path, "{\"name\": \"\xC3\x28\"}");  // not UTF-8
  const auto loaded = load_show_file(*store, "my-venue");
  // Unlike text that is no JSON, bytes that aren't UTF-8 are an error here and the file is left
  // where it is. The index differs: there such a byte counts as damage and the file is set aside.
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, path.string() + ": stream did not contain valid UTF-8");
  EXPECT_TRUE(fs::exists(path));
}

// One cap for a show file, on write and on read: a show one byte under it, at
// it, and one past it (refused with its sentence, the last saved file kept).
// The store holds a cap far under the program's, so a round trip costs little.
TEST(ShowDocuments, TheCapHoldsOnWriteAndOnRead) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  const std::uint64_t cap = kMiB;
  store->show_file_max_bytes = cap;
  const fs::path file = disk.shows / "my-venue" / "show.json";
  // The length of the text around an empty pad. An x needs no escape and adds one byte, so a pad
  // of size - base letters gives a text of exactly the size wanted.
  const std::size_t base = to_json_text(nlohmann::json{{"pad", ""}}).size();
  // The size past the cap has to come last: by then a saved file exists, and the refusal can be
  // shown to keep it.
  for (const std::uint64_t size : {cap - 1, cap, cap + 1}) {
    const nlohmann::json document{{"pad", std::string(static_cast<std::size_t>(size) - base, 'x')}};
    ASSERT_EQ(to_json_text(document).size(), size);
    const std::string before = fs::exists(file) ? read_file(file) : std::string();
    const auto saved = save_show_file(*store, "my-venue", document);
    if (size > cap) {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().message, "This show is larger than 1 MiB and can't be saved. The last saved version is kept.");
      EXPECT_EQ(read_file(file), before);
      continue;
    }
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(fs::file_size(file), size);
    const auto loaded = load_show_file(*store, "my-venue");
    ASSERT_TRUE(loaded.has_value() && loaded->has_value()) << size;
    EXPECT_EQ(**loaded, document);
    // Copying holds to the same cap, so a show exactly at it must still be copied.
    const auto copy = duplicate_show_files(*store, "my-venue", "Copy " + std::to_string(size));
    ASSERT_TRUE(copy.has_value()) << copy.error().message;
    EXPECT_EQ(read_file(show_folder(*store, copy->id) / "show.json"), read_file(file));
  }
  // A file past the cap, however it got there, is neither read nor copied.
  fs::resize_file(file, cap + 1);
  // Too large is an error and not damage, so the file isn't set aside as broken; its size alone
  // says nothing about its content.
  const auto past = load_show_file(*store, "my-venue");
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().message, file.string() + ": larger than 1048576 bytes");
  EXPECT_FALSE(duplicate_show_files(*store, "my-venue", "Copy past").has_value());
}

// The program's shows read up to 16 MiB and no further (a sparse file at the
// boundary), and a save past that answers its sentence in those words.
TEST(ShowDocuments, TheProgramsCapIs16MiB) {
  Disk disk;
  auto store = disk.load();
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->show_file_max_bytes, 16 * kMiB);
  EXPECT_EQ(show_too_large(store->show_file_max_bytes),
            "This show is larger than 16 MiB and can't be saved. The last saved version is kept.");
  const fs::path file = disk.shows / "my-venue" / "show.json";
  fs::create_directories(file.parent_path());
  // Makes an empty file that resize_file then extends with zero bytes, which on many file systems
  // takes up hardly any space.
  std::ofstream(file).close();
  fs::resize_file(file, 16 * kMiB);
  const auto at_cap = load_show_file(*store, "my-venue");  // read, found to be no JSON and set aside
  ASSERT_TRUE(at_cap.has_value()) << at_cap.error().message;
  EXPECT_FALSE(at_cap->has_value());
  // The load moved the file aside, which is why it is made anew for the second size.
  EXPECT_FALSE(fs::exists(file));
  std::ofstream(file).close();
  fs::resize_file(file, 16 * kMiB + 1);
  const auto past = load_show_file(*store, "my-venue");
  ASSERT_FALSE(past.has_value());
  // One byte past the cap is refused for its size, so the zeros are not judged as JSON this time.
  // The message gives the cap in bytes: 16 × 1,048,576 = 16,777,216.
  EXPECT_EQ(past.error().message, file.string() + ": larger than 16777216 bytes");
}

}  // namespace
}  // namespace lumiko::core
