// Placements into the real SoundSwitch projects beside the repository
// (SoundSwitch 2.10.2, read in place). Their venues files have no slot table
// of 2.11; where a test needs one, it grafts a synthetic second run of slots
// and the slot table after the venue's real 32-slot run: the slot table is
// synthetic, every byte around it is SoundSwitch's.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "lumiko/soundswitch/attribute_cues.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/placement.hpp"
#include "lumiko/soundswitch_send/venue_directory.hpp"
#include "lumiko/soundswitch_send_testing/grafted_slots.hpp"
#include "lumiko/soundswitch_send_testing/send_model.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

const fs::path sample_projects = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples";

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) { return *read_u32(bytes, at); }

class RealVenues : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const auto folder = sample_projects / GetParam();
    if (!fs::exists(folder / "SoundSwitchVenues.bin")) {
      GTEST_SKIP() << "SoundSwitch sample projects not found at " << folder << "; skipping the real-file placements";
    }
    auto project = read_project(folder.string());
    ASSERT_TRUE(project) << project_read_error_text(project.error());
    venues = std::move(project->venues);
    const auto lights = read_venue_lights(venues);
    ASSERT_EQ(lights.size(), 1u);
    venue = lights[0].id;
    for (const auto& light : lights[0].lights) cells.insert(cells.end(), light.cells.begin(), light.cells.end());
    ASSERT_GE(cells.size(), 3u);
  }

  std::vector<std::uint8_t> venues;
  Guid venue{};
  std::vector<VenueCell> cells;
};

TEST_P(RealVenues, AimsBecomePositionsInSoundSwitchsEmptyList) {
  const std::vector<AimPlacement> aims = {
      {{"Center", {0, 0, 255}, {{cells[0].node, cells[0].cell, 0.5, 0.25, false}, {cells[1].node, cells[1].cell, 1, 0, false}}},
       venue,
       {PositionChoice::Kind::New, *parse_guid("11111111-2222-4333-8444-555555555555")}},
      {{"Crowd \xF0\x9F\x8E\x9B", {255, 128, 0}, {{cells[2].node, cells[2].cell, 0.5, 0.5, true}}},
       venue,
       {PositionChoice::Kind::New, *parse_guid("66666666-7777-4888-9999-aaaaaaaaaaaa")}},
  };
  const auto before = venues;
  const auto placed = place_looks_in_venue_file(venues, {}, aims);
  ASSERT_TRUE(placed) << send_error_text(placed.error());
  EXPECT_EQ(venues, before);
  const auto& after = placed->venueFile;

  // The old list: SoundSwitch's u32 2, then the terminator where records go.
  const auto old_list = read_positions(venues);
  ASSERT_TRUE(old_list);
  ASSERT_TRUE(old_list->records.empty());
  const std::size_t t = old_list->terminator;
  EXPECT_EQ(u32_at(venues, t - 4), 2u);

  // The records go in at the terminator, one after the other; the tail that
  // replaces terminator and count adds the indices 0 and 1.
  ASSERT_EQ(placed->aims.size(), 2u);
  EXPECT_EQ(placed->aims[0].start, t);
  EXPECT_EQ(placed->aims[1].start, placed->aims[0].end);
  const std::size_t records = placed->aims[1].end - t;
  const std::int64_t grown = static_cast<std::int64_t>(after.size()) - static_cast<std::int64_t>(venues.size());
  EXPECT_EQ(grown, static_cast<std::int64_t>(records + 8));

  // Everything before the terminator (but the two header offsets) and after
  // the old count is unchanged; the offsets move by the growth.
  EXPECT_TRUE(std::equal(venues.begin(), venues.begin() + 8, after.begin()));
  EXPECT_TRUE(std::equal(venues.begin() + 16, venues.begin() + static_cast<std::ptrdiff_t>(t), after.begin() + 16));
  EXPECT_TRUE(std::equal(venues.begin() + static_cast<std::ptrdiff_t>(old_list->end), venues.end(),
                         after.begin() + static_cast<std::ptrdiff_t>(old_list->end + records + 8)));
  EXPECT_EQ(u32_at(after, 8), u32_at(venues, 8) + records + 8);
  EXPECT_EQ(u32_at(after, 12), u32_at(venues, 12) + records + 8);
  const auto old_directory = read_venue_file_directory(venues);
  const auto new_directory = read_venue_file_directory(after);
  ASSERT_TRUE(old_directory && new_directory);
  EXPECT_EQ(new_directory->entries, old_directory->entries);
  EXPECT_TRUE(std::equal(venues.begin() + old_directory->footer, venues.end(), after.begin() + new_directory->footer,
                         after.end()));

  // The list now reads with the two Positions, as SoundSwitch fills it: the
  // u32 2 stays in front, the first record starts with index 0 and 2.
  const auto list = read_positions(after);
  ASSERT_TRUE(list) << venue_file_error_text(list.error());
  EXPECT_EQ(u32_at(after, t - 4), 2u);
  EXPECT_EQ(list->start, t);
  ASSERT_EQ(list->records.size(), 2u);
  EXPECT_EQ(list->order, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(list->records[0].name, "Center");
  EXPECT_EQ(list->records[0].colour, 0xFF0000FFu);
  EXPECT_EQ(list->records[0].venues,
            (std::vector<PositionVenue>{{venue, {{cells[0].node, 0x80808080u, 0x40404040u}, {cells[1].node, 0xFFFFFFFFu, 0}}}}));
  EXPECT_EQ(list->records[1].index, 1u);
  EXPECT_EQ(list->records[1].name, "Crowd \xF0\x9F\x8E\x9B");
  EXPECT_EQ(list->records[1].venues, (std::vector<PositionVenue>{{venue, {{cells[2].node, 0x80008000u, 0x80008000u}}}}));
  EXPECT_EQ(guid_text(list->records[1].id), "66666666-7777-4888-9999-aaaaaaaaaaaa");

  // And everything else reads as before.
  const auto same = testing::verify_placement(venues, {}, aims, *placed);
  EXPECT_TRUE(same) << same.error();
}

TEST_P(RealVenues, GraftedSlotTableReadsAsUntouched) {
  const auto grafted = testing::graft_slot_table(venues);
  ASSERT_TRUE(grafted) << grafted.error();
  ASSERT_EQ(grafted->runs.size(), 1u);
  const auto slots = read_static_look_slots(grafted->bytes, venue);
  ASSERT_TRUE(slots) << venue_file_error_text(slots.error());
  ASSERT_EQ(slots->slots.size(), 128u);
  ASSERT_EQ(slots->table.size(), 128u);
  for (std::uint32_t s = 1; s <= 128; ++s) EXPECT_TRUE(slot_is_untouched(*slots, s)) << "slot " << s;
  // SoundSwitch's own records of slots 1 to 32 keep their empty names.
  EXPECT_EQ(slots->slots[0].name, "");
  EXPECT_EQ(slots->slots[32].name, "33");

  // Around it the real file: the same venues, lights, Positions and cues.
  EXPECT_EQ(read_venue_lights(grafted->bytes), read_venue_lights(venues));
  EXPECT_EQ(read_positions(grafted->bytes)->terminator, read_positions(venues)->terminator);
  EXPECT_EQ(read_attribute_cues(grafted->bytes)->cues, read_attribute_cues(venues)->cues);
  EXPECT_EQ(u32_at(grafted->bytes, 8), u32_at(venues, 8) + grafted->runs[0].length);
  EXPECT_EQ(grafted->bytes.size(), venues.size() + grafted->runs[0].length);
}

// The test tool's real project with heads and Positions (graft_project's
// `positions`): the Positions read back in their order with an aim for every
// cell, and the rest of the file reads as before.
TEST_P(RealVenues, PositionsAddedToTheGraftedCopyReadBack) {
  auto grafted = testing::graft_slot_table(venues);
  ASSERT_TRUE(grafted) << grafted.error();
  auto bytes = grafted->bytes;
  ASSERT_TRUE(testing::give_pan_and_tilt(bytes, "1000mW double pattern", 82, 83));
  EXPECT_EQ(bytes.size(), grafted->bytes.size());
  EXPECT_FALSE(testing::give_pan_and_tilt(bytes, "1000mW double pattern", 82, 83)) << "the attributes are pan and tilt now";
  const std::vector<std::string> names = {"Booth", "Crowd Left", "Stage Left"};
  const auto added = testing::add_positions(bytes, venue, cells, names);
  ASSERT_TRUE(added) << added.error();
  EXPECT_FALSE(testing::add_positions(*added, venue, cells, names)) << "a list with Positions is left alone";

  const auto list = read_positions(*added);
  ASSERT_TRUE(list) << venue_file_error_text(list.error());
  ASSERT_EQ(list->records.size(), 3u);
  EXPECT_EQ(list->order, (std::vector<std::uint32_t>{0, 1, 2}));
  for (std::uint32_t k = 0; k < 3; ++k) {
    const auto& record = list->records[k];
    EXPECT_EQ(record.name, names[k]);
    EXPECT_EQ(record.id, testing::added_position_id(k));
    ASSERT_EQ(record.venues.size(), 1u);
    EXPECT_EQ(record.venues[0].venue, venue);
    ASSERT_EQ(record.venues[0].heads.size(), cells.size());
    EXPECT_LT(record.venues[0].heads[0].pan, k + 1 < 3 ? list->records[k + 1].venues[0].heads[0].pan : 0xFFFFFFFFu);
  }
  const std::int64_t grown = static_cast<std::int64_t>(added->size()) - static_cast<std::int64_t>(bytes.size());
  EXPECT_EQ(static_cast<std::int64_t>(u32_at(*added, 8)), static_cast<std::int64_t>(u32_at(bytes, 8)) + grown);
  EXPECT_EQ(static_cast<std::int64_t>(u32_at(*added, 12)), static_cast<std::int64_t>(u32_at(bytes, 12)) + grown);
  EXPECT_TRUE(read_venue_file_directory(*added));
  EXPECT_EQ(read_venue_lights(*added), read_venue_lights(venues));
  EXPECT_EQ(read_attribute_cues(*added)->cues, read_attribute_cues(venues)->cues);
  const auto slots = read_static_look_slots(*added, venue);
  ASSERT_TRUE(slots);
  EXPECT_EQ(slots->table.size(), 128u);
}

TEST_P(RealVenues, LooksIntoTheGraftedTableReadBackAsSent) {
  const auto grafted = testing::graft_slot_table(venues);
  ASSERT_TRUE(grafted) << grafted.error();
  std::vector<LookPlacement> looks;
  for (const std::uint32_t slot : {1u, 32u, 33u, 77u, 128u}) {
    LookPlacement p;
    p.look.venue = venue;
    p.look.slot = slot;
    p.look.name = "Look " + std::to_string(slot);
    p.look.fadeIn = 0.5;
    p.look.fadeOut = 30;
    p.look.lights = {{cells[2].cell, 1.0, Rgb{255, 0, 0}, {}}, {cells[0].cell, 0.25, {}, 0.5}};
    p.look.movements = {{cells[1].cell, 4, 0.5, 0.75}};
    p.look.attributes = {{cells[1].node, 7, 0x80}};
    looks.push_back(p);
  }
  looks[2].look.aim = AimToSend{"Booth", {1, 2, 3}, {{cells[2].node, cells[2].cell, 0.5, 0.5, false}}};
  looks[2].position = {PositionChoice::Kind::New, *parse_guid("0f0e0d0c-0b0a-4908-8706-050403020100")};

  const auto placed = place_looks(grafted->bytes, looks);
  ASSERT_TRUE(placed) << send_error_text(placed.error());
  const auto same = testing::verify_placement(grafted->bytes, looks, {}, *placed);
  EXPECT_TRUE(same) << same.error();

  // One look spelled out: lights by cell, the colour word, the attribute in
  // all four bytes, the aim's head taking the new Position.
  const auto slots = read_static_look_slots(placed->venueFile, venue);
  ASSERT_TRUE(slots);
  const SlotRecord& r = slots->slots[32];
  EXPECT_EQ(r.name, "Look 33");
  EXPECT_EQ(r.intensity, (std::vector<SlotLevel>{{cells[0].cell, 0.25}, {cells[2].cell, 1.0}}));
  EXPECT_EQ(r.strobe, (std::vector<SlotLevel>{{cells[0].cell, 0.5}}));
  EXPECT_EQ(r.colour, (std::vector<SlotColour>{{cells[2].cell, 0xFFFF0000u, 0}}));
  EXPECT_EQ(r.positions, (std::vector<SlotPosition>{{cells[2].cell, looks[2].position.id}}));
  EXPECT_EQ(r.attributes, (std::vector<SlotAttribute>{{cells[1].node, 7, 0x80808080u}}));
  const LookBlock& b = slots->table[32];
  EXPECT_EQ(b.flag, 0);
  EXPECT_EQ(b.movements, (std::vector<SlotMovement>{{cells[1].cell, 4, 0.5, 0.75}}));
  EXPECT_EQ(b.fadeOut, 30);
  EXPECT_FALSE(slot_is_untouched(*slots, 33));
  EXPECT_TRUE(slot_is_untouched(*slots, 34));
}

INSTANTIATE_TEST_SUITE_P(Snapshots, RealVenues, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
