/*
 * Runs the autoloop readers and build_autoloop_file over real sample projects, each test once per
 * snapshot. SetUp loads the snapshot's venues file and takes the id of its one venue, which the
 * tests treat as the project's own. Files are read into byte vectors and new ones are built in
 * memory, so the samples are used in place, without a copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/autoloop_build.hpp"
#include "lumiko/soundswitch_send/autoloop_check.hpp"
#include "lumiko/soundswitch_send/autoloop_index_update.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

const fs::path snapshots_folder = testing::samples_folder(LUMIKO_SHARED_DATA);

class RealAutoloopFiles : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!testing::have_real_snapshots(snapshots_folder)) GTEST_SKIP() << "SoundSwitch sample projects not found at " << snapshots_folder;
    folder = snapshots_folder / GetParam();
    venues = testing::slurp(folder / "SoundSwitchVenues.bin");
    const auto lights = read_venue_lights(venues);
    // With exactly one venue, lights[0] can only be the project's. A fatal failure here, like the
    // skip above, also keeps the test body from running.
    ASSERT_EQ(lights.size(), 1u);
    venue = lights[0].id;
  }
  // Slot 40 as SoundSwitch 2.11 would have saved it: the same model, sub-version 13.
  std::vector<std::uint8_t> slot_40_as_13() const {
    return testing::resaved_as_13(testing::slurp(folder / "SSAutoLoop40.ssfile"));
  }
  AutoloopToSend request(std::uint32_t bars) const { return testing::slot_40_request(venue, bars); }
  fs::path folder;
  std::vector<std::uint8_t> venues;
  Guid venue{};
};

TEST_P(RealAutoloopFiles, EverySlotFileReadsForUpdate) {
  for (std::uint32_t slot = 1; slot <= 128; ++slot) {
    SCOPED_TRACE(slot);
    const auto bytes = testing::slurp(folder / autoloop_file_name(slot));
    const auto read = read_autoloop_for_update(autoloop_file_name(slot), bytes);
    ASSERT_TRUE(read) << send_error_text(read.error());
    // Reading for update also gives an encoding of the file, which must be as long as the file
    // itself and have one byte range per section.
    EXPECT_EQ(read->encoded.bytes.size(), bytes.size());
    EXPECT_EQ(read->encoded.section_ranges.size(), read->file.sections.size());
  }
}

TEST_P(RealAutoloopFiles, TheProjectsVenueView) {
  const auto view = read_venue_view(venues, venue);
  ASSERT_TRUE(view) << send_error_text(view.error());
  EXPECT_FALSE(view->nodes.empty());
  // Node numbers must rise strictly, so a duplicate fails too. Starting at 1 keeps n - 1 in range,
  // and a single node passes.
  for (std::size_t n = 1; n < view->nodes.size(); ++n) EXPECT_LT(view->nodes[n - 1].number, view->nodes[n].number);
  if (std::string(GetParam()) == "c05e3be") {
    EXPECT_TRUE(view->positions.empty());
    EXPECT_TRUE(view->attributes.empty());
  }
}

TEST_P(RealAutoloopFiles, SubVersion12IsNeverReplaced) {
  // The file goes in as stored, not through slot_40_as_13, so the sub-version is what stops the
  // build.
  const auto built = build_autoloop_file(venues, testing::slurp(folder / "SSAutoLoop40.ssfile"), request(8), {});
  ASSERT_FALSE(built);
  EXPECT_EQ(send_error_text(built.error()),
            "the new venue file failed a check (a sub-version lumiko doesn't write); nothing was written");
}

TEST_P(RealAutoloopFiles, Slot40KeepsItsFactorySections) {
  const auto current = slot_40_as_13();
  const auto old = *parse_autoloop_file(current);
  // Factory venues only, none of them the project's; cues for two of them.
  ASSERT_FALSE(old.sections.empty());
  std::size_t with_cues = 0;
  for (const auto& section : old.sections) {
    EXPECT_NE(section.venue, venue);
    with_cues += std::any_of(section.tracks.begin(), section.tracks.end(), [](const NodeTrack& t) { return !t.empty(); });
  }
  EXPECT_EQ(with_cues, 2u);
  // Picks a length that is sure to differ: a 32-bar file is asked for 64, a file of another length
  // for 32. The factory cues found above are why the length can't change.
  const auto longer = build_autoloop_file(venues, current, request(old.bars == 32 ? 64 : 32), {});
  ASSERT_FALSE(longer);
  EXPECT_TRUE(std::holds_alternative<send_errors::LengthDiffers>(longer.error().value));

  const auto built = build_autoloop_file(venues, current, request(old.bars), {});
  ASSERT_TRUE(built) << send_error_text(built.error());
  const auto file = *parse_autoloop_file(*built);
  ASSERT_EQ(file.sections.size(), old.sections.size() + 1);
  EXPECT_EQ(file.sections[0].venue, venue);  // the project's section goes first
  // The new section in front moves the old ones up by one: old section 0 is now at 1.
  for (std::size_t n = 0; n < old.sections.size(); ++n) EXPECT_EQ(file.sections[n + 1], old.sections[n]);
}

TEST_P(RealAutoloopFiles, EmptySlotsHaveNoCuesForOtherVenues) {
  for (std::uint32_t slot : {21u, 24u, 57u, 64u, 81u, 84u}) {
    SCOPED_TRACE(slot);
    const auto file = *parse_autoloop_file(testing::slurp(folder / autoloop_file_name(slot)));
    for (const auto& section : file.sections)
      for (const auto& track : section.tracks) EXPECT_TRUE(track.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Snapshots, RealAutoloopFiles, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
