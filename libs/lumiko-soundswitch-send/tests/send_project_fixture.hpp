/*
 * Gives each parameterised test its own scratch copy of a sample project and the means to steer
 * and watch a send on it. SetUp makes the copy first and then takes the snapshots that
 * project_difference() compares against. The callbacks made by context() capture the fixture
 * itself, so a test can change now_ms, probe_script or on_step after calling it, and reads steps,
 * probes_asked and ids_made afterwards.
 */
#pragma once

// A copy of a real SoundSwitch project to send into, with the 2.11 changes a
// send needs: `.ssproj` says 2.11.0 and the venues file has the grafted slot
// table (every byte around it is SoundSwitch's). The probe is a script, the
// clock fixed, new Position ids counted, and every step recorded.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch_send/look_send.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send/undo_send.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"
#include "lumiko/soundswitch_send_testing/project_copy.hpp"

namespace lumiko::soundswitch::testing {

namespace fs = std::filesystem;

inline constexpr std::uint64_t fixed_now_ms = 1765000000000;

inline std::vector<std::uint8_t> file_bytes(const fs::path& path) { return slurp(path); }

inline void put_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The i-th id of a test: 00000000-0000-4000-8000-0000000000ii.
inline Guid counted_id(int i) {
  // A GUID text has 36 characters, so it fits with its terminator. The number is printed in
  // decimal digits: i = 10 ends in 10, not 0a.
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
  return *parse_guid(text);
}

// Renames a slot's look in place, as SoundSwitch saves a rename of equal
// length: the first UTF-16 `from` inside the slot's record becomes `to`.
inline bool rename_in_slot(std::vector<std::uint8_t>& venues, const Guid& venue, std::uint32_t slot,
                           std::string_view from, std::string_view to) {
  const auto slots = read_static_look_slots(venues, venue);
  // Names of unequal length are refused, because writing in place must not move the bytes after
  // the name.
  if (!slots || from.size() != to.size()) return false;
  for (const auto& record : slots->slots) {
    if (record.number != slot) continue;
    std::vector<std::uint8_t> pattern;
    // Each character becomes its own byte and a zero, so "Ab" is searched as 41 00 62 00. This
    // holds for ASCII names only.
    for (char c : from) pattern.insert(pattern.end(), {static_cast<std::uint8_t>(c), 0});
    const auto begin = venues.begin() + static_cast<std::ptrdiff_t>(record.start);
    const auto end = venues.begin() + static_cast<std::ptrdiff_t>(record.end);
    // The search stays between the record's bounds, so the same name in another slot is left
    // alone.
    const auto at = std::search(begin, end, pattern.begin(), pattern.end());
    if (at == end) return false;
    // Only the low bytes are written, at offsets 0, 2, 4 and so on; the match has shown that the
    // high bytes are zero.
    for (std::size_t i = 0; i < to.size(); ++i) at[static_cast<std::ptrdiff_t>(2 * i)] = static_cast<std::uint8_t>(to[i]);
    return true;
  }
  return false;
}

class SendProject : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Skipping returns from this SetUp only. A derived SetUp still runs on and must check
    // IsSkipped() and HasFatalFailure() before it uses the project.
    if (!fs::exists(sample_project(GetParam()) / "SoundSwitchVenues.bin"))
      GTEST_SKIP() << "SoundSwitch sample projects not found at " << sample_project(GetParam());
    project = scratch.path() / "default.ssproj-copy";
    backups = scratch.path() / "data" / "soundswitch-backups";
    auto copied = sendable_copy(sample_project(GetParam()), project);
    ASSERT_TRUE(copied) << copied.error();
    auto found = first_venue_cells(project);
    ASSERT_TRUE(found) << found.error();
    venue = found->venue;
    cells = found->cells;
    // look() and aim() index cells 0 to 2.
    ASSERT_GE(this->cells.size(), 3u);
    // Taken after sendable_copy, so what that changed doesn't count as a difference.
    original = snapshot_folder(project);
    original_venues = file_bytes(venues_path());
  }

  fs::path venues_path() const { return project / "SoundSwitchVenues.bin"; }

  SendContext context() {
    SendContext c;
    c.backups = backups;
    c.probe = [this] {
      ++probes_asked;
      if (probe_script.empty()) return RunningState::NotRunning;
      // The step is taken off the queue before it runs, so a step may itself change the script.
      auto step = std::move(probe_script.front());
      probe_script.pop_front();
      return step();
    };
    c.now = [this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)); };
    c.new_id = [this]() -> std::expected<Guid, SendError> { return counted_id(++ids_made); };
    c.hooks.step = [this](SendStep step, const fs::path& file) -> std::expected<void, core::Error> {
      // Recorded before on_step is asked, so a step that on_step fails is in the list too.
      steps.emplace_back(step, file.filename().string());
      if (on_step) return on_step(step, file);
      return {};
    };
    return c;
  }

  LookToSend look(std::uint32_t slot, std::string name) const {
    LookToSend l;
    l.venue = venue;
    l.slot = slot;
    l.name = std::move(name);
    l.fadeIn = 0.5;
    l.fadeOut = 2;
    l.lights = {{cells[2].cell, 1.0, Rgb{255, 0, 0}, {}}, {cells[0].cell, 0.25, {}, 0.5}};
    l.movements = {{cells[1].cell, 4, 0.5, 0.75}};
    return l;
  }
  AimToSend aim() const { return {"Booth", {1, 2, 3}, {{cells[2].node, cells[2].cell, 0.5, 0.25, false}}}; }

  std::string send_folder_path() const {
    // Read afresh on each call, as the folder's name is derived from the project.
    auto read = read_project(project.string());
    return (backups / send_folder_name(*read)).string();
  }
  SendLog log() const {
    auto read = read_send_log(send_folder_path());
    // A log that can't be read fails the test but doesn't stop it; the caller gets an empty log.
    EXPECT_TRUE(read) << send_error_text(read.error());
    return read ? *read : SendLog{};
  }
  std::string project_difference() const { return snapshot_difference(original, snapshot_folder(project)); }

  ScratchFolder scratch{"send-project"};
  fs::path project;
  fs::path backups;
  Guid venue{};
  std::vector<VenueCell> cells;
  FolderSnapshot original;
  std::vector<std::uint8_t> original_venues;

  std::uint64_t now_ms = fixed_now_ms;
  // One answer per probe, front first; once used up, every further probe answers NotRunning.
  std::deque<std::function<RunningState()>> probe_script;
  int probes_asked = 0;
  int ids_made = 0;
  std::vector<std::pair<SendStep, std::string>> steps;
  std::function<std::expected<void, core::Error>(SendStep, const fs::path&)> on_step;
};

}  // namespace lumiko::soundswitch::testing
