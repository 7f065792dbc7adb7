/*
 * Checks how preferences are written to disk, read back and changed. Saving has a fixed layout and
 * replaces the file by a rename; loading falls back to the defaults as a whole when the file is
 * damaged. Guide changes are tested first as a plain function on an optional guide. The last test
 * joins the parts: change_preferences edits a copy, saves it, and only then replaces the shared
 * record behind its mutex.
 */
#include "lumiko/core/preferences.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Compared byte for byte, so the member order, the two-space indent, the empty list on one line
// and the missing newline at the end are all part of the layout.
const char* const kFirstStartFile =
    "{\n"
    "  \"keepInMenuBar\": true,\n"
    "  \"seenLive\": false,\n"
    "  \"guide\": {\n"
    "    \"dismissed\": false,\n"
    "    \"done\": []\n"
    "  },\n"
    "  \"recordMusic\": false,\n"
    "  \"musicOffsetMs\": 0\n"
    "}";

TEST(Preferences, SaveWritesTheExactLayoutAndLoadReadsItBack) {
  TempFolder tmp;
  const fs::path path = tmp / "data/preferences.json";  // the folder does not exist yet
  Preferences first_start;
  // An empty guide is not the same as no guide: this one is written as an object, while
  // preferences without a guide are written with null, as the end of this test shows.
  first_start.guide = Guide{};
  ASSERT_TRUE(save_preferences(path, first_start).has_value());
  EXPECT_EQ(read_file(path), kFirstStartFile);
  // The temporary name must be gone after a save that worked.
  EXPECT_FALSE(fs::exists(tmp / "data/preferences.json.tmp"));

  // The values follow the order of the members: menu bar, seen live, guide, record music, music
  // offset. Each differs from the first start, so a member that was dropped or swapped would show.
  Preferences changed{false, true, Guide{true, {"lights", "move"}}, true, -250};
  ASSERT_TRUE(save_preferences(path, changed).has_value());
  const std::string bytes = read_file(path);
  EXPECT_EQ(bytes,
            "{\n"
            "  \"keepInMenuBar\": false,\n"
            "  \"seenLive\": true,\n"
            "  \"guide\": {\n"
            "    \"dismissed\": true,\n"
            "    \"done\": [\n"
            "      \"lights\",\n"
            "      \"move\"\n"
            "    ]\n"
            "  },\n"
            "  \"recordMusic\": true,\n"
            "  \"musicOffsetMs\": -250\n"
            "}");
  const Preferences loaded = load_preferences(path);
  EXPECT_EQ(loaded, changed);
  // Saving what was loaded gives the same bytes, so a load and save without a change leaves the
  // file as it was.
  ASSERT_TRUE(save_preferences(path, loaded).has_value());
  EXPECT_EQ(read_file(path), bytes);

  Preferences no_guide;
  ASSERT_TRUE(save_preferences(path, no_guide).has_value());
  EXPECT_NE(read_file(path).find("\"guide\": null,"), std::string::npos);
}

// Damage anywhere rejects the whole file. Most of the damaged cases also hold a valid "seenLive":
// true, so a loader that kept the readable members would answer true there and fail the comparison
// with the defaults.
TEST(Preferences, LoadTakesTheDefaultsForAnyDamage) {
  Preferences seen_live;
  seen_live.seen_live = true;
  Preferences offset_2500;
  offset_2500.music_offset_ms = 2500;
  Preferences open_guide;
  // Loading accepts items it does not know, such as "anything", although apply_guide_change
  // refuses unknown ones. The file in this case has no "dismissed", so that stays false.
  open_guide.guide = Guide{false, {"record", "anything"}};

  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    Preferences expected;
  };
  const Case cases[] = {
      {"no file", std::nullopt, {}},
      {"only seenLive", R"({"seenLive": true})", seen_live},
      {"members in any order, unknown keys skipped",
       R"({"extra": {"deep": [1, 2]}, "musicOffsetMs": 2500, "keepInMenuBar": true})", offset_2500},
      {"guide items taken as written, unknown guide keys skipped",
       R"({"guide": {"done": ["record", "anything"], "colour": "red"}})", open_guide},
      {"guide null", R"({"guide": null, "seenLive": true})", seen_live},
      {"wrong type", R"({"seenLive": true, "recordMusic": "yes"})", {}},
      {"guide of wrong type", R"({"seenLive": true, "guide": []})", {}},
      {"done holding a number", R"({"seenLive": true, "guide": {"done": [1]}})", {}},
      {"fractional offset", R"({"seenLive": true, "musicOffsetMs": 12.5})", {}},
      {"integer written as 8.0", R"({"seenLive": true, "musicOffsetMs": 8.0})", {}},
      {"offset beyond 32 bits", R"({"seenLive": true, "musicOffsetMs": 3000000000})", {}},
      {"duplicate key", R"({"seenLive": true, "seenLive": true})", {}},
      {"text after the value", R"({"seenLive": true} {})", {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"seenLive\": true}", {}},
      {"not an object", "[true]", {}},
      {"not JSON", "keepInMenuBar=false", {}},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps a file set aside by one case from being found by the next.
    TempFolder tmp;
    const fs::path path = tmp / "preferences.json";
    if (c.file) write_file(path, *c.file);
    // The time is part of the name a damaged file is moved to, so a fixed clock makes that name
    // known: preferences.broken-1700000000.json.
    const WallClock clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
    EXPECT_EQ(load_preferences(path, clock), c.expected) << c.name;
    if (!c.file) continue;
    // The loaded value cannot tell a damaged file from one that simply holds the defaults, so the
    // parser decides which of the two outcomes to expect on disk.
    if (parse_preferences(*c.file)) {
      EXPECT_EQ(read_file(path), *c.file) << c.name << ": the file must stay as it was";
    } else {
      // A damaged file is kept for the user before the next save writes the
      // defaults over it.
      EXPECT_FALSE(fs::exists(path)) << c.name;
      // The moved file must hold the very bytes of the damaged one, so the user can still recover
      // settings from it.
      EXPECT_EQ(read_file(tmp / "preferences.broken-1700000000.json"), *c.file) << c.name;
    }
  }
}

TEST(Preferences, AFailedSaveReportsTheSystemErrorAndKeepsTheOldFile) {
  TempFolder tmp;
  // The target is a non-empty folder, so the rename over it fails.
  const fs::path path = tmp / "preferences.json";
  // Writing a file below the path turns preferences.json itself into a folder with something in
  // it.
  write_file(path / "keep", "x");
  const auto result = save_preferences(path, Preferences{});
  ASSERT_FALSE(result.has_value());
  // The message ends with the system's number, in the form "... (os error N)".
  EXPECT_TRUE(result.error().message.ends_with(")")) << result.error().message;
  EXPECT_NE(result.error().message.find(" (os error "), std::string::npos);
  EXPECT_EQ(result.error().message.find(path.string()), std::string::npos) << "no path is added";
  // The one entry left is the folder preferences.json; a forgotten temporary file would make it
  // two.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1)
      << "the temporary file is removed";
  EXPECT_EQ(read_file(path / "keep"), "x");
}

// A link at the old temporary name (or any name next to the file) is never
// written through.
TEST(Preferences, SaveNeverWritesThroughALinkNextToTheFile) {
  TempFolder tmp;
  const fs::path victim = tmp / "Set.ssproj/SoundSwitchVenues.bin";
  write_file(victim, "precious");
  // The link sits where a temporary file with a fixed name would be opened. Opening it for writing
  // would follow the link and overwrite the file inside the project.
  fs::create_symlink(victim, tmp / "preferences.json.tmp");
  Preferences changed;
  changed.record_music = true;
  const auto saved = save_preferences(tmp / "preferences.json", changed);
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(read_file(victim), "precious");
  // The save must still succeed with the link in the way, not just leave the linked file alone.
  EXPECT_TRUE(load_preferences(tmp / "preferences.json").record_music);
}

TEST(Preferences, SaveInsideASoundSwitchProjectIsRefused) {
  TempFolder tmp;
  const auto result = save_preferences(tmp / "My.ssproj/preferences.json", Preferences{});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "lumiko never writes in a SoundSwitch project (" + (tmp / "My.ssproj").string() + ")");
  // The refusal comes before any folder is created, so not even an empty project folder is left.
  EXPECT_FALSE(fs::exists(tmp / "My.ssproj"));
}

TEST(Preferences, GuideChangesFollowTheirTable) {
  using Items = std::vector<std::string>;
  const std::optional<Guide> none;
  const std::optional<Guide> fresh = Guide{false, {}};
  const std::optional<Guide> two_done_dismissed = Guide{true, {"move", "lights"}};
  const std::optional<Guide> lights_done = Guide{false, {"lights"}};

  // One row is a guide before, a change, and what must come out. The changed member has three
  // outcomes: true when the guide was altered, false when the request was valid but had no effect,
  // and none when it was refused with the text in error.
  struct Case {
    const char* name;
    std::optional<Guide> before;
    const char* action;
    std::optional<const char*> item;
    std::optional<bool> changed;  // none: an error
    std::optional<Guide> after;
    const char* error = "";
  };
  const Case cases[] = {
      {"open creates a guide", none, "open", std::nullopt, true, fresh},
      {"open on an open guide", fresh, "open", std::nullopt, false, fresh},
      {"open on a dismissed guide keeps the items done", two_done_dismissed, "open", std::nullopt, true,
       Guide{false, Items{"move", "lights"}}},
      {"dismiss without a guide", none, "dismiss", std::nullopt, false, none},
      {"dismiss an open guide", lights_done, "dismiss", std::nullopt, true, Guide{true, Items{"lights"}}},
      {"dismiss twice", two_done_dismissed, "dismiss", std::nullopt, false, two_done_dismissed},
      {"done appends", fresh, "done", "lights", true, lights_done},
      {"done twice", lights_done, "done", "lights", false, lights_done},
      {"done while dismissed", two_done_dismissed, "done", "describe", true,
       Guide{true, Items{"move", "lights", "describe"}}},
      {"done without a guide", none, "done", "connect", false, none},
      {"done without an item", fresh, "done", std::nullopt, std::nullopt, fresh, "unknown guide change done None"},
      {"done with an unknown item", fresh, "done", "dance", std::nullopt, fresh,
       "unknown guide change done Some(\"dance\")"},
      {"item given to open", none, "open", "move", std::nullopt, none, "unknown guide change open Some(\"move\")"},
      {"item given to dismiss", fresh, "dismiss", "move", std::nullopt, fresh,
       "unknown guide change dismiss Some(\"move\")"},
      {"unknown action", fresh, "reset", std::nullopt, std::nullopt, fresh, "unknown guide change reset None"},
      {"action case matters", fresh, "Open", std::nullopt, std::nullopt, fresh, "unknown guide change Open None"},
      {"item quoted in debug form", fresh, "done", "a\"b\\c", std::nullopt, fresh,
       "unknown guide change done Some(\"a\\\"b\\\\c\")"},
  };
  for (const auto& c : cases) {
    // The change works on the guide in place, so each row gets its own copy and shared values such
    // as fresh stay intact for later rows.
    std::optional<Guide> guide = c.before;
    std::optional<std::string_view> item;
    // Built by hand to keep a missing item apart from a given one: the messages show them as None
    // and Some("...").
    if (c.item) item = *c.item;
    const auto result = apply_guide_change(guide, c.action, item);
    if (c.changed) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
      EXPECT_EQ(*result, *c.changed) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().message, c.error) << c.name;
    }
    // Checked for refused changes too: an error must leave the guide as it was. For a valid one,
    // "describe" is added behind "move" and "lights" while the guide stays dismissed.
    EXPECT_EQ(guide, c.after) << c.name;
  }
}

}  // namespace
}  // namespace lumiko::core

namespace lumiko::core {
namespace {

// Uses one shared record and goes through each way a change can end: no effect, refused, saved,
// and failed while saving. After each, the record in memory or the file on disk shows whether the
// change took hold.
TEST(Preferences, WritersChangeTheRecordInForceOnlyAfterASuccessfulSave) {
  TempFolder tmp;
  const fs::path path = tmp / "preferences.json";
  PoisonMutex<Preferences> preferences;

  // A change gets a copy of the record and answers whether it altered anything; true is what leads
  // to a save.
  auto set_record_music = [](Preferences& copy) -> std::expected<bool, Error> {
    copy.record_music = true;
    return true;
  };
  // Captures views and not the text itself, so the strings passed in must outlive the returned
  // change. The literals used here do.
  auto guide = [](std::string_view action, std::optional<std::string_view> item) {
    return [=](Preferences& copy) { return apply_guide_change(copy.guide, action, item); };
  };

  // A change that reports none saves nothing.
  ASSERT_TRUE(change_preferences(preferences, path, guide("dismiss", std::nullopt)).has_value());
  // There is no guide to dismiss, so the change answers false and the file is not even created
  // with the defaults.
  EXPECT_FALSE(fs::exists(path));

  // A refused change is answered and nothing is saved.
  const auto refused = change_preferences(preferences, path, guide("done", std::nullopt));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "unknown guide change done None");
  EXPECT_FALSE(fs::exists(path));

  ASSERT_TRUE(change_preferences(preferences, path, guide("open", std::nullopt)).has_value());
  // The record in memory and the file must agree after a save. The guard from lock() is a
  // temporary that ends with the statement, so the later changes can take the lock again.
  EXPECT_EQ(*preferences.lock(), load_preferences(path));
  EXPECT_TRUE(preferences.lock()->guide.has_value());

  // The save fails: the record in force keeps its old value.
  const fs::path blocked = tmp / "blocked/preferences.json";
  // As in the failed save above, a folder with something in it stands at the target, so the rename
  // cannot succeed.
  write_file(blocked / "x", "x");
  const auto failed = change_preferences(preferences, blocked, set_record_music);
  ASSERT_FALSE(failed.has_value());
  // The change did set the flag, but on the copy, which is dropped when the save fails.
  EXPECT_FALSE(preferences.lock()->record_music);

  // The same change with a usable path goes through, so it was the save that held it back before,
  // and the earlier failure left the mutex usable.
  ASSERT_TRUE(change_preferences(preferences, path, set_record_music).has_value());
  EXPECT_TRUE(preferences.lock()->record_music);
  EXPECT_TRUE(load_preferences(path).record_music);
}

}  // namespace
}  // namespace lumiko::core
