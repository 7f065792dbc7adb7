// The SoundSwitch commands through the command table: finding projects, the
// running probe, reading a project and listing a venue's look slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "command_harness.hpp"
#include "hang_bound.hpp"
#include "lib/commands.hpp"
#include "look_slots_file.hpp"
#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch_send/autoloop_index_writer.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "soundswitch/blocking.hpp"
#include "soundswitch/host.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace ss = lumiko::soundswitch;

namespace {

// Sends the SoundSwitch commands through the harness with a host whose lookups are lambdas, so
// each test decides which project is open, where the music is and whether SoundSwitch runs. The
// App and the fixture share the host, and a lookup replaced in the middle of a test counts from
// the next command on. Projects are real files under `dir`, and the log of earlier sends is
// written by hand into the folder that send_folder_of works out. The tests on sample projects work
// on copies and skip themselves when the samples are absent.
class SoundSwitchCommands : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-sscommands");
    host = std::make_shared<lumiko::SoundSwitchHost>();
    host->open_project = [] { return std::optional<fs::path>(); };
    host->music_folder = [] { return std::optional<fs::path>(); };
    host->is_running = [] { return ss::RunningState::NotRunning; };
    // Only names the folder and does not create it, which lets a test check that a refused command
    // made nothing there.
    host->app_data_dir = [this] { return std::expected<fs::path, std::string>(dir / "data"); };
    app->manage(host);
  }

  // The error answer, which must be exactly {kind, message} in that order.
  json error(const std::string& command, json args) { return kind_and_message(command, std::move(args)); }

  // A project folder with a venues file and, when given, a `.ssproj`.
  fs::path project(const std::string& name, const std::vector<std::uint8_t>& venues, std::optional<json> ssproj) {
    // The name may hold slashes, as in "Music/SoundSwitch/default.ssproj"; the whole chain of
    // folders is made.
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    // The stream is a temporary, so the file is closed and complete when this statement ends.
    std::ofstream(folder / "SoundSwitchVenues.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(venues.data()), static_cast<std::streamsize>(venues.size()));
    // Without this file the project has no known version, which is a case of its own in
    // LookSlotErrors.
    if (ssproj) std::ofstream(folder / ".ssproj") << ssproj->dump();
    return folder;
  }
  // The build number is fixed, since the version messages checked here name only the first three
  // parts, as in 2.10.3.
  static json ssproj(int major, int minor, int hotfix) {
    return {{"id", "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}"},
            {"version", {{"major", major}, {"minor", minor}, {"hotfix", hotfix}, {"build", 4}}}};
  }
  // The send folder the commands use for a project folder.
  fs::path send_folder_of(const fs::path& folder) {
    auto read = ss::read_project(folder.string());
    EXPECT_TRUE(read);
    // The name comes from the project as read, so the project must be readable first. This only
    // works out the path: whoever writes a log there needs the folder to exist.
    return dir / "data" / "soundswitch-backups" / ss::send_folder_name(*read);
  }

  std::shared_ptr<lumiko::SoundSwitchHost> host;
};

TEST_F(SoundSwitchCommands, ProjectsListTheOpenProjectThenTheDefault) {
  // With neither lookup finding anything the answer is an empty list, not an error.
  EXPECT_EQ(ok("soundswitch_projects", json::object()), json::array());

  const auto def = project("Music/SoundSwitch/default.ssproj", {1}, std::nullopt);
  const auto gig = dir / "Gig.ssproj";  // named by SoundSwitch but gone
  host->music_folder = [this] { return std::optional<fs::path>(dir / "Music"); };
  host->open_project = [gig] { return std::optional<fs::path>(gig); };
  const auto reply = call("soundswitch_projects", json::object());
  // Compared as text because parsed objects do not keep the order of their keys. The project that
  // is gone keeps the path it was named by, while the one found is given in its canonical form.
  EXPECT_EQ(reply.text, "[{\"path\":" + json(gig.string()).dump() +
                            ",\"source\":\"openInSoundSwitch\",\"exists\":false},"
                            "{\"path\":" +
                            json(fs::canonical(def).string()).dump() + ",\"source\":\"default\",\"exists\":true}]");

  // SoundSwitch has the default project open: listed once, as the open one.
  host->open_project = [this] {
    // Spelled with a detour through "..", so comparing the two paths as text would list the same
    // folder twice.
    return std::optional<fs::path>(dir / "Music" / "SoundSwitch" / ".." / "SoundSwitch" / "default.ssproj");
  };
  EXPECT_EQ(ok("soundswitch_projects", json::object()),
            (json{{{"path", fs::canonical(def).string()}, {"source", "openInSoundSwitch"}, {"exists", true}}}));
}

TEST_F(SoundSwitchCommands, ProjectsOfAWinePrefix) {
  // SoundSwitch under Wine names its project in the prefix's registry.
  const fs::path prefix = dir / "wine";
  fs::create_directories(prefix / "dosdevices");
  // Wine keeps its drive letters as links in dosdevices, so Z: stands for the test's own folder
  // here.
  fs::create_directory_symlink(dir, prefix / "dosdevices" / "z:");
  const auto gig = project("shows/Gig.ssproj", {1, 2}, std::nullopt);
  // Four backslashes here are two in the file and one in the value, Z:\SHOWS\gig.ssproj\. It
  // differs in case from shows/Gig.ssproj on disk and ends in a backslash, and must still lead
  // there.
  std::ofstream(prefix / "user.reg") << "WINE REGISTRY Version 2\n\n[Software\\\\SoundSwitch\\\\SoundSwitch] 1\n"
                                        "\"SoundSwitchPath\"=\"Z:\\\\SHOWS\\\\gig.ssproj\\\\\"\n";
  host->open_project = [prefix] { return lumiko::registry_project(prefix); };
  // The canonical path has the drive link resolved, so the answer names the folder itself and not
  // a way through dosdevices.
  EXPECT_EQ(ok("soundswitch_projects", json::object()),
            (json{{{"path", fs::canonical(gig).string()}, {"source", "openInSoundSwitch"}, {"exists", true}}}));
}

// Finding projects reads the Wine registry, which may be slow: it runs off
// the event loop, which answers other commands meanwhile.
TEST_F(SoundSwitchCommands, FindingProjectsLeavesTheLoopFree) {
  auto release = std::make_shared<std::promise<void>>();
  // A shared future, because the lookup is stored as a copyable function and a plain future cannot
  // be copied.
  auto released = release->get_future().share();
  host->open_project = [released] {
    // Bounded, so the old behaviour (the loop itself waiting here) ends too, at the hang bound.
    released.wait_for(lumiko::core::testing::hang_bound);
    return std::optional<fs::path>();
  };
  // start returns without waiting for the answer; the result stays empty until the command has
  // finished.
  const auto projects = start("soundswitch_projects", json::object());
  EXPECT_FALSE(*projects);
  // A command the loop answers itself (the send dialog asks it every second).
  EXPECT_EQ(ok("soundswitch_running", json::object()), "no");
  // The second command has been answered while the first is still held. Had the loop itself waited
  // in the lookup, the first would have been over before the second was taken.
  EXPECT_FALSE(*projects) << "the loop waited for the registry";
  // Lets the lookup return, so that finish does not have to sit out the bound.
  release->set_value();
  EXPECT_EQ(finish(projects).body, json::array());
}

TEST_F(SoundSwitchCommands, RunningAnswersYesNoOrUnknown) {
  // Only the first element names std::pair; the braced ones after it take their type from it. Not
  // being able to tell has a word of its own, so it is never passed off as "no".
  for (auto [state, word] : {std::pair{ss::RunningState::Running, "yes"},
                             {ss::RunningState::NotRunning, "no"},
                             {ss::RunningState::CantTell, "unknown"}}) {
    host->is_running = [state] { return state; };
    EXPECT_EQ(ok("soundswitch_running", json::object()), word);
  }
}

// The venue whose look slots these tests read.
const ss::Guid slots_venue = ss::testing::make_guid(1);
// Built from the constant above, so the two must keep this order: globals of one file are
// initialised from top to bottom.
const std::string slots_venue_text = ss::guid_text(slots_venue);

TEST_F(SoundSwitchCommands, LookSlotsOfAVenue) {
  const ss::testing::FileBuilder::Slot red{"Red", {{1, 1.0}}, {}, {1}, {}, {}};
  const ss::testing::FileBuilder::Slot blue{"Blue", {{1, 0.5}}, {}, {}, {}, {}};
  // Slots are given by number, counted from 1 and in no order. The four bank names cover 128
  // slots, 32 each: slot 7 falls in the first, 40 in the second, 70 in the third, whose name is
  // empty, and 128 in the last.
  auto file = ss::testing::look_slots_file(slots_venue, {{40, red}, {3, blue}}, {"Warm up", "Peak", "", "Late"});
  const auto folder = project("p.ssproj", file.bytes, ssproj(2, 11, 0));

  // The venue id is given in braces here and without them further down; both forms are taken.
  auto slots = ok("soundswitch_look_slots", {{"path", folder.string()}, {"venue", "{" + slots_venue_text + "}"}});
  ASSERT_EQ(slots.size(), 128u);
  // The list has an entry for every slot, filled or not, with slot n at index n - 1.
  for (std::uint32_t n = 1; n <= 128; ++n) EXPECT_EQ(slots[n - 1]["number"], n);
  // Filled, but not own: nothing has been logged as sent yet.
  EXPECT_EQ(slots[39], (json{{"number", 40},
                             {"name", "Red"},
                             {"empty", false},
                             {"own", false},
                             {"fingerprint", nullptr},
                             {"bank", "Peak"}}));
  // An empty slot is still listed, with its number as its name.
  EXPECT_EQ(slots[6], (json{{"number", 7},
                            {"name", "7"},
                            {"empty", true},
                            {"own", false},
                            {"fingerprint", nullptr},
                            {"bank", "Warm up"}}));
  EXPECT_EQ(slots[69]["bank"], nullptr);  // an empty bank name
  EXPECT_EQ(slots[127]["bank"], "Late");
  // Listing makes the project's send folder, and no log.
  const fs::path sends = send_folder_of(folder);
  // The log written below relies on this folder, since opening a file for writing does not make
  // its parent.
  EXPECT_TRUE(fs::is_directory(sends));
  EXPECT_FALSE(fs::exists(sends / "log.json"));

  // The program sent slots 40 and 3 (and 7, which the DJ emptied since).
  auto digest = [&](std::uint32_t n) {
    // Works on the bytes as they are when it is called, so the log has to be put together before
    // slot 40's block is changed.
    const auto read = ss::read_static_look_slots(file.bytes, slots_venue);
    return ss::slot_bytes(file.bytes, *read, n);
  };
  auto look = [&](std::uint32_t slot, const std::string& sha, std::optional<std::string> fingerprint) {
    json l = {{"venue", slots_venue_text}, {"slot", slot}, {"name", "x"}, {"slotSha256", sha}, {"position", nullptr}};
    // Left out altogether when there is none, not written as null.
    if (fingerprint) l["fingerprint"] = *fingerprint;
    return l;
  };
  // Slot 40 is in both sends: the first has a digest that fits nothing, the second the digest of
  // the present block, so "f40" is expected and not "old". Slot 3 is logged with the right digest
  // but no fingerprint.
  const json log = {{"sends",
                     {{{"atMs", 1},
                       {"looks", {look(40, "00", "old"), look(7, digest(7), "seven")}},
                       {"backup", "before-1.bin"},
                       {"beforeSha256", "a"},
                       {"afterSha256", "b"},
                       {"undoneAtMs", nullptr}},
                      {{"atMs", 2},
                       {"looks", {look(40, digest(40), "f40"), look(3, digest(3), std::nullopt)}},
                       {"backup", "before-2.bin"},
                       {"beforeSha256", "a"},
                       {"afterSha256", "b"},
                       {"undoneAtMs", nullptr}}}}};
  std::ofstream(sends / "log.json") << log.dump(2);
  slots = ok("soundswitch_look_slots", {{"path", folder.string()}, {"venue", slots_venue_text}});
  EXPECT_EQ(slots[39]["own"], true);
  EXPECT_EQ(slots[39]["fingerprint"], "f40");
  EXPECT_EQ(slots[2]["own"], true);
  // A slot can be own without a fingerprint, when the log entry has none.
  EXPECT_EQ(slots[2]["fingerprint"], nullptr);
  EXPECT_EQ(slots[6]["own"], false);  // untouched again
  // The digest logged for slot 7 was taken from this very file, so a fitting digest is not enough:
  // an empty slot does not count as own.
  EXPECT_EQ(slots[6]["empty"], true);

  // The DJ changes slot 40's look block in SoundSwitch: no longer ours.
  file.bytes[file.blocks[40] + 4] = 0;
  // Written over the old file as a whole; the next command has to read it afresh to see the
  // change.
  std::ofstream(folder / "SoundSwitchVenues.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
  slots = ok("soundswitch_look_slots", {{"path", folder.string()}, {"venue", slots_venue_text}});
  // The log still lists slot 40, but its digest no longer fits the block, so the fingerprint goes
  // together with the ownership.
  EXPECT_EQ(slots[39]["own"], false);
  EXPECT_EQ(slots[39]["fingerprint"], nullptr);
  // Ownership is decided slot by slot: the change to 40 leaves 3 alone.
  EXPECT_EQ(slots[2]["own"], true);

  // A damaged log stops the list.
  std::ofstream(sends / "log.json") << "{\"sends\": [";
  const auto damaged = error("soundswitch_look_slots", {{"path", folder.string()}, {"venue", slots_venue_text}});
  EXPECT_EQ(damaged["kind"], "io");
  // Only the start is compared, the path of the log, because the rest is the reader's own
  // description of the damage.
  EXPECT_TRUE(damaged["message"].get<std::string>().starts_with((sends / "log.json").string() + ": "));
}

TEST_F(SoundSwitchCommands, LookSlotErrors) {
  const auto file = ss::testing::look_slots_file(slots_venue, {});
  // Hotfix 3 is accepted: this project gets as far as the search for the venue, so only 2.11
  // counts.
  const auto good = project("good.ssproj", file.bytes, ssproj(2, 11, 3));
  const auto old = project("old.ssproj", file.bytes, ssproj(2, 10, 3));
  const auto bare = project("bare.ssproj", file.bytes, std::nullopt);
  // A folder that exists but has no venues file, as opposed to a path that leads nowhere.
  fs::create_directories(dir / "empty");
  struct Case {
    fs::path path;
    std::string venue;
    std::string kind, message;
  };
  // The second case has two things wrong, a bad venue id and a folder that is no project, and
  // answers the id: the id is checked before the project is read.
  const std::vector<Case> cases = {
      {good, "abc", "no-venue", "not a venue id: abc"},
      {dir / "empty", "abc", "no-venue", "not a venue id: abc"},
      {good, ss::guid_text(ss::testing::make_guid(2)), "no-slots",
       "no Static Look slots for venue " + ss::guid_text(ss::testing::make_guid(2))},
      {old, slots_venue_text, "unknown-version", "the project is from SoundSwitch 2.10.3; lumiko knows 2.11"},
      {bare, slots_venue_text, "unknown-version", "the project doesn't say its SoundSwitch version"},
      {dir / "empty", slots_venue_text, "not-a-project",
       fs::canonical(dir / "empty").string() + " isn't a SoundSwitch project (no SoundSwitchVenues.bin)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(error("soundswitch_look_slots", {{"path", c.path.string()}, {"venue", c.venue}}),
              (json{{"kind", c.kind}, {"message", c.message}}));
  }
  EXPECT_FALSE(fs::exists(dir / "data")) << "nothing is made before the project reads";

  // No application data folder: the answer before any reading.
  host->app_data_dir = [] {
    return std::expected<fs::path, std::string>(std::unexpected("cannot find the application data folder"));
  };
  // The venue id is bad here too, yet the missing data folder is what is answered, so that lookup
  // comes before the check of the id.
  EXPECT_EQ(error("soundswitch_look_slots", {{"path", good.string()}, {"venue", "abc"}}),
            (json{{"kind", "io"}, {"message", "cannot find the application data folder"}}));
  // Arguments the bridge can't read are its plain text.
  EXPECT_TRUE(call("soundswitch_look_slots", {{"path", good.string()}}).body.is_string());
}

TEST_F(SoundSwitchCommands, AFaultInTheBlockingWorkStaysAFault) {
  // Made by hand, because run_blocking is called directly here and not through the command table.
  lumiko::platform::InvokeCall call;
  lumiko::Cmd cmd{*app, call};
  // An exception in the work has to reach the caller as it is. Turned into an ordinary error
  // answer, a bug would look like a project that could not be read.
  EXPECT_THROW((void)lumiko::run_blocking(cmd, []() -> lumiko::CommandResult { throw std::logic_error("a bug"); }),
               std::logic_error);
  // The same command object works again after the fault, and a plain value comes back as the
  // result.
  const auto answer = lumiko::run_blocking(cmd, []() -> lumiko::CommandResult { return 5; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 5);
}

// The real SoundSwitch projects (2.10.2), copied so nothing can write into them.
TEST_F(SoundSwitchCommands, RealProjects) {
  const fs::path samples = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples";
  if (!fs::exists(samples / "c05e3be")) GTEST_SKIP() << "SoundSwitch samples not found at " << samples;
  for (const char* name : {"c05e3be", "805f6c9"}) {
    SCOPED_TRACE(name);
    const fs::path copy = dir / name;
    // Copies the files directly in the folder, together with their permissions, so a read-only
    // sample gives a read-only copy until write access is added below.
    fs::copy(samples / name, copy);
    for (const auto& entry : fs::directory_iterator(copy))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    const auto read = ok("soundswitch_read", {{"path", copy.string()}});
    EXPECT_EQ(read["path"], fs::canonical(copy).string());
    EXPECT_EQ(read["id"], "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}");
    EXPECT_EQ(read["version"], (json{{"major", 2}, {"minor", 10}, {"hotfix", 2}, {"build", 0}}));
    EXPECT_EQ(read["venuesSize"], fs::file_size(copy / "SoundSwitchVenues.bin"));
    // Both commands give the same time for an unchanged file, so the time from a read can later be
    // held against the saved one.
    EXPECT_EQ(ok("soundswitch_venues_saved", {{"path", copy.string()}}), read["venuesSavedMs"]);
    // Slot lists need SoundSwitch 2.11.
    EXPECT_EQ(
        error("soundswitch_look_slots", {{"path", copy.string()}, {"venue", "00000000-0000-0000-0000-000000000000"}}),
        (json{{"kind", "unknown-version"}, {"message", "the project is from SoundSwitch 2.10.2; lumiko knows 2.11"}}));
  }
}

// The autoloop slot list of a real project whose `.ssproj` names 2.11 (only the
// version changed), then with slots emptied, one sent by the program, and one
// damaged.
TEST_F(SoundSwitchCommands, AutoloopSlotsOfARealProject) {
  const fs::path samples = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples";
  if (!fs::exists(samples / "c05e3be")) GTEST_SKIP() << "SoundSwitch samples not found at " << samples;
  const fs::path copy = dir / "real";
  fs::copy(samples / "c05e3be", copy);
  for (const auto& entry : fs::directory_iterator(copy))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  // Asked before the version is replaced, to show that the sample is refused as it stands.
  EXPECT_EQ(error("soundswitch_autoloop_slots", {{"path", copy.string()}})["kind"], "unknown-version");
  std::ofstream(copy / ".ssproj") << ssproj(2, 11, 0).dump();

  auto slots = ok("soundswitch_autoloop_slots", {{"path", copy.string()}});
  ASSERT_EQ(slots.size(), 128u);
  for (std::uint32_t n = 1; n <= 128; ++n) {
    const auto& slot = slots[n - 1];
    EXPECT_EQ(slot["number"], n);
    // In the untouched project each slot n holds the shipped loop n.
    EXPECT_EQ(slot["state"], "factory") << n;
    EXPECT_EQ(slot["shipped"], n);
    EXPECT_EQ(slot["name"], *ss::factory_slot_name(n));
  }
  // Bank and place do not follow from the slot number: 40 has place 16 in bank 0, while 25 is in
  // bank 3. The bars are copied from the answer itself, so they are not checked here.
  EXPECT_EQ(slots[39], (json{{"number", 40}, {"bank", 0}, {"bankName", "Bank 1 : Dynamic"}, {"place", 16},
                             {"name", "Dynamic Autoloop 16"}, {"bars", slots[39]["bars"]}, {"state", "factory"},
                             {"shipped", 40}}));

  // Slots 25 and 40 lose record, list entry and file; slot 41 becomes the
  // program's own; slot 42's file is damaged.
  const auto rewrite = [&](std::string_view name, std::uint32_t index) {
    // Takes an index counted from 0, so slot 25 is 24 here. The get throws if the file did not
    // load, which ends the test at once.
    auto loaded = std::get<ss::LoadedIndexFile>(ss::load_index_file(copy, name)).index;
    std::erase_if(loaded.records, [&](const ss::IndexRecord& r) { return r.index == index; });
    // The record and the list entries are separate, so both have to go for the slot to vanish from
    // the file.
    for (auto& list : loaded.lists) std::erase(list, index);
    const auto bytes = ss::encode_index_file(loaded);
    std::ofstream(copy / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  // Slot 25 is taken out of both index files, slot 40 out of one only.
  rewrite(ss::autoloop_index_file_name, 24);
  rewrite(ss::autoloop_index_ex_file_name, 24);
  rewrite(ss::autoloop_index_ex_file_name, 39);
  // File names count from 1, unlike the indexes above.
  fs::remove(copy / "SSAutoLoop25.ssfile");
  fs::remove(copy / "SSAutoLoop40.ssfile");
  std::ofstream(copy / "SSAutoLoop42.ssfile", std::ios::binary) << "damaged";
  const auto catalogue = ss::build_factory_catalogue(ss::read_project(copy.string())->venues);
  std::ifstream in(copy / "SSAutoLoop41.ssfile", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // Analysed with the catalogue of the same project, so that the digest and the content logged
  // below fit the file as it lies there.
  const auto analysed = ss::read_project_autoloops(41, bytes, std::nullopt, catalogue);
  ASSERT_TRUE(analysed);
  // Name and bars come from the first listing, so this has to be built before `slots` is filled
  // again. "ui-41" is a marker to recognise in the answer.
  const json entry = {{"venue", "00000000-0000-0000-0000-000000000000"},
                      {"slot", 41},
                      {"name", slots[40]["name"]},
                      {"bars", slots[40]["bars"]},
                      {"fileSha256", analysed->file_sha256},
                      {"content", analysed->fingerprint},
                      {"replaced", {{"kind", "factory"}, {"shipped", 41}}},
                      {"positions", json::array()},
                      {"fingerprint", "ui-41"}};
  const json log = {{"sends",
                     {{{"atMs", 1},
                       {"looks", json::array()},
                       {"backup", ""},
                       {"beforeSha256", ""},
                       {"afterSha256", ""},
                       {"autoloops", {entry}},
                       {"files", json::array()}}}}};
  const fs::path send_folder = send_folder_of(copy);
  // Does nothing if the folder is there already, so the test need not know whether the first
  // listing made it.
  fs::create_directories(send_folder);
  std::ofstream(send_folder / "log.json") << log.dump(2);

  slots = ok("soundswitch_autoloop_slots", {{"path", copy.string()}});
  ASSERT_EQ(slots.size(), 128u);
  // Both emptied slots lose name and bars, but this one also has no place and gives a reason why
  // it is not filled.
  EXPECT_EQ(slots[24], (json{{"number", 25}, {"bank", 3}, {"bankName", "Bank 4 : Random"}, {"place", nullptr},
                            {"name", nullptr}, {"bars", nullptr}, {"state", "emptyNotFilled"},
                            {"reason", "firstFile"}}));
  // Slot 40 takes the place it had: every other slot of the bank is listed.
  EXPECT_EQ(slots[39], (json{{"number", 40}, {"bank", 0}, {"bankName", "Bank 1 : Dynamic"}, {"place", 16},
                             {"name", nullptr}, {"bars", nullptr}, {"state", "empty"}}));
  // The file of slot 41 was never touched and was listed as "factory" before, so the log entry is
  // what makes it own.
  EXPECT_EQ(slots[40]["state"], "own");
  EXPECT_EQ(slots[40]["fingerprint"], "ui-41");
  // A file that cannot be read makes the slot neither factory nor own, and does not stop the list.
  // The name is still known.
  EXPECT_EQ(slots[41]["state"], "other");
  EXPECT_EQ(slots[41]["name"], *ss::factory_slot_name(42));
  // The slot next to the damaged one is not affected.
  EXPECT_EQ(slots[42]["state"], "factory");

  // An index file that is missing and one that is there but makes no sense are told apart: the
  // first is "io", the second "autoloop-format".
  fs::remove(copy / ss::autoloop_index_ex_file_name);
  EXPECT_EQ(error("soundswitch_autoloop_slots", {{"path", copy.string()}})["kind"], "io");
  std::ofstream(copy / ss::autoloop_index_ex_file_name) << "x";
  EXPECT_EQ(error("soundswitch_autoloop_slots", {{"path", copy.string()}})["kind"], "autoloop-format");
}

}  // namespace
