// Look sends and undos into copies of the real SoundSwitch projects. A send
// needs two changes to the copy, both made by sendable_copy: `.ssproj` says
// SoundSwitch 2.11.0, and the venues file has the grafted 2.11 slot table
// (slots 33 to 128 and the look blocks); everything else is SoundSwitch's.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/venue_directory.hpp"
#include "send_project_fixture.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::counted_id;
using testing::file_bytes;
using testing::fixed_now_ms;
using testing::put_bytes;
using testing::rename_in_slot;
using testing::SendProject;

std::string replace_all(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

std::string digest_of_position(const std::vector<std::uint8_t>& venues, const Guid& id) {
  const auto list = read_positions(venues);
  if (!list) return "no list";
  for (const auto& r : list->records)
    if (r.id == id) return sha256_hex(Bytes(venues).subspan(r.start, r.end - r.start));
  return "none";
}

template <class T>
std::string error_kind(const std::expected<T, SendError>& result) {
  return result ? "ok" : std::string(send_error_kind_word(result.error()));
}

using LookSend = SendProject;

TEST_P(LookSend, RoundTripSecondSendAndUndoTwice) {
  auto aimed = look(33, "Booth blue");
  aimed.aim = aim();
  aimed.fingerprint = "5ce4e0f1";
  const std::vector<LookToSend> looks = {look(1, "Red wash"), aimed, look(128, "Last")};

  const auto sent = look_send(context(), project.string(), looks);
  ASSERT_TRUE(sent) << send_error_text(sent.error());

  const std::vector<LookSendResult> answer = {{1, false, {}}, {33, false, counted_id(1)}, {128, false, {}}};
  EXPECT_EQ(*sent, answer);

  // Backups, then the log (entry marked started), then the venues file, then
  // the log again (the entry completed).
  const std::string before_name = "before-" + std::to_string(fixed_now_ms) + ".bin";
  const std::vector<std::pair<SendStep, std::string>> order = {
      {SendStep::Backup, "first.bin"},
      {SendStep::Backup, before_name},
      {SendStep::Log, "log.json"},
      {SendStep::Write, "SoundSwitchVenues.bin"},
      {SendStep::Written, "SoundSwitchVenues.bin"},
      {SendStep::Log, "log.json"}};
  EXPECT_EQ(steps, order);

  // Read back with the project readers: the sent slots as requested, every
  // other slot, light and Position as before.
  const auto after = file_bytes(venues_path());
  const auto old_slots = read_static_look_slots(original_venues, venue);
  const auto new_slots = read_static_look_slots(after, venue);
  ASSERT_TRUE(old_slots && new_slots);
  for (std::uint32_t s = 1; s <= 128; ++s) {
    const bool sent_here = s == 1 || s == 33 || s == 128;
    EXPECT_EQ(slot_bytes(after, *new_slots, s) == slot_bytes(original_venues, *old_slots, s), !sent_here) << s;
  }
  const SlotRecord& booth = new_slots->slots[32];
  EXPECT_EQ(booth.name, "Booth blue");
  EXPECT_EQ(booth.positions, (std::vector<SlotPosition>{{cells[2].cell, counted_id(1)}}));
  EXPECT_EQ(new_slots->slots[0].name, "Red wash");
  EXPECT_EQ(new_slots->table[127].fadeOut, 2);
  EXPECT_EQ(read_venue_lights(after), read_venue_lights(original_venues));
  const auto positions = read_positions(after);
  ASSERT_TRUE(positions);
  const auto old_positions = read_positions(original_venues);
  ASSERT_TRUE(old_positions);
  ASSERT_EQ(positions->records.size(), old_positions->records.size() + 1);
  EXPECT_EQ(positions->records.back().name, "Booth");

  // Only the venues file changed in the project, with its mode.
  EXPECT_EQ(project_difference(), "other bytes: SoundSwitchVenues.bin\n");
  const fs::path folder = send_folder_path();
  EXPECT_EQ(file_bytes(folder / "first.bin"), original_venues);
  EXPECT_EQ(file_bytes(folder / before_name), original_venues);

  std::string golden = R"({
  "sends": [
    {
      "atMs": {at},
      "looks": [
        {
          "venue": "{venue}",
          "slot": 1,
          "name": "Red wash",
          "slotSha256": "{s1}",
          "position": null
        },
        {
          "venue": "{venue}",
          "slot": 33,
          "name": "Booth blue",
          "slotSha256": "{s33}",
          "position": {
            "id": "00000000-0000-4000-8000-000000000001",
            "name": "Booth",
            "sha256": "{p}"
          },
          "fingerprint": "5ce4e0f1"
        },
        {
          "venue": "{venue}",
          "slot": 128,
          "name": "Last",
          "slotSha256": "{s128}",
          "position": null
        }
      ],
      "backup": "before-{at}.bin",
      "beforeSha256": "{before}",
      "afterSha256": "{after}",
      "undoneAtMs": null
    }
  ]
})";
  for (auto [key, value] : std::initializer_list<std::pair<std::string, std::string>>{
           {"{at}", std::to_string(fixed_now_ms)},
           {"{venue}", guid_text(venue)},
           {"{s1}", slot_bytes(after, *new_slots, 1)},
           {"{s33}", slot_bytes(after, *new_slots, 33)},
           {"{s128}", slot_bytes(after, *new_slots, 128)},
           {"{p}", digest_of_position(after, counted_id(1))},
           {"{before}", sha256_hex(original_venues)},
           {"{after}", sha256_hex(after)}})
    golden = replace_all(golden, key, value);
  const auto log_bytes = file_bytes(folder / "log.json");
  EXPECT_EQ(std::string(log_bytes.begin(), log_bytes.end()), golden);

  // The same slots again, same aim, other names: the program's own slots are
  // replaced and the Position is reused.
  auto again = look(33, "Booth again");
  again.aim = aim();
  const auto second = look_send(context(), project.string(), {look(1, "Red again"), again});
  ASSERT_TRUE(second) << send_error_text(second.error());
  EXPECT_EQ(*second, (std::vector<LookSendResult>{{1, true, {}}, {33, true, counted_id(1)}}));
  EXPECT_EQ(ids_made, 1);  // the reused Position needed no new id
  const auto third_bytes = file_bytes(venues_path());
  const auto third_positions = read_positions(third_bytes);
  ASSERT_TRUE(third_positions);
  EXPECT_EQ(third_positions->records.size(), positions->records.size());
  EXPECT_EQ(read_static_look_slots(third_bytes, venue)->slots[32].positions,
            (std::vector<SlotPosition>{{cells[2].cell, counted_id(1)}}));
  EXPECT_EQ(log().sends.back().at_ms, fixed_now_ms + 1);  // same clock: the time is raised
  EXPECT_EQ(file_bytes(folder / "first.bin"), original_venues);
  EXPECT_EQ(file_bytes(folder / ("before-" + std::to_string(fixed_now_ms + 1) + ".bin")), after);

  // Undo, undo again (same clock both times): back to the original.
  const auto undone = undo_send(context(), project.string(), fixed_now_ms + 1, false);
  ASSERT_TRUE(undone) << send_error_text(undone.error());
  EXPECT_EQ(undone->at_ms, fixed_now_ms + 1);
  EXPECT_EQ(undone->looks, log().sends[1].looks);
  EXPECT_EQ(file_bytes(venues_path()), after);
  const auto undone_first = undo_send(context(), project.string(), fixed_now_ms, false);
  ASSERT_TRUE(undone_first) << send_error_text(undone_first.error());
  EXPECT_EQ(project_difference(), "");
  // Each undo kept what it replaced under a name of its own.
  EXPECT_EQ(file_bytes(folder / ("undone-" + std::to_string(fixed_now_ms) + ".bin")), third_bytes);
  EXPECT_EQ(file_bytes(folder / ("undone-" + std::to_string(fixed_now_ms + 1) + ".bin")), after);
  EXPECT_EQ(log().sends[0].undone_at_ms, fixed_now_ms + 1);
  EXPECT_EQ(log().sends[1].undone_at_ms, fixed_now_ms);
  // The undone sends gave up their backups.
  EXPECT_FALSE(fs::exists(folder / before_name));

  const auto nothing = undo_send(context(), project.string(), fixed_now_ms, false);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(send_error_reply(nothing.error()).kind, "nothing-to-undo");
  EXPECT_EQ(send_error_text(nothing.error()), "no send to undo");
}

// A refusal of the look send: the project as it was and the log's entries too.
struct Refusal {
  const char* what;
  const char* kind;
};

TEST_P(LookSend, RefusalsLeaveTheProjectAndTheLog) {
  // A first send, so that there is a log and an own slot to refuse around.
  ASSERT_TRUE(look_send(context(), project.string(), {look(2, "Mine")}));
  original = testing::snapshot_folder(project);
  original_venues = file_bytes(venues_path());
  const auto log_before = log();
  now_ms += 1000;

  auto expect_refused = [&](const char* what, const std::vector<LookToSend>& looks, std::string_view kind,
                            std::string_view text = {}) {
    const auto refused = look_send(context(), project.string(), looks);
    ASSERT_FALSE(refused) << what;
    EXPECT_EQ(send_error_reply(refused.error()).kind, kind) << what << ": " << send_error_text(refused.error());
    if (!text.empty()) {
      EXPECT_EQ(send_error_text(refused.error()), text) << what;
    }
    EXPECT_EQ(project_difference(), "") << what;
    EXPECT_EQ(log().sends, log_before.sends) << what;
    probe_script.clear();
    on_step = {};
  };

  expect_refused("no looks", {}, "invalid", "the look can't be sent: no looks");
  expect_refused("slot 0", {look(0, "Zero")}, "invalid");
  expect_refused("empty name", {look(3, "")}, "invalid");
  auto elsewhere = look(3, "Three");
  elsewhere.venue = counted_id(900);
  expect_refused("a venue the file lacks", {elsewhere}, "no-venue",
                 "no venue " + guid_text(elsewhere.venue) + " in the venue file");

  probe_script = {[] { return RunningState::Running; }};
  expect_refused("running", {look(3, "Three")}, "soundswitch-running", "SoundSwitch is open");
  probe_script = {[] { return RunningState::CantTell; }};
  expect_refused("can't tell", {look(3, "Three")}, "cant-tell-if-running", "can't tell whether SoundSwitch is open");
  probe_script = {[] { return RunningState::NotRunning; }, [] { return RunningState::Running; }};
  expect_refused("running by the second probe", {look(3, "Three")}, "soundswitch-running");
  probe_script = {[] { return RunningState::NotRunning; }, [] { return RunningState::CantTell; }};
  expect_refused("can't tell at the second probe", {look(3, "Three")}, "cant-tell-if-running");

  // SoundSwitch saves between the probes: the file it saved stays.
  probe_script = {[] { return RunningState::NotRunning; },
                  [&] {
                    auto saved = file_bytes(venues_path());
                    EXPECT_TRUE(rename_in_slot(saved, venue, 50, "50", "5X"));
                    put_bytes(venues_path(), saved);
                    original = testing::snapshot_folder(project);
                    return RunningState::NotRunning;
                  }};
  expect_refused("changed while sending", {look(3, "Three")}, "changed-while-sending",
                 "the venue file changed while the look was sent");

  // The DJ edited the program's look in SoundSwitch, and named an untouched slot.
  auto edited = file_bytes(venues_path());
  ASSERT_TRUE(rename_in_slot(edited, venue, 2, "Mine", "Mind"));
  ASSERT_TRUE(rename_in_slot(edited, venue, 60, "60", "6!"));
  put_bytes(venues_path(), edited);
  original = testing::snapshot_folder(project);
  expect_refused("edited own slot", {look(3, "Three"), look(2, "Mine again")}, "slot-taken",
                 "slot 2 holds a look lumiko didn't write");
  expect_refused("renamed untouched slot", {look(60, "Sixty")}, "slot-taken");

  // A file whose directory doesn't read fails the placement's check.
  auto broken = file_bytes(venues_path());
  const std::uint32_t directory = *read_u32(broken, 12);
  broken[directory] = 2;
  put_bytes(venues_path(), broken);
  original = testing::snapshot_folder(project);
  expect_refused("check", {look(3, "Three")}, "check");
  put_bytes(venues_path(), edited);
  original = testing::snapshot_folder(project);

  // A write that fails before anything of the project changed: the bare error.
  on_step = [](SendStep step, const fs::path& file) -> std::expected<void, core::Error> {
    if (step == SendStep::Write && file.filename() == "SoundSwitchVenues.bin")
      return std::unexpected(core::make_error("No space left on device (os error 28)"));
    return {};
  };
  expect_refused("failed write", {look(3, "Three")}, "io",
                 venues_path().string() + ": No space left on device (os error 28)");
  // The log can't be written: nothing of the project is touched.
  on_step = [](SendStep step, const fs::path&) -> std::expected<void, core::Error> {
    if (step == SendStep::Log) return std::unexpected(core::make_error("log refused"));
    return {};
  };
  expect_refused("log write", {look(3, "Three")}, "io");
  // A backup can't be written.
  on_step = [](SendStep step, const fs::path&) -> std::expected<void, core::Error> {
    if (step == SendStep::Backup) return std::unexpected(core::make_error("backup refused"));
    return {};
  };
  expect_refused("backup write", {look(3, "Three")}, "io");

  // A write that went in and read back wrong is put back.
  bool tampered = false;
  on_step = [&](SendStep step, const fs::path& file) -> std::expected<void, core::Error> {
    if (step == SendStep::Written && !std::exchange(tampered, true)) put_bytes(file, {1, 2, 3});
    return {};
  };
  expect_refused("read-back refused", {look(3, "Three")}, "write-did-not-stick",
                 "a file read back wasn't what was written");
}

TEST_P(LookSend, UnknownVersionOnTheRealCopy) {
  // The project as SoundSwitch 2.10.2 left it, untouched.
  const fs::path real = scratch.path() / "real";
  fs::copy(testing::sample_project(GetParam()), real);
  fs::permissions(real, fs::perms::owner_all, fs::perm_options::add);  // the samples are read-only
  const auto before = testing::snapshot_folder(real);
  const auto refused = look_send(context(), real.string(), {look(1, "One")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(send_error_text(refused.error()), "the project is from SoundSwitch 2.10.2; lumiko knows 2.11");
  EXPECT_EQ(testing::snapshot_difference(before, testing::snapshot_folder(real)), "");
  const auto undo = undo_send(context(), real.string(), 1, false);
  ASSERT_FALSE(undo);
  EXPECT_EQ(send_error_reply(undo.error()).kind, "unknown-version");
}

TEST_P(LookSend, NotRestoredKeepsTheEntryAndUndoRestores) {
  // The write lands, its read-back fails, and putting it back fails too.
  int writes = 0;
  on_step = [&](SendStep step, const fs::path&) -> std::expected<void, core::Error> {
    if (step == SendStep::Written && writes == 0) {
      ++writes;
      return std::unexpected(core::make_error("read-back refused"));
    }
    if (step == SendStep::Write && writes == 1) return std::unexpected(core::make_error("restore refused"));
    return {};
  };
  const auto failed = look_send(context(), project.string(), {look(5, "Five")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(send_error_reply(failed.error()).kind, "write-failed-not-restored");
  EXPECT_EQ(send_error_text(failed.error()),
            venues_path().string() +
                ": read-back refused; a file of the send couldn't be put back, and Undo Send has the backups");
  EXPECT_NE(file_bytes(venues_path()), original_venues);
  ASSERT_EQ(log().sends.size(), 1u);

  on_step = {};
  const auto undone = undo_send(context(), project.string(), fixed_now_ms, false);
  ASSERT_TRUE(undone) << send_error_text(undone.error());
  EXPECT_EQ(project_difference(), "");
}

TEST_P(LookSend, WrittenAndPutBackAfterAFailedReadBack) {
  bool refused = false;
  on_step = [&](SendStep step, const fs::path&) -> std::expected<void, core::Error> {
    if (step == SendStep::Written && !std::exchange(refused, true))
      return std::unexpected(core::make_error("read-back refused"));
    return {};
  };
  // The only file fails after its rename: it goes back, and as nothing was
  // written before it the answer is its own error.
  const auto failed = look_send(context(), project.string(), {look(5, "Five")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(send_error_text(failed.error()), venues_path().string() + ": read-back refused");
  EXPECT_EQ(project_difference(), "");
  EXPECT_TRUE(log().sends.empty());
}

TEST_P(LookSend, UndoRefusals) {
  ASSERT_TRUE(look_send(context(), project.string(), {look(2, "Two")}));
  now_ms += 10;
  ASSERT_TRUE(look_send(context(), project.string(), {look(3, "Three")}));
  const auto sent = testing::snapshot_folder(project);
  const auto sent_venues = file_bytes(venues_path());
  const auto log_before = log();
  const fs::path folder = send_folder_path();

  auto expect_refused = [&](const char* what, std::uint64_t at, bool force, std::string_view kind) {
    const auto refused = undo_send(context(), project.string(), at, force);
    ASSERT_FALSE(refused) << what;
    EXPECT_EQ(send_error_reply(refused.error()).kind, kind) << what << ": " << send_error_text(refused.error());
    EXPECT_EQ(testing::snapshot_difference(sent, testing::snapshot_folder(project)), "") << what;
    EXPECT_EQ(log().sends, log_before.sends) << what;
    probe_script.clear();
  };
  expect_refused("older send", fixed_now_ms, false, "not-last-send");
  probe_script = {[] { return RunningState::Running; }};
  expect_refused("running", fixed_now_ms + 10, false, "soundswitch-running");
  probe_script = {[] { return RunningState::NotRunning; }, [] { return RunningState::CantTell; }};
  expect_refused("can't tell just before writing", fixed_now_ms + 10, false, "cant-tell-if-running");

  // The backup edited or gone: refused with and without force.
  const fs::path backup = folder / ("before-" + std::to_string(fixed_now_ms + 10) + ".bin");
  const auto kept = file_bytes(backup);
  auto damaged = kept;
  damaged[100] ^= 1;
  put_bytes(backup, damaged);
  expect_refused("damaged backup", fixed_now_ms + 10, false, "backup-missing");
  expect_refused("damaged backup, forced", fixed_now_ms + 10, true, "backup-missing");
  fs::remove(backup);
  expect_refused("missing backup", fixed_now_ms + 10, true, "backup-missing");
  put_bytes(backup, kept);

  // A log edited by hand can't point the undo at another file.
  {
    auto edited = log_before;
    fs::copy_file(backup, scratch.path() / "elsewhere.bin");
    edited.sends.back().backup = "../../elsewhere.bin";
    ASSERT_TRUE(write_send_log(folder, edited.sends));
    const auto refused = undo_send(context(), project.string(), fixed_now_ms + 10, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(send_error_text(refused.error()), "the backup of the last send is missing or damaged");
    ASSERT_TRUE(write_send_log(folder, log_before.sends));
  }

  // SoundSwitch saved after the send: refused unless forced; forced, the saved
  // file is kept as the undone copy.
  auto saved = sent_venues;
  ASSERT_TRUE(rename_in_slot(saved, venue, 70, "70", "7X"));
  put_bytes(venues_path(), saved);
  const auto changed = testing::snapshot_folder(project);
  const auto refused = undo_send(context(), project.string(), fixed_now_ms + 10, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(send_error_text(refused.error()), "the venue file changed after the last send");
  EXPECT_EQ(testing::snapshot_difference(changed, testing::snapshot_folder(project)), "");
  now_ms = fixed_now_ms + 500;
  const auto forced = undo_send(context(), project.string(), fixed_now_ms + 10, true);
  ASSERT_TRUE(forced) << send_error_text(forced.error());
  EXPECT_EQ(file_bytes(venues_path()), kept);
  EXPECT_EQ(file_bytes(folder / ("undone-" + std::to_string(fixed_now_ms + 500) + ".bin")), saved);
  EXPECT_EQ(log().sends.back().undone_at_ms, fixed_now_ms + 500);
}

// The last send's entry was left by another lumiko that still runs: a send and an undo are refused in words of
// their own, and the entry and the project stay as they are for that one to settle.
TEST_P(LookSend, AnUnendedSendOfAnotherLiveLumikoIsLeftAlone) {
  ASSERT_TRUE(look_send(context(), project.string(), {look(2, "Two")}));
  const auto sent = testing::snapshot_folder(project);
  // Another lumiko: a process of this program's name that waits until it is killed.
  const pid_t other = ::fork();
  if (other == 0) {
    for (;;) ::pause();
  }
  ASSERT_GT(other, 0);
  struct Ended {
    pid_t pid;
    ~Ended() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } ended{other};
  auto log_of_other = log();
  log_of_other.sends.back().state = EntryState::Started;
  log_of_other.sends.back().pid = static_cast<std::uint64_t>(other);
  log_of_other.sends.back().project = project.string();
  ASSERT_TRUE(write_send_log(send_folder_path(), log_of_other.sends));
  now_ms += 10;

  const std::string words = (fs::path(send_folder_path()) / "log.json").string() +
                            ": a send of another lumiko (process " + std::to_string(other) +
                            ") into this project hasn't ended";
  const auto send = look_send(context(), project.string(), {look(3, "Three")});
  const auto undo = undo_send(context(), project.string(), fixed_now_ms, false);
  ASSERT_FALSE(send);
  ASSERT_FALSE(undo);
  for (const auto* refused : {&send.error(), &undo.error()}) {
    EXPECT_EQ(send_error_kind_word(*refused), "another-send-running");
    EXPECT_EQ(send_error_text(*refused), words);
  }
  EXPECT_EQ(log().sends, log_of_other.sends);
  EXPECT_EQ(testing::snapshot_difference(sent, testing::snapshot_folder(project)), "");
}

INSTANTIATE_TEST_SUITE_P(Snapshots, LookSend, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
