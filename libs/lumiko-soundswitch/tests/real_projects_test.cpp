/*
 * Runs the SoundSwitch readers over two saved copies of a real project. The fixture loads the
 * folder named by the test parameter, skips when the sample isn't there, and leaves a parsed
 * Project whose venue bytes the tests hand to the readers. Where the two copies differ,
 * first_snapshot() picks the expected values. Some tests also hold one reader against another: the
 * light tree against the flat list of lights, and the Position list's offsets against the tree's
 * end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumiko/soundswitch/attribute_cues.hpp"
#include "lumiko/soundswitch/light_tree.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/venues.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

// Two snapshots of one project saved by SoundSwitch 2.10.2: when it was first
// saved, and months later after re-patching fixtures and adding cues.
const fs::path sample_projects = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples";
constexpr const char* venue_id = "dd5e2fe8-63d4-4d14-92c8-5b84c2811919";

class RealProject : public ::testing::TestWithParam<const char*> {
 protected:
  // A skip or a failed ASSERT in here keeps the test body from running, so the tests use project
  // without asking whether it was read.
  void SetUp() override {
    const auto folder = sample_projects / GetParam();
    if (!fs::exists(folder / "SoundSwitchVenues.bin")) {
      GTEST_SKIP() << "SoundSwitch sample projects not found at " << folder << "; skipping the real-file checks";
    }
    auto read = read_project(folder.string());
    ASSERT_TRUE(read) << project_read_error_text(read.error());
    project = std::move(*read);
  }
  [[nodiscard]] bool first_snapshot() const { return std::string(GetParam()) == "c05e3be"; }

  Project project;
};

TEST_P(RealProject, ProjectFileIdAndVersion) {
  EXPECT_EQ(project.id, "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}");
  EXPECT_EQ(project.version, (ProjectVersion{2, 10, 2, 0}));
  EXPECT_EQ(project.folder, fs::canonical(sample_projects / GetParam()));
}

TEST_P(RealProject, TheOneVenue) {
  const auto venues = find_venues(project.venues, scan_strings(project.venues));
  ASSERT_EQ(venues.size(), 1u);
  EXPECT_EQ(venues[0].name, "Default");
  EXPECT_EQ(guid_text(venues[0].id), venue_id);
  // With a single venue in the file, its range runs from offset 48 to the last byte.
  EXPECT_EQ(venues[0].start, 48u);
  EXPECT_EQ(venues[0].end, project.venues.size());
}

TEST_P(RealProject, ElevenLightsWithOneCellEach) {
  // The fixture profiles' channel records share the light nodes' frame
  // (with kind 5); none of them may count as a light.
  const auto all = read_venue_lights(project.venues);
  ASSERT_EQ(all.size(), 1u);
  const auto& lights = all[0].lights;
  ASSERT_EQ(lights.size(), 11u);
  // The last four lights have other cells in the later snapshot but keep their node numbers: at i
  // = 7 the node is 9 in both, while the cell is 8 in the first and 12 in the later one.
  const std::vector<std::uint32_t> cells = first_snapshot()
                                               ? std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}
                                               : std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
  const std::string strobe = first_snapshot() ? "120W LED Stroboscope RGBW" : "120W LED Stroboscope RGBW 70/255";
  for (std::uint32_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lights[i].node, i + 2);
    EXPECT_EQ(lights[i].cells, (std::vector<VenueCell>{{i + 2, cells[i]}}));
    EXPECT_EQ(lights[i].name, i < 4 ? "1000mW double pattern" : i < 7 ? "Spot 36W" : strobe);
  }
}

TEST_P(RealProject, LightTree) {
  const auto venues = find_venues(project.venues, scan_strings(project.venues));
  const auto tree = read_light_tree(project.venues, venues.at(0));
  ASSERT_TRUE(tree) << venue_file_error_text(tree.error());
  // Has to be a copy: the vector that read_venue_lights returns is gone at the end of this
  // statement, and a reference into it would dangle.
  const auto lights = read_venue_lights(project.venues)[0].lights;
  ASSERT_EQ(tree->size(), 11u);
  for (std::size_t i = 0; i < tree->size(); ++i) {
    EXPECT_EQ((*tree)[i].number, lights[i].node);
    EXPECT_EQ((*tree)[i].cell, lights[i].cells[0].cell);
    // The tree is flat: the lights hang directly under node 1, which is why their own numbers
    // start at 2.
    EXPECT_EQ((*tree)[i].parent, 1u);
    EXPECT_EQ((*tree)[i].name, lights[i].name);
  }
}

TEST_P(RealProject, EmptyPositionListAfterTheTree) {
  const auto venues = find_venues(project.venues, scan_strings(project.venues));
  const auto tree = read_light_tree_with_range(project.venues, venues.at(0));
  ASSERT_TRUE(tree);
  const auto positions = read_positions(project.venues);
  ASSERT_TRUE(positions) << venue_file_error_text(positions.error());
  EXPECT_TRUE(positions->records.empty());
  // Four bytes lie between the tree and the terminator. From the terminator on, an empty list
  // takes 8 bytes, the marker and a count of 0, hence +4 and +12.
  EXPECT_EQ(positions->terminator, tree->end + 4);
  EXPECT_EQ(positions->end, tree->end + 12);
}

TEST_P(RealProject, AttributeCues) {
  const auto cues = read_attribute_cues(project.venues);
  ASSERT_TRUE(cues) << venue_file_error_text(cues.error());
  if (first_snapshot()) {
    EXPECT_TRUE(cues->cues.empty());
    // Without cues the list is only its terminator and a zero count, 8 bytes.
    EXPECT_EQ(cues->end, cues->start + 8);
    return;
  }
  ASSERT_EQ(cues->cues.size(), 39u);
  for (std::uint32_t i = 0; i < 39; ++i) EXPECT_EQ(cues->cues[i].index, i);
  EXPECT_EQ(cues->cues.front().name, "Test cue");
  EXPECT_EQ(guid_text(cues->cues.front().id), "da473201-ef76-41ec-b295-7d836a7d1c9c");
  EXPECT_EQ(cues->cues.back().name, "F LaserKick1");
  EXPECT_EQ(cues->order.size(), 39u);
}

TEST_P(RealProject, OlderStaticLookStorageIsNoSlots) {
  // SoundSwitch 2.10 keeps one group of 32 slots per venue and no look
  // blocks; the reader must not take it for the newer runs.
  const auto id = *parse_guid(venue_id);
  const auto slots = read_static_look_slots(project.venues, id);
  ASSERT_FALSE(slots);
  EXPECT_EQ(slots.error(), (VenueFileError{VenueFileErrorKind::NoSlots, id, 0}));
}

// These are folder names, and first_snapshot() compares with the first of them. Rename one here
// only and that snapshot is held to the other one's numbers.
INSTANTIATE_TEST_SUITE_P(Snapshots, RealProject, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
