// The send commands through the command table: the look send, the autoloop
// send, Undo Send and the send history, with their request readers, on
// synthetic 2.11 projects and copies of the real ones.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "command_harness.hpp"
#include "lib/chosen_path.hpp"
#include "hang_bound.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/look_send.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"
#include "lumiko/soundswitch_send_testing/project_copy.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"
#include "lumiko/soundswitch_send_testing/synthetic_venues.hpp"
#include "soundswitch/host.hpp"
#include "soundswitch/requests.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace ss = lumiko::soundswitch;
namespace sst = lumiko::soundswitch::testing;

namespace {

// Runs SoundSwitch commands by name with JSON arguments and compares the answer's status, text and
// body with the bytes left on disk. The fixture gives the app a host whose outside contacts are
// test members: a queue of running-state probes, a counter for new ids and a hook called at the
// steps of a send. A request goes through the readers, then the send, which changes files in the
// test's project folder and keeps its log and backups under the test's data folder. Some tests
// call the readers or the send directly. A second fixture repeats the autoloop tests on copies of
// sample projects.
std::vector<std::uint8_t> bytes_of(const fs::path& path) { return sst::slurp(path); }
void put(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The base harness runs the commands; this fixture adds a host the test controls, builders for
// projects and requests, and a way to hold project reads. A test sets `probes` or `on_step` before
// the command it wants to disturb.
class SoundSwitchSendCommands : public CommandHarness {
 protected:
  void SetUp() override {
    open_app("lumiko-sssend");
    host = std::make_shared<lumiko::SoundSwitchHost>();
    // This and the music folder answer with an empty optional, so the tests take their paths from
    // the test folder and not from the machine they run on.
    host->open_project = [] { return std::optional<fs::path>(); };
    host->music_folder = [] { return std::optional<fs::path>(); };
    // Answers whether SoundSwitch is open from a script. Each call takes the front of `probes`,
    // and an empty queue means not running, so a test queues entries only for the calls it wants
    // to steer. With one entry of NotRunning and one of Running, a send that asks twice passes the
    // first check and meets an open program at the second.
    host->is_running = [this] {
      ++probe_calls;
      if (probes.empty()) return ss::RunningState::NotRunning;
      // The entry is moved out before it runs, because pop_front destroys the queue's element
      // while the local copy has to stay alive during the call.
      auto next = std::move(probes.front());
      probes.pop_front();
      return next();
    };
    // Puts the send log and the backups inside the test's own folder, which is also where
    // send_folder_of looks for them.
    host->app_data_dir = [this] { return std::expected<fs::path, std::string>(dir / "data"); };
    // Hands out predictable ids that differ only in their last byte: the first ends in 1, the
    // second in 2. The cast to a byte wraps, so the 257th id of one test would equal the first.
    host->new_position_id = [this]() -> std::expected<ss::Guid, ss::SendError> {
      ss::Guid id{};
      id[0] = 0x4C;
      id[6] = 0x40;
      id[8] = 0x80;
      id[15] = static_cast<std::uint8_t>(++ids);
      return id;
    };
    // `on_step` is looked up at each step and not copied here, so a test can set it after SetUp
    // and swap it between cases. An error returned from it makes that step of the send fail.
    host->send_hooks.step = [this](ss::SendStep step,
                                   const fs::path& file) -> std::expected<void, lumiko::core::Error> {
      if (on_step) return on_step(step, file);
      return {};
    };
    // The app and the fixture share this host, so hooks replaced later still take effect:
    // hold_reads sets `before_read` and the refusal test replaces `app_data_dir` after this call.
    app->manage(host);
  }

  // Every project read for the page, counted and held while it reads until the test lets it go.
  struct HeldReads {
    // Guards `reads` and `open`, which the reading threads and the test's thread both touch.
    std::mutex mutex;
    // One condition serves two kinds of waiter: readers waiting for `open` and the test waiting
    // for a count. Notifying a single waiter could wake the wrong kind, hence notify_all on both
    // sides.
    std::condition_variable changed;
    // Counts reads that have begun. It does not fall when a read ends, so at the end of a test it
    // is the total.
    std::size_t reads = 0;
    // Stays true once set: a read that begins after let_go is still counted but passes straight
    // through.
    bool open = false;
    void let_go() {
      {
        // The flag changes under the lock so that a reader which has just found it false can't
        // miss the notification before it goes to sleep.
        std::lock_guard lock(mutex);
        open = true;
      }
      changed.notify_all();
    }
    // Whether `count` reads have begun (false once the hang bound has passed).
    bool begun(std::size_t count) {
      std::unique_lock lock(mutex);
      // The time limit turns a read that doesn't begin into a failed check instead of a test that
      // hangs. The result is the predicate's last value, so a count reached at the very end still
      // gives true.
      return changed.wait_for(lock, lumiko::core::testing::hang_bound, [&] { return reads >= count; });
    }
    // Takes the lock because readers may be counting on other threads at the same moment.
    std::size_t counted() {
      std::lock_guard lock(mutex);
      return reads;
    }
  };
  // Installs the hook that stops reads, and returns the state that controls it. The hook holds its
  // own share of that state, so the mutex outlives the test's pointer while a reader still uses
  // it. The readers wait without a time limit, so the test has to call let_go.
  std::shared_ptr<HeldReads> hold_reads() {
    auto held = std::make_shared<HeldReads>();
    host->before_read = [held] {
      std::unique_lock lock(held->mutex);
      // The count goes up and is announced before the wait. Otherwise begun() would wait for a
      // read that is itself waiting for the test.
      ++held->reads;
      held->changed.notify_all();
      held->changed.wait(lock, [&] { return held->open; });
    };
    return held;
  }

  // For refusals made by a command, which carry a kind and a message. Arguments that can't be read
  // are answered with a plain string and go through bridge_text.
  json refusal(const std::string& command, json args) { return kind_and_message(command, std::move(args)); }
  // The bridge's plain-text refusal of arguments it can't read.
  std::string bridge_text(const std::string& command, json args) {
    auto r = call(command, std::move(args));
    // A fatal assertion can't be used in a function that returns a value. The check is recorded,
    // and the raw text returned below then shows in the caller's comparison what came instead.
    EXPECT_TRUE(r.body.is_string()) << r.text;
    return r.body.is_string() ? r.body.get<std::string>() : r.text;
  }

  // A project of SoundSwitch 2.11 with the synthetic venues file.
  fs::path synthetic_project(std::uint32_t filled_slot = 0) {
    // The folder name is fixed, so a second call in one test would write over the first project.
    const fs::path folder = dir / "project";
    fs::create_directories(folder);
    // `filled_slot` gives the synthetic file a slot that is already in use. The refusal test
    // passes 44 and then expects a send to slot 44 to answer slot-taken.
    put(folder / "SoundSwitchVenues.bin", sst::synthetic_venues_file({2, true, 2, 2, filled_slot}).bytes);
    // Version 2.11 is the one the sends accept. The stream is a temporary, so it is flushed and
    // closed at the end of this statement, before a command reads the file.
    std::ofstream(folder / ".ssproj") << json{{"id", "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}"},
                                              {"version", {{"major", 2}, {"minor", 11}, {"hotfix", 0}, {"build", 4}}}}
                                             .dump();
    return folder;
  }
  // Works out where the sends of a project keep their log and backups. The folder's name is
  // computed from the project as read from disk, so the project has to exist and be readable when
  // this is called.
  fs::path send_folder_of(const fs::path& folder) {
    auto read = ss::read_project(folder.string());
    EXPECT_TRUE(read);
    return dir / "data" / "soundswitch-backups" / ss::send_folder_name(*read);
  }

  // The venue's id in the form the answers and the log use, so the same text serves in requests
  // and in expectations.
  static std::string venue_text(std::uint32_t index = 0) { return ss::guid_text(sst::synthetic_venue_id(index)); }
  // A small look the synthetic project accepts: one light, cell 1, at full intensity. The fields
  // left out, such as fadeOut and aim, fall to the reader's defaults, and tests that need more set
  // keys on the returned object.
  static json look(std::uint32_t slot, const std::string& name = "Warm") {
    return {{"venue", venue_text()},
            {"slot", slot},
            {"name", name},
            {"fadeIn", 1},
            {"lights", {{{"cell", 1}, {"intensity", 1}}}}};
  }
  // Adds an aim, which makes the send create a Position and answer with its id. The look is taken
  // by value, so the caller's object stays as it was.
  static json aimed(json look) {
    look["aim"] = {{"name", "lumiko · Warm"},
                   {"color", {61, 139, 253}},
                   {"heads", {{{"node", 8}, {"cell", 6}, {"pan", 0.5}, {"tilt", 0.25}, {"fine", false}}}}};
    return look;
  }

  // Kept here as well as in the app so that a test can replace hooks in the middle of its run.
  std::shared_ptr<lumiko::SoundSwitchHost> host;
  // Run from the front, one per call. Entries a command didn't use would be met by the next one,
  // which is why the tests with case tables clear the queue before each case.
  std::deque<std::function<ss::RunningState()>> probes;
  // Also counts the calls answered by the default, so an unchanged value proves that a command
  // didn't ask at all.
  int probe_calls = 0;
  // The number put into the last id handed out; zero before the first.
  int ids = 0;
  // Empty means that the steps succeed. Set, it can fail a step by returning an error, or damage
  // the file whose path it is given.
  std::function<std::expected<void, lumiko::core::Error>(ss::SendStep, const fs::path&)> on_step;
};

// ----- The readers

TEST(SendRequestReaders, ObjectAndArrayFormsReadAlike) {
  // Written with braces and capitals on purpose: the check on guid_text below shows that the id
  // comes back in lower case without braces.
  const std::string venue = "{5E010003-0A11-181F-262D-343B42495057}";
  // The null strobe has to read as absent and the unknown key `extra` has to be ignored, since the
  // array form of this light has neither and both must come out equal.
  const json light = {{"cell", 3}, {"intensity", 0.5}, {"color", {1, 2, 3}}, {"strobe", nullptr}, {"extra", true}};
  // Leaves out fadeOut and positions, which the array form spells as 0 and an empty list. Equality
  // therefore also proves the defaults.
  const json object = {{"venue", venue},
                       {"slot", 40},
                       {"name", "Warm"},
                       {"fadeIn", 2},
                       {"lights", {light}},
                       {"aim", nullptr},
                       {"fingerprint", nullptr},
                       {"movements", {{{"cell", 3}, {"shape", 2}, {"speed", 0.5}, {"size", 1}}}},
                       {"attributes", {{{"node", 2}, {"attribute", 7}, {"value", 255}}}}};
  // The places are venue, slot, name, fadeIn, fadeOut, lights, aim, positions, movements and
  // attributes. The eleventh, the fingerprint, is left off and reads as absent, as does the strobe
  // in the light's array of three. fadeIn is 2.0 here and 2 above: a whole number is accepted
  // where a fraction may stand.
  const json array = {
      json::array({venue, 40, "Warm", 2.0, 0, json::array({json::array({3, 0.5, {1, 2, 3}})}), nullptr, json::array(),
                   json::array({json::array({3, 2, 0.5, 1})}), json::array({json::array({2, 7, 255})})})};
  const auto by_key = lumiko::read_looks(json::array({object}));
  const auto by_place = lumiko::read_looks(array);
  ASSERT_TRUE(by_key) << by_key.error();
  ASSERT_TRUE(by_place) << by_place.error();
  EXPECT_EQ(*by_key, *by_place);
  const auto& read = by_key->front();
  EXPECT_EQ(ss::guid_text(read.venue), "5e010003-0a11-181f-262d-343b42495057");
  EXPECT_EQ(read.fadeIn, 2.0);
  EXPECT_EQ(read.fadeOut, 0.0);
  EXPECT_FALSE(read.aim);
  EXPECT_FALSE(read.fingerprint);
  EXPECT_EQ(read.lights.front().color, (ss::Rgb{1, 2, 3}));
  EXPECT_FALSE(read.lights.front().strobe);

  // Mixes the two forms: the aim is an object while its head is an array. The cue gives a null
  // position next to aim 0, which passes the rule of one target per cue because null counts as not
  // given.
  const json autoloop = {
      {"venue", venue},
      {"slot", 40},
      {"name", "Loop"},
      {"bars", 8},
      {"tracks",
       {{{"node", 8},
         {"positions", {{{"start", 0}, {"end", 2400}, {"cues", {{{"time", 0}, {"position", nullptr}, {"aim", 0}}}}}}},
         {"movements",
          {{{"start", 0}, {"end", 2400}, {"shape", 1}, {"sizeFrom", 0.1}, {"sizeTo", 0.3}, {"speed", {0.2, 0.8}}}}}}}},
      {"main", {{"intensity", {{{"time", 0}, {"level", 1}}}}}},
      {"aims", {{{"name", "Booth"}, {"color", {1, 2, 3}}, {"heads", {{8, 6, 0.5, 0.5, true}}}}}}};
  const auto loops = lumiko::read_autoloops(json::array({autoloop}));
  ASSERT_TRUE(loops) << loops.error();
  const auto& loop = loops->front();
  // Aim 0 has to read as the number 0 and not as missing, which a plain truth test on the value
  // would confuse.
  EXPECT_EQ(loop.tracks.front().positions.front().cues.front().aim, 0u);
  EXPECT_FALSE(loop.tracks.front().positions.front().cues.front().position);
  // `reverse` was left out of the movement, and an omitted flag reads as false.
  EXPECT_FALSE(loop.tracks.front().movements.front().reverse);
  EXPECT_EQ(loop.tracks.front().movements.front().speed, (std::array<double, 2>{0.2, 0.8}));
  EXPECT_TRUE(loop.aims.front().heads.front().fine);
  EXPECT_EQ(loop.main.intensity.size(), 1u);
  EXPECT_TRUE(loop.main.colors.empty());
  // Only the required fields: Main empty, no aims, no fingerprint.
  const auto bare = lumiko::read_autoloops(
      json::array({{{"venue", venue}, {"slot", 5}, {"name", "x"}, {"bars", 16}, {"tracks", json::array()}}}));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->front().main, ss::MainCues{});
  EXPECT_TRUE(bare->front().aims.empty());
}

// The bounds on counts and texts, each just past and just at its limit, and
// which of several faults a record names: the first value that doesn't read,
// else the first required field that is missing, else extra array elements.
TEST(SendRequestReaders, LimitsAndTheFaultNamedFirst) {
  const std::string venue = "{5E010003-0A11-181F-262D-343B42495057}";
  const json light = {{"cell", 1}};
  // Builds a readable look and applies the changes to it: a normal value replaces or adds its key,
  // a discarded one removes it. look({{"venue", gone}, {"slot", "x"}}) gives a look without a
  // venue whose slot is the text x.
  auto look = [&](json changes) {
    json l = {{"venue", venue}, {"slot", 40}, {"name", "Warm"}, {"fadeIn", 1}, {"lights", {light}}};
    for (const auto& change : changes.items()) {
      // A discarded value serves as the mark for removal because null is itself a value under
      // test: a null field and a missing one get different texts.
      if (change.value().is_discarded())
        l.erase(change.key());
      else
        l[change.key()] = change.value();
    }
    return l;
  };
  // The same for autoloops, but only setting keys; the cases here don't need one removed.
  auto loop = [&](json changes) {
    json l = {{"venue", venue}, {"slot", 40}, {"name", "Loop"}, {"bars", 8}, {"tracks", json::array()}};
    for (const auto& change : changes.items()) l[change.key()] = change.value();
    return l;
  };
  // Goes through a vector so that the result is an array of n elements whatever `one` holds. A
  // braced list could be taken for an object.
  auto copies = [](const json& one, std::size_t n) { return json(std::vector<json>(n, one)); };
  const json gone(json::value_t::discarded);
  const json aim = {{"name", "A"}, {"color", {1, 2, 3}}, {"heads", json::array()}};
  const json head = {8, 6, 0.5, 0.5, false};
  struct Case {
    const char* what;
    bool autoloops;
    json list;
    std::string text;  // empty: it reads
  };
  // Over a limit the elements are often null, which would not read by themselves. That the count
  // is named shows it is checked before the elements. 8193 positions or aims read while 8193
  // lights or tracks don't, because the bounds differ. 8192 copies of one look read too: a slot
  // given twice is refused by the send, not by the reader. With the venue missing and slot "x",
  // the slot is named, since a missing field is reported only after the values present have been
  // read.
  const std::vector<Case> cases = {
      // Counts: looks, lights, heads and tracks by the venue's tree, the rest by the cue bound.
      {"8192 looks", false, copies(look({}), 8192), ""},
      {"8193 looks", false, copies(look({}), 8193), "invalid length 8193, expected at most 8192 elements"},
      {"8193 lights",
       false,
       {look({{"lights", copies(light, 8193)}})},
       "invalid length 8193, expected at most 8192 elements"},
      {"8193 heads",
       false,
       {look({{"aim", {{"name", "A"}, {"color", {1, 2, 3}}, {"heads", copies(head, 8193)}}}})},
       "invalid length 8193, expected at most 8192 elements"},
      {"8193 positions", false, {look({{"positions", copies({1, venue}, 8193)}})}, ""},
      {"100001 positions",
       false,
       {look({{"positions", copies(nullptr, 100'001)}})},
       "invalid length 100001, expected at most 100000 elements"},
      {"100001 movements",
       false,
       {look({{"movements", copies(nullptr, 100'001)}})},
       "invalid length 100001, expected at most 100000 elements"},
      {"100001 attributes",
       false,
       {look({{"attributes", copies(nullptr, 100'001)}})},
       "invalid length 100001, expected at most 100000 elements"},
      {"8193 autoloops", true, copies(nullptr, 8193), "invalid length 8193, expected at most 8192 elements"},
      {"8193 tracks",
       true,
       {loop({{"tracks", copies(nullptr, 8193)}})},
       "invalid length 8193, expected at most 8192 elements"},
      {"8193 aims", true, {loop({{"aims", copies(aim, 8193)}})}, ""},
      {"100001 aims",
       true,
       {loop({{"aims", copies(nullptr, 100'001)}})},
       "invalid length 100001, expected at most 100000 elements"},
      {"100001 main colours",
       true,
       {loop({{"main", {{"colors", copies(nullptr, 100'001)}}}})},
       "invalid length 100001, expected at most 100000 elements"},
      {"100000 main intensity points", true, {loop({{"main", {{"intensity", copies({0, 1}, 100'000)}}}})}, ""},
      {"100001 cues",
       true,
       {loop({{"tracks", {{{"node", 1}, {"positions", {{0, 1, copies(nullptr, 100'001)}}}}}}})},
       "invalid length 100001, expected at most 100000 elements"},
      {"100001 intensity points",
       true,
       {loop({{"tracks", {{{"node", 1}, {"intensity", {{0, 1, copies(nullptr, 100'001)}}}}}}})},
       "invalid length 100001, expected at most 100000 elements"},
      // Texts: names in 1200 bytes, fingerprints in 1024.
      {"a name of 1200 bytes", false, {look({{"name", std::string(1200, 'a')}})}, ""},
      {"a name of 1201 bytes", false, {look({{"name", std::string(1201, 'a')}})}, "a text longer than 1200 bytes"},
      {"an aim's name of 1201 bytes",
       true,
       {loop({{"aims", {{std::string(1201, 'a'), {1, 2, 3}, json::array()}}}})},
       "a text longer than 1200 bytes"},
      {"an autoloop's name of 1201 bytes",
       true,
       {loop({{"name", std::string(1201, 'a')}})},
       "a text longer than 1200 bytes"},
      {"a fingerprint of 1024 bytes", true, {loop({{"fingerprint", std::string(1024, 'f')}})}, ""},
      {"a fingerprint of 1025 bytes",
       false,
       {look({{"fingerprint", std::string(1025, 'f')}})},
       "a text longer than 1024 bytes"},
      {"a long name that is a number",
       false,
       {look({{"name", 1201}})},
       "invalid type: integer `1201`, expected a string"},
      // Which fault is named.
      {"a missing venue before a bad slot",
       false,
       {look({{"venue", gone}, {"slot", "x"}})},
       "invalid type: string \"x\", expected u32"},
      {"two missing fields", false, {look({{"venue", gone}, {"name", gone}})}, "missing field `venue`"},
      {"a bad value before extra elements",
       false,
       {json::array(
           {"nope", 40, "W", 1, 0, json::array(), nullptr, json::array(), json::array(), json::array(), nullptr, 1})},
       "not a GUID: nope"},
      {"the first of two bad values",
       false,
       {look({{"slot", -1}, {"lights", {{{"cell", "x"}}}}})},
       "invalid value: integer `-1`, expected u32"},
      {"a null required field", false, {look({{"lights", {{{"cell", nullptr}}}}})}, "invalid type: null, expected u32"},
      {"a null nullable field", false, {look({{"aim", nullptr}, {"fingerprint", nullptr}})}, ""},
      {"a light that is a flag",
       false,
       {look({{"lights", {true}}})},
       "invalid type: boolean `true`, expected struct LookLight"},
      {"an optional flag left off an array",
       true,
       {loop({{"tracks", {{{"node", 1}, {"movements", {{0, 1, 2, 0.1, 0.2, {0.1, 0.2}}}}}}}})},
       ""},
      {"a movement array too long",
       true,
       {loop({{"tracks", {{{"node", 1}, {"movements", {{0, 1, 2, 0.1, 0.2, {0.1, 0.2}, true, 0}}}}}}})},
       "invalid length 8, expected fewer elements in array"},
      {"a cue's bad time before both targets",
       true,
       {loop({{"tracks", {{{"node", 1}, {"positions", {{0, 1, {{-1, venue, 0}}}}}}}}})},
       "invalid value: integer `-1`, expected u32"},
  };
  // Turns either result into a text, empty on success, so one comparison covers both the cases
  // that read and those that don't.
  auto fault = [](const auto& read) { return read ? std::string() : read.error(); };
  for (const auto& c : cases) {
    EXPECT_EQ(c.autoloops ? fault(lumiko::read_autoloops(c.list)) : fault(lumiko::read_looks(c.list)), c.text)
        << c.what;
  }
}

// Checks the whole text a caller gets when arguments don't read: the argument's name, the
// command's name and then the reader's fault. The project path given does not exist, so these
// answers also show that the arguments are read before the project is looked for.
TEST_F(SoundSwitchSendCommands, MalformedRecordsAnswerTheBridgesText) {
  const std::string v = venue_text();
  const json ok_light = {{"cell", 1}, {"intensity", 1}};
  // Sets one key of a good look. It can't remove one, so the case without a venue builds its
  // record in a lambda of its own.
  auto look_with = [&](const std::string& key, json value) {
    json l = look(40);
    l[key] = std::move(value);
    return l;
  };
  const json track = {{"node", 8}};
  // Sets one key of a good autoloop, or removes it when the value is discarded, as the case
  // without tracks does.
  auto loop_with = [&](const std::string& key, json value) {
    json l = {{"venue", v}, {"slot", 40}, {"name", "L"}, {"bars", 8}, {"tracks", json::array({track})}};
    if (value.is_discarded())
      l.erase(key);
    else
      l[key] = std::move(value);
    return l;
  };
  // Puts one span into the only track, under `intensity`, `positions` or `movements`, so that the
  // fault sits three levels down and the rest of the record reads.
  auto span_track = [&](const std::string& key, json span) {
    json t = track;
    t[key] = json::array({std::move(span)});
    return loop_with("tracks", json::array({t}));
  };
  // `command` holds the argument's name, looks or autoloops, from which the loop below derives the
  // full command name.
  struct Case {
    const char* what;
    const char* command;
    json record;
    std::string text;
  };
  // In nlohmann's braced lists, a list made up of pairs that each start with a string becomes an
  // object. Where an array is meant and the elements could look like such pairs, the cases spell
  // out json::array, as the aim given as a list of two does.
  const std::vector<Case> cases = {
      // Looks.
      {"not a list", "looks", json::object(), "invalid type: map, expected a sequence"},
      {"a look that is a string", "looks", "x", "invalid type: string \"x\", expected struct LookToSend"},
      {"no venue", "looks",
       [&] {
         json l = look(40);
         l.erase("venue");
         return l;
       }(),
       "missing field `venue`"},
      {"a venue without hyphens", "looks", look_with("venue", "5E0100030A11181F262D343B42495057"),
       "not a GUID: 5E0100030A11181F262D343B42495057"},
      {"a venue number", "looks", look_with("venue", 5), "invalid type: integer `5`, expected a string"},
      {"slot 3.0", "looks", look_with("slot", 3.0), "invalid type: floating point `3.0`, expected u32"},
      {"slot -1", "looks", look_with("slot", -1), "invalid value: integer `-1`, expected u32"},
      {"a null positions", "looks", look_with("positions", nullptr), "invalid type: null, expected a sequence"},
      {"a null fadeOut", "looks", look_with("fadeOut", nullptr), "invalid type: null, expected f64"},
      {"a light without cell", "looks", look_with("lights", {{{"intensity", 1}}}), "missing field `cell`"},
      {"four colour numbers", "looks", look_with("lights", {{{"cell", 1}, {"color", {1, 2, 3, 4}}}}),
       "invalid length 4, expected an array of length 3"},
      {"two colour numbers", "looks", look_with("lights", {{{"cell", 1}, {"color", {1, 2}}}}),
       "invalid length 2, expected an array of length 3"},
      {"colour 256", "looks", look_with("lights", {{{"cell", 1}, {"color", {1, 256, 3}}}}),
       "invalid value: integer `256`, expected u8"},
      {"a light array too long", "looks", look_with("lights", {{1, 0.5, nullptr, nullptr, 9}}),
       "invalid length 5, expected fewer elements in array"},
      {"an aim without heads", "looks", look_with("aim", {{"name", "A"}, {"color", {1, 2, 3}}}),
       "missing field `heads`"},
      {"a head's fine as 1", "looks",
       look_with("aim", {{"name", "A"}, {"color", {1, 2, 3}}, {"heads", {{8, 6, 0.5, 0.5, 1}}}}),
       "invalid type: integer `1`, expected a boolean"},
      {"a head array too short", "looks",
       look_with("aim", {{"name", "A"}, {"color", {1, 2, 3}}, {"heads", {{8, 6, 0.5}}}}),
       "invalid length 3, expected struct AimedHead with 5 elements"},
      {"a named position's bad id", "looks", look_with("positions", {{{"cell", 1}, {"position", "{nope}"}}}),
       "not a GUID: {nope}"},
      {"a movement's shape 1.5", "looks", look_with("movements", {{1, 1.5, 0.5, 0.5}}),
       "invalid type: floating point `1.5`, expected u32"},
      {"an attribute value 300", "looks", look_with("attributes", {{2, 7, 300}}),
       "invalid value: integer `300`, expected u8"},
      {"a number fingerprint", "looks", look_with("fingerprint", 12), "invalid type: integer `12`, expected a string"},
      {"a look array too short", "looks", json::array({v, 40, "Warm", 1}),
       "invalid length 4, expected struct LookToSend with 11 elements"},
      {"a look array too long", "looks",
       json::array({v, 40, "W", 1, 0, json::array(), nullptr, json::array(), json::array(), json::array(), nullptr, 1}),
       "invalid length 12, expected fewer elements in array"},
      // Autoloops.
      {"no tracks", "autoloops", loop_with("tracks", json(json::value_t::discarded)), "missing field `tracks`"},
      {"bars 16.0", "autoloops", loop_with("bars", 16.0), "invalid type: floating point `16.0`, expected u32"},
      {"a null main", "autoloops", loop_with("main", nullptr), "invalid type: null, expected struct MainCues"},
      {"a number fingerprint", "autoloops", loop_with("fingerprint", 1),
       "invalid type: integer `1`, expected a string"},
      {"an autoloop array too short", "autoloops", json::array({v, 40, "L", 8}),
       "invalid length 4, expected struct AutoloopToSend with 8 elements"},
      {"a track array too short", "autoloops", loop_with("tracks", {json::array()}),
       "invalid length 0, expected struct AutoloopTrack with 6 elements"},
      {"a track that is a number", "autoloops", loop_with("tracks", {7}),
       "invalid type: integer `7`, expected struct AutoloopTrack"},
      {"main intensity point short", "autoloops", loop_with("main", {{"intensity", {{0}}}}),
       "invalid length 1, expected struct IntensityPoint with 2 elements"},
      {"main strobe short", "autoloops", loop_with("main", {{"strobes", {{0, 1, 2}}}}),
       "invalid length 3, expected struct StrobeSpan with 4 elements"},
      {"main colours short", "autoloops", loop_with("main", {{"colors", {{0, 1, {1, 2, 3}}}}}),
       "invalid length 3, expected struct ColorSpan with 4 elements"},
      {"main intensity too long", "autoloops",
       loop_with("main", {json::array(), json::array(), json::array(), json::array(), 1}),
       "invalid length 5, expected fewer elements in array"},
      {"an intensity block short", "autoloops", span_track("intensity", {0, 1}),
       "invalid length 2, expected struct IntensityBlock with 3 elements"},
      {"a position block short", "autoloops", span_track("positions", {0, 1}),
       "invalid length 2, expected struct PositionSpan with 3 elements"},
      {"a movement short", "autoloops", span_track("movements", {0, 1, 2, 0.1, 0.2}),
       "invalid length 5, expected struct MovementSpan with 7 elements"},
      {"a speed of three", "autoloops", span_track("movements", {0, 1, 2, 0.1, 0.2, {0.1, 0.2, 0.3}}),
       "invalid length 3, expected an array of length 2"},
      {"a speed that is a number", "autoloops", span_track("movements", {0, 1, 2, 0.1, 0.2, 0.5}),
       "invalid type: floating point `0.5`, expected an array of length 2"},
      {"reverse as 0", "autoloops", span_track("movements", {0, 1, 2, 0.1, 0.2, {0.1, 0.2}, 0}),
       "invalid type: integer `0`, expected a boolean"},
      {"a cue with both", "autoloops",
       span_track("positions", {{"start", 0}, {"end", 1}, {"cues", {{{"time", 0}, {"aim", 0}, {"position", v}}}}}),
       "a position cue takes a position or an aim, one of the two"},
      {"a cue with neither", "autoloops", span_track("positions", {0, 1, {{{"time", 0}}}}),
       "a position cue takes a position or an aim, one of the two"},
      {"a cue array empty", "autoloops", span_track("positions", {0, 1, {json::array()}}),
       "invalid length 0, expected struct CueJson with 3 elements"},
      {"a cue's bad Position", "autoloops", span_track("positions", {0, 1, {{0, "abc", nullptr}}}), "not a GUID: abc"},
      {"an aim that is a list of two", "autoloops",
       loop_with("aims", json::array({json::array({"A", json::array({1, 2, 3})})})),
       "invalid length 2, expected struct AimToSend with 3 elements"},
  };
  for (const auto& c : cases) {
    // The strings are compared as std::string, because comparing two C strings with == would
    // compare their addresses.
    const std::string command =
        std::string(c.command) == "looks" ? "soundswitch_send_looks" : "soundswitch_send_autoloops";
    // The records are wrapped into a list of one, except in the case about the list itself, where
    // the record is sent in the list's place.
    const json list = c.what == std::string("not a list") ? c.record : json::array({c.record});
    EXPECT_EQ(bridge_text(command, {{"path", (dir / "p").string()}, {c.command, list}}),
              "invalid args `" + std::string(c.command) + "` for command `" + command + "`: " + c.text)
        << c.what;
  }
  // A missing list, and the undo's arguments.
  EXPECT_EQ(bridge_text("soundswitch_send_looks", {{"path", "/p"}}),
            "invalid args `looks` for command `soundswitch_send_looks`: command soundswitch_send_looks missing "
            "required key looks");
  EXPECT_EQ(bridge_text("soundswitch_undo_send", {{"path", "/p"}, {"atMs", -1}, {"force", false}}),
            "invalid args `atMs` for command `soundswitch_undo_send`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(
      bridge_text("soundswitch_undo_send", {{"path", "/p"}, {"atMs", 1}, {"force", "no"}}),
      "invalid args `force` for command `soundswitch_undo_send`: invalid type: string \"no\", expected a boolean");
  // Not one of these requests got as far as asking whether SoundSwitch is open.
  EXPECT_EQ(probe_calls, 0);
}

// ----- Look sends on a synthetic project

TEST_F(SoundSwitchSendCommands, LookSendReplaceUndoAndHistory) {
  // The steps build on each other: three sends, then undos from the newest back. The file's bytes
  // are kept at several points because an undo has to bring back exactly an earlier state.
  const fs::path project = synthetic_project();
  const fs::path venues = project / "SoundSwitchVenues.bin";
  const auto original = bytes_of(venues);
  // A project without sends has an empty history, which is an answer and not a refusal.
  EXPECT_EQ(ok("soundswitch_sends", {{"path", project.string()}}), (json{{"sends", json::array()}}));

  // An untouched slot, with an aim: a new Position.
  const auto first = call("soundswitch_send_looks", {{"path", project.string()}, {"looks", {aimed(look(40))}}});
  ASSERT_EQ(first.status, 200) << first.text;
  ASSERT_EQ(first.body.size(), 1u);
  // The key order can be seen only in the raw text, since the parsed body sorts its keys.
  EXPECT_EQ(first.text.substr(0, first.text.find("\"replaced\"")), "[{\"slot\":40,");
  EXPECT_EQ(first.body[0]["replaced"], false);
  const json position = first.body[0]["position"];
  ASSERT_TRUE(position.is_string());
  const fs::path folder = send_folder_of(project);
  // first.bin holds the venues file as it was before the first send. It is compared again after
  // the second send, which must not replace it.
  EXPECT_EQ(bytes_of(folder / "first.bin"), original);
  // Kept for the end of the test: undoing the second send has to give back these bytes.
  const auto after_first = bytes_of(venues);
  EXPECT_NE(after_first, original);

  // The same again: the program's own look, the same Position.
  const auto second = ok("soundswitch_send_looks", {{"path", project.string()}, {"looks", {aimed(look(40))}}});
  // The same id comes back although the host would have handed out a new one, so the second send
  // took over the Position made by the first.
  EXPECT_EQ(second, (json{{{"slot", 40}, {"replaced", true}, {"position", position}}}));
  EXPECT_EQ(bytes_of(folder / "first.bin"), original);  // kept

  // A look without aim and with a fingerprint in slot 41.
  json plain = look(41, "Cold");
  // The fingerprint is kept with the send and returned unchanged by the history, which is checked
  // on the last entry below.
  plain["fingerprint"] = "00ff00ff00ff00ff";
  EXPECT_EQ(ok("soundswitch_send_looks", {{"path", project.string()}, {"looks", {plain}}}),
            (json{{{"slot", 41}, {"replaced", false}, {"position", nullptr}}}));

  // The history, oldest first, keys in their order.
  const auto history = call("soundswitch_sends", {{"path", project.string()}});
  ASSERT_EQ(history.status, 200);
  const auto sends = history.body["sends"];
  ASSERT_EQ(sends.size(), 3u);
  // Parsed a second time as ordered_json, which keeps the keys as they came; the ordinary type
  // would sort them and hide a wrong order.
  const auto ordered = nlohmann::ordered_json::parse(history.text)["sends"][2];
  std::vector<std::string> keys;
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"atMs", "looks", "autoloops", "backup", "beforeSha256", "afterSha256",
                                            "undoneAtMs", "state"}));
  EXPECT_EQ(ordered["state"], "completed");
  const auto last = sends[2];
  EXPECT_EQ(last["looks"][0]["fingerprint"], "00ff00ff00ff00ff");
  EXPECT_EQ(last["looks"][0]["position"], nullptr);
  EXPECT_EQ(last["looks"][0]["venue"], venue_text());
  EXPECT_EQ(last["autoloops"], json::array());
  EXPECT_EQ(last["undoneAtMs"], nullptr);
  // The two absences look different in the log: without a fingerprint the key is left out, while
  // without an aim the position is present and null.
  EXPECT_FALSE(sends[0]["looks"][0].contains("fingerprint"));
  EXPECT_EQ(sends[0]["looks"][0]["position"]["id"], position);
  EXPECT_EQ(sends[0]["looks"][0]["position"]["name"], "lumiko · Warm");
  // An undo names its send by this time, so two sends must not share one, however quickly they
  // follow each other.
  EXPECT_LT(sends[0]["atMs"], sends[1]["atMs"]);
  EXPECT_LT(sends[1]["atMs"], sends[2]["atMs"]);
  // The name is built from the send's time: a send at 1700 has the backup before-1700.bin.
  EXPECT_EQ(last["backup"], "before-" + last["atMs"].dump() + ".bin");

  // Undo: only the newest; the venues file as its backup, the replaced bytes kept.
  const auto at = last["atMs"].get<std::uint64_t>();
  EXPECT_EQ(
      refusal("soundswitch_undo_send", {{"path", project.string()}, {"atMs", sends[1]["atMs"]}, {"force", false}}),
      (json{{"kind", "not-last-send"}, {"message", "the last send isn't the one asked to undo"}}));
  // Read before the undo, which puts the backup in the file's place; the replaced bytes are then
  // looked for in the send folder.
  const auto replaced = bytes_of(venues);
  const auto backup = bytes_of(folder / ("before-" + std::to_string(at) + ".bin"));
  ASSERT_FALSE(backup.empty());
  const auto undo = call("soundswitch_undo_send", {{"path", project.string()}, {"atMs", at}, {"force", false}});
  ASSERT_EQ(undo.status, 200) << undo.text;
  // An undo lists what the send held by venue, slot and name only. Compared as raw text so that
  // the order of the keys is checked too.
  EXPECT_EQ(undo.text, "{\"atMs\":" + std::to_string(at) + ",\"looks\":[{\"venue\":\"" + venue_text() +
                           "\",\"slot\":41,\"name\":\"Cold\"}],\"autoloops\":[]}");
  EXPECT_EQ(bytes_of(venues), backup);
  bool kept = false;
  // The rest of the file's name isn't known to the test, so the folder is searched by prefix and
  // ending. One undo has run at this point.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("undone-") && name.ends_with(".bin")) kept = bytes_of(entry.path()) == replaced;
  }
  EXPECT_TRUE(kept);
  const auto undone = ok("soundswitch_sends", {{"path", project.string()}})["sends"];
  // An undone send stays in the history with the time of its undo, so the count is still three.
  ASSERT_EQ(undone.size(), 3u);
  EXPECT_TRUE(undone[2]["undoneAtMs"].is_number_unsigned());
  EXPECT_EQ(undone[2]["looks"].size(), 1u);

  // Then the send before it.
  const auto second_undo =
      ok("soundswitch_undo_send", {{"path", project.string()}, {"atMs", sends[1]["atMs"]}, {"force", false}});
  EXPECT_EQ(second_undo["looks"][0]["slot"], 40);
  // Once the third send is undone the second is the last one standing, and its backup is the file
  // as the first send left it.
  EXPECT_EQ(bytes_of(venues), after_first);
}

// Starts both sends before waiting for either. If both had begun from the same bytes, the later
// write would have lost the other's look, which is what the last send of this test looks for.
TEST_F(SoundSwitchSendCommands, TwoSendsAtOnceRunOneAfterTheOther) {
  const fs::path project = synthetic_project();
  auto a = start("soundswitch_send_looks", {{"path", project.string()}, {"looks", {look(50, "A")}}});
  auto b = start("soundswitch_send_looks", {{"path", project.string()}, {"looks", {look(51, "B")}}});
  const auto ra = finish(a);
  const auto rb = finish(b);
  ASSERT_EQ(ra.status, 200) << ra.text;
  ASSERT_EQ(rb.status, 200) << rb.text;
  const auto sends = ok("soundswitch_sends", {{"path", project.string()}})["sends"];
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_NE(sends[0]["atMs"], sends[1]["atMs"]);
  // Collected into a set because either of the two may run first.
  std::set<std::uint32_t> slots{sends[0]["looks"][0]["slot"].get<std::uint32_t>(),
                                sends[1]["looks"][0]["slot"].get<std::uint32_t>()};
  EXPECT_EQ(slots, (std::set<std::uint32_t>{50, 51}));
  // Both looks are in the file: the second send started from the first's result.
  const auto again =
      ok("soundswitch_send_looks", {{"path", project.string()}, {"looks", {look(50, "A"), look(51, "B")}}});
  // `replaced` is true only if the slot already holds a look, so both being true shows that
  // neither send was lost.
  EXPECT_EQ(again[0]["replaced"], true);
  EXPECT_EQ(again[1]["replaced"], true);
}

// The page's project reads (here the look slot lists), held by the test while they read: a window's calls past
// its bound are refused at once, and while reads of other windows take every thread the file work may have, a
// look send and its undo answer.
TEST_F(SoundSwitchSendCommands, ReadsAreBoundedPerWindowAndNeverHoldASendOrAnUndo) {
  const fs::path project = synthetic_project();
  const auto held = hold_reads();

  const json args = {{"path", project.string()}, {"venue", venue_text()}};
  std::vector<Pending> mains;
  // Four calls more than one window may have waiting. The first ones fill the bound and the last
  // four are refused.
  for (std::size_t i = 0; i < lumiko::kBlockingCallsPerWindow + 4; ++i)
    mains.push_back(start("soundswitch_look_slots", args));
  // These answers arrive while the accepted reads are still held, so the refusal can't be waiting
  // for one of them to end.
  for (std::size_t i = lumiko::kBlockingCallsPerWindow; i < mains.size(); ++i) {
    const auto refused = finish(mains[i]);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body, "Too many requests are waiting. Try again in a few minutes.");
  }
  // Drops the refused calls, so that the loops below go over accepted reads only.
  mains.resize(lumiko::kBlockingCallsPerWindow);
  // One read from each of as many other windows: with those of "main", more than the file work's threads.
  std::vector<Pending> others;
  for (std::size_t i = 0; i < lumiko::kFileWorkThreads; ++i)
    others.push_back(start("soundswitch_look_slots", args, nullptr, "w" + std::to_string(i)));
  // Once this many reads are held, the file work has no thread left, and a send that needed one of
  // them could not answer.
  const bool all_held = held->begun(lumiko::kFileWorkThreads);
  EXPECT_TRUE(all_held) << held->counted() << " reads held";
  // A plain condition instead of a fatal assertion: leaving the test here would skip let_go and
  // keep the reading threads waiting.
  if (all_held) {
    const auto sent = call("soundswitch_send_looks", {{"path", project.string()}, {"looks", {look(40)}}});
    EXPECT_EQ(sent.status, 200) << sent.text;
    // Read straight from the folder, which needs no command and so no thread of the ones being
    // held.
    const auto log = ss::read_send_log(send_folder_of(project));
    EXPECT_TRUE(log && log->sends.size() == 1u);
    // With no entry in the log the time falls back to 0. The undo then fails its status check
    // instead of the test reading from an empty list.
    const auto undone =
        call("soundswitch_undo_send", {{"path", project.string()},
                                       {"atMs", log && !log->sends.empty() ? log->sends.back().at_ms : 0},
                                       {"force", false}});
    EXPECT_EQ(undone.status, 200) << undone.text;
    // Runs what is queued on the loop, so that an answer already on its way would be seen by the
    // check that follows.
    platform->loop_.drain();
    for (const auto& read : mains) EXPECT_FALSE(*read) << "a held read answered";
  }

  // Also after a failed check: every read answers before the test ends.
  held->let_go();
  for (const auto& read : mains) {
    const auto listed = finish(read);
    EXPECT_EQ(listed.status, 200) << listed.text;
    // The venue's slot list has 128 entries, and the send and its undo made meanwhile don't change
    // that number.
    EXPECT_EQ(listed.body.size(), 128u);
  }
  for (const auto& read : others) EXPECT_EQ(finish(read).status, 200);
}

// Project reads whose callers have gone while the reads waited are never begun: those waiting for their place among
// the large answers and those waiting in their lane are dropped, while the read already begun answers and the reads
// of callers still there are read. The first read is held by the test while it reads; the others' callers (of two
// windows, so that the windows' places are taken and more wait for places) go meanwhile.
TEST_F(SoundSwitchSendCommands, ProjectReadsWhoseCallersHaveGoneAreNeverBegun) {
  const fs::path project = synthetic_project();
  const auto held = hold_reads();
  const json args = {{"path", project.string()}};
  const Pending begun = start("soundswitch_read", args);
  // Waits until the first read is really running. Started earlier, one of the others could have
  // been begun in its place and the final count would say nothing.
  ASSERT_TRUE(held->begun(1));

  struct Caller {
    const char* window;
    bool goes;
  };
  std::vector<Caller> callers;
  // Six callers for each of the two windows, taken in turn: even numbers are of mini, odd ones of
  // main.
  for (int i = 0; i < 12; ++i) callers.push_back({i % 2 ? "main" : "mini", true});
  // The two callers that stay ask last, so their reads have to get past those of the callers who
  // left.
  callers.push_back({"mini", false});
  callers.push_back({"main", false});
  // One flag shared by the twelve callers, so that they go at the same moment.
  auto gone = std::make_shared<std::atomic<bool>>(false);
  std::vector<Pending> reads;
  for (const auto& caller : callers)
    reads.push_back(caller.goes ? start_until_gone("soundswitch_read", args, gone, caller.window)
                                : start("soundswitch_read", args, nullptr, caller.window));
  // Must come before let_go. The other way round, a freed thread could take up a read while its
  // caller still counted as present, and the count would be too high.
  gone->store(true);
  held->let_go();

  // Each answer, once here, is let go: its place among the large answers goes back, as once sent.
  EXPECT_EQ(finish(begun).status, 200) << "the read begun before its caller went";
  begun->reset();
  for (std::size_t i = 0; i < callers.size(); ++i) {
    const auto answer = finish(reads[i]);
    reads[i]->reset();
    if (callers[i].goes) {
      // The answer is the constant as a JSON string, quotes included. Only 80 characters are
      // compared, because a read that did happen would answer with a whole project and flood the
      // failure message.
      EXPECT_EQ(answer.text.substr(0, 80), std::string("\"") + lumiko::kCallerGone + "\"")
          << i << ": the read of a caller gone was read";
    } else {
      EXPECT_EQ(answer.status, 200) << i << ": " << answer.text.substr(0, 200);
    }
  }
  // One held at the start plus the two callers who stayed; the twelve who left add nothing.
  EXPECT_EQ(held->counted(), 3u) << "reads begun: the first one and those of the two callers still there";
}

// Shared reads (here the look slot lists) whose callers have all gone while they waited for a thread are never
// begun; one with a caller still there is read, for every caller.
TEST_F(SoundSwitchSendCommands, SharedReadsWhoseCallersHaveAllGoneAreNeverBegun) {
  const fs::path project = synthetic_project();
  const auto held = hold_reads();
  const json args = {{"path", project.string()}, {"venue", venue_text()}};
  // Reads of other windows take every thread the file work may have.
  std::vector<Pending> holding;
  for (std::size_t i = 0; i < lumiko::kFileWorkThreads; ++i)
    holding.push_back(start("soundswitch_look_slots", args, nullptr, "w" + std::to_string(i)));
  // The shared reads below must find no free thread, otherwise they would begin before their
  // callers go.
  ASSERT_TRUE(held->begun(lumiko::kFileWorkThreads));

  auto gone = std::make_shared<std::atomic<bool>>(false);
  // One group of identical requests from one window, which share a single read. Separate window
  // names keep the three groups from sharing with each other.
  struct Shared {
    const char* window;
    std::vector<bool> goes;  // each caller of the one read, in the order asked
  };
  // The three situations: no caller left, one of two left, and the only caller left.
  const Shared shared[] = {{"all-gone", {true, true}}, {"first-gone", {true, false}}, {"none-gone", {false}}};
  std::vector<std::vector<Pending>> reads;
  for (const auto& read : shared) {
    reads.emplace_back();
    for (const bool goes : read.goes)
      reads.back().push_back(goes ? start_until_gone("soundswitch_look_slots", args, gone, read.window)
                                  : start("soundswitch_look_slots", args, nullptr, read.window));
  }
  // Set before the held reads are freed, so that the callers are gone by the time a thread comes
  // to the waiting reads.
  gone->store(true);
  held->let_go();

  for (const auto& read : holding) EXPECT_EQ(finish(read).status, 200);
  for (std::size_t i = 0; i < std::size(shared); ++i) {
    for (std::size_t j = 0; j < shared[i].goes.size(); ++j) {
      const auto answer = finish(reads[i][j]);
      // In the group first-gone, even the caller who left gets 200: the read was made for the one
      // who stayed, and its answer goes to both.
      if (shared[i].window == std::string("all-gone")) {
        EXPECT_EQ(answer.text.substr(0, 80), std::string("\"") + lumiko::kCallerGone + "\"")
            << shared[i].window << " " << j << ": the read of callers gone was read";
      } else {
        EXPECT_EQ(answer.status, 200) << shared[i].window << " " << j << ": " << answer.text.substr(0, 200);
      }
    }
  }
  // One read each for first-gone and none-gone. Two callers sharing a read count once, and
  // all-gone adds nothing.
  EXPECT_EQ(held->counted(), lumiko::kFileWorkThreads + 2) << "reads begun beyond those holding the threads";
}

// Every kind the look send and the undo reach, each once, with its message.
TEST_F(SoundSwitchSendCommands, LookSendAndUndoRefusals) {
  // Slot 44 is filled from the start with a look that isn't lumiko's, for the slot-taken case.
  const fs::path project = synthetic_project(44);
  const fs::path venues = project / "SoundSwitchVenues.bin";
  const std::string path = project.string();
  auto send = [&](json looks) {
    return refusal("soundswitch_send_looks", {{"path", path}, {"looks", std::move(looks)}});
  };
  auto undo = [&](std::uint64_t at, bool force) {
    return refusal("soundswitch_undo_send", {{"path", path}, {"atMs", at}, {"force", force}});
  };
  // The bytes before anything is sent. They repair the file halfway through the table and are what
  // the final undo must bring back.
  const auto untouched = bytes_of(venues);
  // `arrange` prepares probes or the step hook, `act` runs the command, and the whole answer, kind
  // and message, is compared.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<json()> act;
    json expected;
  };
  const std::string other_venue = ss::guid_text(sst::synthetic_venue_id(7));
  const std::string gone = ss::guid_text(sst::synthetic_position_id(9));
  // The order of the cases matters. The one that edits the file during a send leaves the edit
  // behind, and the next case puts the original bytes back. The last case fails both its write and
  // the restore, and the log entry it leaves is what the rest of the test undoes. Slot 0 with
  // SoundSwitch open answers invalid and not running, so the look itself is checked before the
  // program is asked about.
  const std::vector<Case> cases = {
      {"no looks",
       [] {},
       [&] { return send(json::array()); },
       {{"kind", "invalid"}, {"message", "the look can't be sent: no looks"}}},
      {"slot 0 while SoundSwitch is open",
       [&] { probes.push_back([] { return ss::RunningState::Running; }); },
       [&] { return send({look(0)}); },
       {{"kind", "invalid"}, {"message", "the look can't be sent: slot"}}},
      {"running",
       [&] { probes.push_back([] { return ss::RunningState::Running; }); },
       [&] { return send({look(40)}); },
       {{"kind", "soundswitch-running"}, {"message", "SoundSwitch is open"}}},
      {"can't tell",
       [&] { probes.push_back([] { return ss::RunningState::CantTell; }); },
       [&] { return send({look(40)}); },
       {{"kind", "cant-tell-if-running"}, {"message", "can't tell whether SoundSwitch is open"}}},
      {"not a project",
       [] {},
       [&] {
         return refusal("soundswitch_send_looks", {{"path", (dir / "nothing").string()}, {"looks", {look(40)}}});
       },
       {{"kind", "not-a-project"},
        {"message", (dir / "nothing").string() + " isn't a SoundSwitch project (no SoundSwitchVenues.bin)"}}},
      {"a venue the file lacks",
       [] {},
       [&] {
         json l = look(40);
         l["venue"] = other_venue;
         return send({l});
       },
       {{"kind", "no-venue"}, {"message", "no venue " + other_venue + " in the venue file"}}},
      {"slot taken",
       [] {},
       [&] { return send({look(44)}); },
       {{"kind", "slot-taken"}, {"message", "slot 44 holds a look lumiko didn't write"}}},
      {"unknown light",
       [] {},
       [&] {
         json l = look(40);
         l["lights"][0]["cell"] = 99;
         return send({l});
       },
       {{"kind", "unknown-light"}, {"message", "cell 99 isn't in the venue"}}},
      {"position gone",
       [] {},
       [&] {
         json l = look(40);
         l["positions"] = {{{"cell", 6}, {"position", gone}}};
         return send({l});
       },
       {{"kind", "position-gone"},
        {"message", "the Position cell 6 takes isn't in the project, or has no pan and tilt for it"}}},
      {"a slot twice",
       [] {},
       [&] {
         return send({look(40), look(40, "Again")});
       },
       {{"kind", "invalid"}, {"message", "the look can't be sent: a slot twice"}}},
      {"changed while sending",
       [&] {
         probes.push_back([] { return ss::RunningState::NotRunning; });
         // The second probe comes while the send is under way, after the venues file was read.
         // Editing the file here and then answering NotRunning imitates another program saving in
         // between.
         probes.push_back([&] {
           auto edited = bytes_of(venues);
           // Flipping all the bits of a byte changes it whatever its value was, so the edit can't
           // happen to leave the file the same.
           edited[20] ^= 0xFF;
           put(venues, edited);
           return ss::RunningState::NotRunning;
         });
       },
       [&] { return send({look(40)}); },
       {{"kind", "changed-while-sending"}, {"message", "the venue file changed while the look was sent"}}},
      {"write did not stick",
       [&] {
         // Undoes the edit made by the case before this one.
         put(venues, untouched);
         // The flag lives in the closure and the lambda is mutable, so it lasts from one step to
         // the next. A fresh one is made each time arrange runs.
         on_step = [tampered = false](ss::SendStep step,
                                      const fs::path& file) mutable -> std::expected<void, lumiko::core::Error> {
           // std::exchange gives the old value, false at the first Written step and true from then
           // on. Only the first written file is damaged, and the file put back after the failure
           // stays whole.
           if (step == ss::SendStep::Written && !std::exchange(tampered, true)) put(file, {1, 2, 3});
           return {};
         };
       },
       [&] { return send({look(40)}); },
       {{"kind", "write-did-not-stick"}, {"message", "a file read back wasn't what was written"}}},
      {"write failed, not restored",
       [&] {
         // `writes` goes from 0 to 1 when the first read-back is refused. The first Write step
         // passes because the count is still 0; the next one, which is the restore, meets 1 and
         // fails.
         on_step = [writes = 0](ss::SendStep step,
                                const fs::path&) mutable -> std::expected<void, lumiko::core::Error> {
           if (step == ss::SendStep::Written && writes == 0) {
             ++writes;
             return std::unexpected(lumiko::core::make_error("read-back refused"));
           }
           if (step == ss::SendStep::Write && writes == 1)
             return std::unexpected(lumiko::core::make_error("restore refused"));
           return {};
         };
       },
       [&] { return send({look(40)}); },
       {{"kind", "write-failed-not-restored"},
        {"message",
         venues.string() +
             ": read-back refused; a file of the send couldn't be put back, and Undo Send has the backups"}}},
  };
  for (const auto& c : cases) {
    // Clears what the case before left: probes its command didn't reach and a hook that would
    // still fail steps.
    probes.clear();
    on_step = {};
    c.arrange();
    EXPECT_EQ(c.act(), c.expected) << c.what;
  }
  on_step = {};
  probes.clear();
  // That send's entry stays: Undo Send puts the project back.
  auto sends = ok("soundswitch_sends", {{"path", path}})["sends"];
  // One entry from the whole table. The refused sends left none, not even the one whose write
  // didn't stick.
  ASSERT_EQ(sends.size(), 1u);
  // Not an ordinary send until recovery settles it.
  EXPECT_EQ(sends[0]["state"], "started");
  const auto at = sends[0]["atMs"].get<std::uint64_t>();
  // An undo writes the project too, so it asks about SoundSwitch just as a send does.
  probes.push_back([] { return ss::RunningState::Running; });
  EXPECT_EQ(undo(at, false), (json{{"kind", "soundswitch-running"}, {"message", "SoundSwitch is open"}}));
  // The history answers while SoundSwitch is open, without asking.
  const int asked = probe_calls;
  EXPECT_EQ(ok("soundswitch_sends", {{"path", path}})["sends"].size(), 1u);
  EXPECT_EQ(probe_calls, asked);
  // A time one off the logged one stands for an undo asked for a send that is no longer the last.
  EXPECT_EQ(undo(at + 1, false),
            (json{{"kind", "not-last-send"}, {"message", "the last send isn't the one asked to undo"}}));
  // Changed since the send; force undoes all the same.
  const auto sent = bytes_of(venues);
  // Edits a copy and keeps `sent`, so that the bytes as the send left them can be put back
  // afterwards.
  auto edited = sent;
  edited[20] ^= 0xFF;
  put(venues, edited);
  EXPECT_EQ(undo(at, false),
            (json{{"kind", "changed-since-send"}, {"message", "the venue file changed after the last send"}}));
  // Without this the later undo, which is not forced, would be refused as changed-since-send.
  put(venues, sent);
  // The backup gone.
  const fs::path backup = send_folder_of(project) / sends[0]["backup"].get<std::string>();
  const auto kept = bytes_of(backup);
  fs::remove(backup);
  // Force skips the check for later changes, but it can't replace a missing backup: there would be
  // nothing to put back.
  EXPECT_EQ(undo(at, true),
            (json{{"kind", "backup-missing"}, {"message", "the backup of the last send is missing or damaged"}}));
  put(backup, kept);
  // Works without force and on a send still marked as started, and gives back the bytes from
  // before the first case.
  EXPECT_EQ(ok("soundswitch_undo_send", {{"path", path}, {"atMs", at}, {"force", false}})["atMs"], at);
  EXPECT_EQ(bytes_of(venues), untouched);
  // An undone send no longer counts as the last one, although the time given is that of a real
  // entry.
  EXPECT_EQ(undo(at, false), (json{{"kind", "nothing-to-undo"}, {"message", "no send to undo"}}));

  // Versions: 2.10.3 and none.
  std::ofstream(project / ".ssproj")
      << R"({"id": "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}", "version": {"major": 2, "minor": 10, "hotfix": 3, "build": 1}})";
  // The message joins major, minor and hotfix into 2.10.3; the build number is left out.
  EXPECT_EQ(send({look(40)}), (json{{"kind", "unknown-version"},
                                    {"message", "the project is from SoundSwitch 2.10.3; lumiko knows 2.11"}}));
  std::ofstream(project / ".ssproj", std::ios::trunc) << R"({"id": "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}"})";
  // There is nothing left to undo here either, yet the answer is about the version, so that check
  // comes first.
  EXPECT_EQ(undo(at, false),
            (json{{"kind", "unknown-version"}, {"message", "the project doesn't say its SoundSwitch version"}}));
  // No application data folder: "io" before anything runs, from every command.
  host->app_data_dir = [] { return std::expected<fs::path, std::string>(std::unexpected("no home")); };
  // The autoloop request has an empty list, which would otherwise be refused as invalid. Getting
  // io instead shows that the data folder is asked for before the list is looked at.
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"soundswitch_send_looks", {{"path", path}, {"looks", {look(40)}}}},
           {"soundswitch_send_autoloops", {{"path", path}, {"autoloops", json::array()}}},
           {"soundswitch_undo_send", {{"path", path}, {"atMs", at}, {"force", false}}},
           {"soundswitch_sends", {{"path", path}}}}) {
    EXPECT_EQ(refusal(command, args), (json{{"kind", "io"}, {"message", "no home"}})) << command;
  }
  // The same order for the history: a path that isn't a project still answers io.
  EXPECT_EQ(refusal("soundswitch_sends", {{"path", (dir / "nothing").string()}})["kind"], "io");
}

// A fault inside a send unwinds through the send lock: the next send takes it.
TEST_F(SoundSwitchSendCommands, AFaultInASendLeavesTheLockFree) {
  // Calls the send function directly with a context built by hand, because the exception has to
  // reach the test. The command after it uses the same project and the same backups folder.
  const fs::path project = synthetic_project();
  ss::SendContext faulty;
  faulty.backups = dir / "data" / "soundswitch-backups";
  faulty.probe = [] { return ss::RunningState::NotRunning; };
  faulty.hooks.step = [](ss::SendStep step, const fs::path&) -> std::expected<void, lumiko::core::Error> {
    // An exception, unlike a returned error, leaves the send from the middle. If that left the
    // lock taken, the command below would not get an answer.
    if (step == ss::SendStep::Log) throw std::logic_error("a bug");
    return {};
  };
  const auto looks = lumiko::read_looks(json::array({look(40)}));
  ASSERT_TRUE(looks);
  EXPECT_THROW((void)ss::look_send(faulty, project.string(), *looks), std::logic_error);
  // `replaced` is false, so the send that was cut short had not put a look into slot 40.
  EXPECT_EQ(ok("soundswitch_send_looks", {{"path", project.string()}, {"looks", {look(40)}}}),
            (json{{{"slot", 40}, {"replaced", false}, {"position", nullptr}}}));
}

// Names are counted in UTF-16 units: 300 characters outside the basic plane are too long.
TEST_F(SoundSwitchSendCommands, NamesCountUtf16Units) {
  const fs::path project = synthetic_project();
  std::string astral;
  // Each character takes four bytes in UTF-8 and two units in UTF-16. 300 of them make 1200 bytes,
  // exactly what the reader still lets through, so the refusal comes from the count of 600 units
  // in the send.
  for (int i = 0; i < 300; ++i) astral += "\xF0\x9F\x8E\xB5";  // U+1F3B5
  EXPECT_EQ(refusal("soundswitch_send_looks", {{"path", project.string()}, {"looks", {look(40, astral)}}}),
            (json{{"kind", "invalid"}, {"message", "the look can't be sent: name"}}));
  // The first 600 bytes are 150 whole characters, or 300 units, and that name is accepted. The cut
  // falls on a multiple of four, so no character is split.
  EXPECT_EQ(ok("soundswitch_send_looks",
               {{"path", project.string()}, {"looks", {look(40, astral.substr(0, 600))}}})[0]["slot"],
            40);
}

// A folder that isn't a project is refused, unlike a project without sends, which answers with an
// empty list.
TEST_F(SoundSwitchSendCommands, HistoryOfNoProject) {
  EXPECT_EQ(
      refusal("soundswitch_sends", {{"path", (dir / "nothing").string()}}),
      (json{{"kind", "not-a-project"},
            {"message", (dir / "nothing").string() + " isn't a SoundSwitch project (no SoundSwitchVenues.bin)"}}));
}

// ----- Autoloop sends on copies of the real projects

class RealAutoloopSendCommands : public SoundSwitchSendCommands, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    // Comes first because it opens the test's folder, which the copies below go into.
    SoundSwitchSendCommands::SetUp();
    const fs::path samples = sst::samples_folder(LUMIKO_SHARED_DATA);
    // Without the samples the test is skipped and not failed; the skip returns from SetUp, and the
    // test's body doesn't run.
    if (!sst::have_real_snapshots(samples)) GTEST_SKIP() << "SoundSwitch sample projects not found at " << samples;
    project = dir / "project";
    fs::create_directories(project);
    for (const auto& entry : fs::directory_iterator(samples / GetParam())) {
      fs::copy_file(entry.path(), project / entry.path().filename());
      // copy_file brings the source's permissions along, so samples kept read-only would give
      // copies the sends couldn't write.
      fs::permissions(project / entry.path().filename(), fs::perms::owner_write, fs::perm_options::add);
    }
    const auto text = bytes_of(project / ".ssproj");
    std::string ssproj(text.begin(), text.end());
    // Looks for the exact text, spacing included. It is 11 characters long, as is its replacement,
    // so the rest of the file stays as it was and the project now says 2.11, which the sends
    // accept.
    const auto at = ssproj.find("\"minor\": 10");
    // A sample without this text stops the test here instead of failing later with an
    // unknown-version refusal.
    ASSERT_NE(at, std::string::npos);
    ssproj.replace(at, 11, "\"minor\": 11");
    put(project / ".ssproj", std::vector<std::uint8_t>(ssproj.begin(), ssproj.end()));
    // Done before the length is read below, so that `bars` comes from the same file the send will
    // find.
    put(project / "SSAutoLoop40.ssfile", sst::resaved_as_13(bytes_of(project / "SSAutoLoop40.ssfile")));
    const auto lights = ss::read_venue_lights(bytes_of(project / "SoundSwitchVenues.bin"));
    ASSERT_FALSE(lights.empty());
    venue = ss::guid_text(lights[0].id);
    // Gathers the cells of the first venue's lights into one flat list; the requests use the first
    // of them.
    for (const auto& light : lights[0].lights)
      for (const auto& cell : light.cells) cells.push_back(cell);
    ASSERT_FALSE(cells.empty());
    // The loop sent must be as long as the file in the slot, otherwise the send answers
    // length-differs, so the length is taken from the file and not fixed here.
    bars = ss::parse_autoloop_file(bytes_of(project / "SSAutoLoop40.ssfile"))->bars;
  }

  // An autoloop that the sample accepts: one track on a real node, with a colour fade and a
  // position cue. The cue's aim 0 stands for Booth, the first and only aim, and the send answers
  // with one Position id for it.
  json autoloop(std::uint32_t slot = 40) const {
    return {
        {"venue", venue},
        {"slot", slot},
        {"name", "Lumiko 40"},
        {"bars", bars},
        {"main", {{"intensity", {{{"time", 0}, {"level", 0}}, {{"time", 2400}, {"level", 1}}}}}},
        {"tracks",
         {{{"node", cells[0].node},
           {"colors", {{{"start", 0}, {"end", 2400}, {"from", {255, 0, 0}}, {"to", {0, 0, 255}}}}},
           {"positions", {{{"start", 0}, {"end", 2400}, {"cues", {{{"time", 0}, {"aim", 0}}}}}}}}}},
        {"aims",
         {{{"name", "Booth"},
           {"color", {1, 2, 3}},
           {"heads",
            {{{"node", cells[0].node}, {"cell", cells[0].cell}, {"pan", 0.5}, {"tilt", 0.25}, {"fine", false}}}}}}}};
  }

  // The writable copy, inside the test's folder; the samples themselves are only read.
  fs::path project;
  std::string venue;
  // Both the node and the cell of the first entry are used, since an aim's head needs the two
  // together.
  std::vector<ss::VenueCell> cells;
  std::uint32_t bars = 0;
};

TEST_P(RealAutoloopSendCommands, SendHistoryUndo) {
  const std::string path = project.string();
  // Taken after SetUp has changed the version and the autoloop file, so the later comparisons are
  // with the project the send found.
  const auto before = sst::snapshot_folder(project);
  const auto sent = call("soundswitch_send_autoloops", {{"path", path}, {"autoloops", {autoloop()}}});
  ASSERT_EQ(sent.status, 200) << sent.text;
  ASSERT_EQ(sent.body.size(), 1u);
  // Taken from the answer and compared later: the second send has to give the same id.
  const std::string id = sent.body[0]["positions"][0].get<std::string>();
  // Slot 40 held a loop shipped with the program, and the answer names which one. The second send
  // finds lumiko's own loop there and says own, without a number.
  EXPECT_EQ(sent.text,
            "[{\"slot\":40,\"replaced\":{\"kind\":\"factory\",\"shipped\":40},\"positions\":[\"" + id + "\"]}]");
  const auto sends = ok("soundswitch_sends", {{"path", path}})["sends"];
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0]["looks"], json::array());
  // The history keeps venue, slot and name of an autoloop. Bars, tracks and aims that were sent
  // are not part of the entry.
  EXPECT_EQ(sends[0]["autoloops"], (json{{{"venue", venue}, {"slot", 40}, {"name", "Lumiko 40"}}}));
  EXPECT_EQ(sends[0]["undoneAtMs"], nullptr);
  const auto at = sends[0]["atMs"].get<std::uint64_t>();
  // The same again: the program's own, the same Position.
  EXPECT_EQ(ok("soundswitch_send_autoloops", {{"path", path}, {"autoloops", {autoloop()}}}),
            (json{{{"slot", 40}, {"replaced", {{"kind", "own"}}}, {"positions", {id}}}}));
  // The list is oldest first, so the second send is at index 1.
  const auto second_at = ok("soundswitch_sends", {{"path", path}})["sends"][1]["atMs"].get<std::uint64_t>();
  // The newer send has to go first; asking for the older one now would be refused as not the last.
  EXPECT_EQ(ok("soundswitch_undo_send", {{"path", path}, {"atMs", second_at}, {"force", false}})["atMs"], second_at);
  const auto undone = call("soundswitch_undo_send", {{"path", path}, {"atMs", at}, {"force", false}});
  ASSERT_EQ(undone.status, 200) << undone.text;
  EXPECT_EQ(undone.text, "{\"atMs\":" + std::to_string(at) + ",\"looks\":[],\"autoloops\":[{\"venue\":\"" + venue +
                             "\",\"slot\":40,\"name\":\"Lumiko 40\"}]}");
  // An empty text means no difference, so two sends and two undos leave the project folder as it
  // was.
  EXPECT_EQ(sst::snapshot_difference(before, sst::snapshot_folder(project)), "");
  EXPECT_EQ(refusal("soundswitch_undo_send", {{"path", path}, {"atMs", at}, {"force", false}})["kind"],
            "nothing-to-undo");
  // The look send: 2.10 files have no 2.11 slot run.
  EXPECT_EQ(
      refusal("soundswitch_send_looks", {{"path", path},
                                         {"looks",
                                          {{{"venue", venue},
                                            {"slot", 40},
                                            {"name", "L"},
                                            {"fadeIn", 0},
                                            {"lights", {{{"cell", cells[0].cell}, {"intensity", 1}}}}}}}})["kind"],
      "no-slots");
  // The refused look send changed nothing in the folder.
  EXPECT_EQ(sst::snapshot_difference(before, sst::snapshot_folder(project)), "");
}

// Each refusal must leave the project folder as it was, including those that stop a send after it
// has begun to write. The cases therefore don't depend on each other, unlike those of the look
// test.
TEST_P(RealAutoloopSendCommands, Refusals) {
  const std::string path = project.string();
  const auto before = sst::snapshot_folder(project);
  auto send = [&](json autoloops) {
    return refusal("soundswitch_send_autoloops", {{"path", path}, {"autoloops", std::move(autoloops)}});
  };
  // Picks a length that differs from the file's: 16 when the file has 8 bars, else 8.
  json other_length = autoloop();
  other_length["bars"] = bars == 8 ? 16 : 8;
  json node_99 = autoloop();
  node_99["tracks"][0]["node"] = 99;
  // The aim and the cue that uses it go together, which leaves node 99 as the one thing to refuse.
  node_99["aims"] = json::array();
  node_99["tracks"][0].erase("positions");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    json autoloops;
    std::string kind;
    std::string message;  // empty: not compared
  };
  // The send asks about SoundSwitch twice, so one case lets the first probe pass and answers
  // Running at the second. The length and restored-write cases give no message, and only their
  // kind is compared.
  const std::vector<Case> cases = {
      {"none", [] {}, json::array(), "invalid", "the autoloop can't be sent: no autoloops"},
      {"a slot twice", [] {}, {autoloop(), autoloop()}, "invalid", "the autoloop can't be sent: a slot twice"},
      {"running",
       [&] { probes.push_back([] { return ss::RunningState::Running; }); },
       {autoloop()},
       "soundswitch-running",
       "SoundSwitch is open"},
      {"can't tell",
       [&] { probes.push_back([] { return ss::RunningState::CantTell; }); },
       {autoloop()},
       "cant-tell-if-running",
       "can't tell whether SoundSwitch is open"},
      {"another length", [] {}, {other_length}, "length-differs", ""},
      {"node 99", [] {}, {node_99}, "unknown-light", "node 99 isn't in the venue's tree"},
      {"running at the second probe",
       [&] {
         probes.push_back([] { return ss::RunningState::NotRunning; });
         probes.push_back([] { return ss::RunningState::Running; });
       },
       {autoloop()},
       "soundswitch-running",
       "SoundSwitch is open"},
      {"write failed, restored",
       [&] {
         on_step = [written = 0](ss::SendStep step,
                                 const fs::path&) mutable -> std::expected<void, lumiko::core::Error> {
           // Counts Written steps only, since the test on the left is decided first. The first
           // file passes its read-back and the second fails, so a file already written has to be
           // put back.
           if (step == ss::SendStep::Written && ++written == 2)
             return std::unexpected(lumiko::core::make_error("read-back refused"));
           return {};
         };
       },
       {autoloop()},
       "write-failed-restored",
       ""},
  };
  for (const auto& c : cases) {
    probes.clear();
    on_step = {};
    c.arrange();
    const auto answer = send(c.autoloops);
    EXPECT_EQ(answer["kind"], c.kind) << c.what << ": " << answer.dump();
    if (!c.message.empty()) {
      EXPECT_EQ(answer["message"], c.message) << c.what;
    }
    // Compared after each case, so a leftover is reported under the name of the case that made it.
    EXPECT_EQ(sst::snapshot_difference(before, sst::snapshot_folder(project)), "") << c.what;
  }
  on_step = {};
  probes.clear();
  // No entry remains, not even from the send that wrote and was restored. The look send that
  // couldn't be restored keeps its entry, because its backups are still needed.
  EXPECT_TRUE(ok("soundswitch_sends", {{"path", path}})["sends"].empty());
  // The autoloop file of slot 40 that doesn't read.
  put(project / "SSAutoLoop40.ssfile", {1, 2, 3});
  // Three bytes are too few to be an autoloop file. The send has to read the old loop before
  // replacing it, so it refuses instead of overwriting what it can't read.
  EXPECT_EQ(send({autoloop()})["kind"], "autoloop-format");
}

// The values are the names of two folders among the samples; each test of the fixture runs once on
// a copy of each.
INSTANTIATE_TEST_SUITE_P(Snapshots, RealAutoloopSendCommands, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
