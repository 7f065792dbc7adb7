/*
 * Tests how Static Look slots are read, from the single record and look block up to a venue's full
 * set of 128. Slots 1 to 32 get their records from a first run; the second run holds records 33 to
 * 128 and a table of look blocks for all 128. The builders note the offsets of what they write, so
 * that a test can damage one field and expect an error naming that slot. Bank names, which stand
 * before a second run, and the check for untouched slots are tested on top of these.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::FileBuilder;
using testing::make_guid;

const Guid slots_venue = make_guid(1);

// The slot stays 0 for errors that concern a whole run; BadSlot names the slot that failed.
VenueFileError error(VenueFileErrorKind kind, std::uint32_t slot = 0) { return {kind, slots_venue, slot}; }

TEST(ReadSlotRecord, ListsAndRange) {
  FileBuilder b;
  b.zeros(3);
  // The lists come in the order intensity, strobe, colour, positions, attributes. Colours and
  // attributes are given by number only, and the builder fills in the values expected below.
  b.slot({"Look", {{1, 0.5}}, {{2, 0.25}}, {3}, {{4, make_guid(9)}}, {5}});
  b.u32(0xDEAD);
  const auto record = read_slot_record(b.bytes, 3);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "Look");
  EXPECT_EQ(record->intensity, (std::vector<SlotLevel>{{1, 0.5}}));
  EXPECT_EQ(record->strobe, (std::vector<SlotLevel>{{2, 0.25}}));
  EXPECT_EQ(record->colour, (std::vector<SlotColour>{{3, 0xFFFF0000, 0}}));
  EXPECT_EQ(record->positions, (std::vector<SlotPosition>{{4, make_guid(9)}}));
  EXPECT_EQ(record->attributes, (std::vector<SlotAttribute>{{5, 7, 200}}));
  EXPECT_EQ(record->start, 3u);
  // The trailing u32 belongs to whatever follows, so the record ends 4 bytes before the end of the
  // file.
  EXPECT_EQ(record->end, b.size() - 4);
}

TEST(ReadSlotRecord, CountLimitsAndAttributeLead) {
  FileBuilder most;
  // A level entry is 12 bytes, a u32 and a double, and the four zeros are the counts of the other
  // lists. Both this file and the next hold the bytes their count asks for, so the limit of 4096
  // decides, not a short read.
  most.u32s({5, 1}).str("x").u32(4096).zeros(4096 * 12).u32s({0, 0, 0, 0});
  EXPECT_TRUE(read_slot_record(most.bytes, 0));
  FileBuilder over;
  over.u32s({5, 1}).str("x").u32(4097).zeros(4097 * 12).u32s({0, 0, 0, 0});
  EXPECT_FALSE(read_slot_record(over.bytes, 0));
  FileBuilder lead;
  // Four empty lists, then one attribute entry of four numbers led by a 2, which makes the whole
  // record unreadable.
  lead.u32s({5, 1}).str("x").u32s({0, 0, 0, 0, 1}).u32s({2, 1, 1, 1});
  EXPECT_FALSE(read_slot_record(lead.bytes, 0));
}

TEST(ReadLookBlock, FieldsAndRefusals) {
  FileBuilder good;
  good.look_block(0, {{3, 4, 0.5, 0.75}}, 1.5, 2.5);
  const auto block = read_look_block(good.bytes, 0);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->flag, 0);
  EXPECT_EQ(block->movements, (std::vector<SlotMovement>{{3, 4, 0.5, 0.75}}));
  EXPECT_EQ(block->fadeIn, 1.5);
  EXPECT_EQ(block->fadeOut, 2.5);
  // One movement takes 31 bytes, so the fades start at 9 + 31 = 40 and 48 and the block ends at
  // 56.
  EXPECT_EQ(block->end, good.size());

  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t byte;
  };
  // Offsets in a block with one movement: 0 tag, 4 flag, 5 count, 9 entry
  // (9+8..9+13 zeros, 9+14 speed, 9+22 size, 9+30 zero), 40 fade in.
  const std::vector<Case> cases = {{"tag", 0, 7}, {"flag 2", 4, 2}, {"zero byte", 9 + 10, 1}, {"last byte", 9 + 30, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = good.bytes;
    bytes[c.at] = c.byte;
    EXPECT_FALSE(read_look_block(bytes, 0));
  }
  // The four doubles of the block: speed, size and the two fades. Each must be finite.
  for (const std::size_t at : {std::size_t{9 + 14}, std::size_t{9 + 22}, std::size_t{40}, std::size_t{48}}) {
    for (const double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
      // A fresh copy per value, so that one bad double is tested at a time.
      FileBuilder b = good;
      b.put_f64(at, v);
      EXPECT_FALSE(read_look_block(b.bytes, 0)) << at;
    }
  }
  // Cuts the last byte of the fade out. This changes good itself, so it has to come after the
  // checks that copy it.
  good.bytes.pop_back();
  EXPECT_FALSE(read_look_block(good.bytes, 0));
}

// The offsets are taken while writing. They hold as long as a test patches bytes in place, cuts
// the end or appends; inserting bytes would shift them. Slot 40's record is records[7], and slot
// 7's block is blocks[6].
struct SlotsFile {
  FileBuilder b;
  std::size_t second_run = 0;
  std::vector<std::size_t> records;  // slots 33..128
  std::vector<std::size_t> blocks;   // slots 1..128
};

SlotsFile slots_file(bool first_run) {
  SlotsFile f;
  f.b.zeros(20);
  if (first_run) f.b.first_run(slots_venue);
  // The gaps are of different lengths, so neither run can be found by counting from the other or
  // from the start of the file.
  f.b.zeros(12);
  f.second_run = f.b.size();
  f.b.second_run(slots_venue, &f.records, &f.blocks);
  f.b.zeros(8);
  return f;
}

TEST(ReadStaticLookSlots, BothRunsAndTheTable) {
  const auto f = slots_file(true);
  const auto slots = read_static_look_slots(f.b.bytes, slots_venue);
  ASSERT_TRUE(slots) << venue_file_error_text(slots.error());
  ASSERT_EQ(slots->slots.size(), 128u);
  for (std::uint32_t s = 1; s <= 128; ++s) EXPECT_EQ(slots->slots[s - 1].number, s);
  EXPECT_EQ(slots->slots[40 - 1].start, f.records[40 - 33]);
  EXPECT_EQ(slots->table.size(), 128u);
  EXPECT_EQ(slots->table[6].start, f.blocks[6]);
  // The range covers the second run only, although slots 1 to 32 were read from the first. The 8
  // zeros at the end stay outside.
  EXPECT_EQ(slots->start, f.second_run);
  EXPECT_EQ(slots->end, f.b.size() - 8);
  EXPECT_TRUE(slot_is_untouched(*slots, 7));
}

TEST(ReadStaticLookSlots, SecondRunOnly) {
  const auto f = slots_file(false);
  const auto slots = read_static_look_slots(f.b.bytes, slots_venue);
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->slots.size(), 96u);
  EXPECT_EQ(slots->slots.front().number, 33u);
  // The table belongs to the second run and keeps its 128 rows, so without a first run slots 1 to
  // 32 have a look block but no record.
  EXPECT_EQ(slots->table.size(), 128u);
  EXPECT_FALSE(slot_is_untouched(*slots, 7));  // no record for slot 7
}

TEST(ReadStaticLookSlots, ErrorCases) {
  struct Case {
    const char* name;
    std::function<void(SlotsFile&)> change;
    VenueFileError expected;
  };
  // In a block without movements the fade in follows the 4-byte tag, the flag and the 4-byte
  // count, so it is at +9. Cutting 10 bytes into block 128 therefore leaves its fades incomplete.
  // Runs added at the end compete with the ones already there, and a first run alone counts as no
  // slots.
  const std::vector<Case> cases = {
      {"slot 40's record cut short", [](SlotsFile& f) { f.b.put_u32(f.records[40 - 33] + 4, 2); },
       error(VenueFileErrorKind::BadSlot, 40)},
      {"slot 7's flag byte 2", [](SlotsFile& f) { f.b.bytes[f.blocks[6] + 4] = 2; },
       error(VenueFileErrorKind::BadSlot, 7)},
      {"slot 7's fade is NaN",
       [](SlotsFile& f) { f.b.put_f64(f.blocks[6] + 9, std::numeric_limits<double>::quiet_NaN()); },
       error(VenueFileErrorKind::BadSlot, 7)},
      {"slot 128's look block missing", [](SlotsFile& f) { f.b.bytes.resize(f.blocks[127] + 10); },
       error(VenueFileErrorKind::BadSlot, 128)},
      {"first slot of the second run unreadable", [](SlotsFile& f) { f.b.put_u32(f.records[0] + 8, 0); },
       error(VenueFileErrorKind::BadSlot, 33)},
      {"a first run only", [](SlotsFile& f) { f.b.bytes.resize(f.second_run); }, error(VenueFileErrorKind::NoSlots)},
      {"two first runs", [](SlotsFile& f) { f.b.first_run(slots_venue); }, error(VenueFileErrorKind::TwoSlotRuns)},
      {"two second runs", [](SlotsFile& f) { f.b.second_run(slots_venue); }, error(VenueFileErrorKind::TwoSlotRuns)},
      {"slot 20 of the first run unreadable",
       [](SlotsFile& f) {
         // SlotsFile keeps no offsets for the first run, so slot 20's is taken by reading the file
         // while it is still whole. The 6 then replaces the 5 that opens a record.
         const auto first = read_static_look_slots(f.b.bytes, slots_venue)->slots[19].start;
         f.b.put_u32(first, 6);
       },
       error(VenueFileErrorKind::BadSlot, 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a file that reads without error, so the result comes from the one change.
    auto f = slots_file(true);
    c.change(f);
    const auto result = read_static_look_slots(f.b.bytes, slots_venue);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
  EXPECT_EQ(read_static_look_slots({}, slots_venue).error(), error(VenueFileErrorKind::NoSlots));
}

TEST(ReadStaticLookSlots, UnreadableSecondRunBesideAGoodOne) {
  auto f = slots_file(true);
  // Looks like the start of a second run, with the venue id, a 2 and the opening of a record, but
  // breaks off there. It is passed over because a good run exists; when the only second run is
  // unreadable, the cases above expect BadSlot.
  f.b.guid(slots_venue).u32s({2, 5, 1}).zeros(4);
  const auto slots = read_static_look_slots(f.b.bytes, slots_venue);
  ASSERT_TRUE(slots);
  EXPECT_EQ(slots->start, f.second_run);
}

TEST(ReadBankNames, FindsTheListBeforeASecondRun) {
  FileBuilder b;
  b.zeros(5);
  const std::size_t list_at = b.size();
  b.u32(3).u8(2).u32(1).str("Warm up").u32(1).str("Peak").u32(7).guid(slots_venue).u32(2).empty_slot(33);
  // Goes in as the place to start searching and comes back one past the start of the list found,
  // here 5 + 1 = 6. The next call goes on from there and finds nothing more.
  std::size_t position = 0;
  EXPECT_EQ(read_bank_names(b.bytes, position, b.size()), (std::vector<std::string>{"Warm up", "Peak"}));
  EXPECT_EQ(position, list_at + 1);
  EXPECT_FALSE(read_bank_names(b.bytes, position, b.size()));

  FileBuilder none;
  // A count of 0 is still a list: the result holds an empty vector, unlike the empty result when
  // none is found.
  none.u32(3).u8(0).u32(4096).guid(slots_venue).u32(2).empty_slot(33);
  position = 0;
  EXPECT_EQ(read_bank_names(none.bytes, position, none.size()), std::vector<std::string>{});

  struct Case {
    const char* name;
    std::function<void(FileBuilder&)> build;
  };
  const std::vector<Case> refused = {
      {"count 5", [](FileBuilder& x) { x.u32(3).u8(5).u32(1).guid(slots_venue).u32(2).empty_slot(33); }},
      {"no u32 2", [](FileBuilder& x) { x.u32(3).u8(0).u32(1).guid(slots_venue).u32(1).empty_slot(33); }},
      {"no slot record", [](FileBuilder& x) { x.u32(3).u8(0).u32(1).guid(slots_venue).u32(2).u32(6); }},
      {"u32 0 after the names", [](FileBuilder& x) { x.u32(3).u8(0).u32(0).guid(slots_venue).u32(2).empty_slot(33); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    FileBuilder x;
    c.build(x);
    // The search starts at position, so it must go back to 0 or bytes at the front would be
    // missed.
    position = 0;
    EXPECT_FALSE(read_bank_names(x.bytes, position, x.size()));
  }
}

// Writes one record and one look block and reads them back with the real readers, so the result
// has the form a file would give. The number is set by hand, and the block is repeated until the
// table reaches that slot: 7 gives seven equal rows, 0 an empty table.
StaticLookSlots one_slot(const FileBuilder::Slot& record, std::uint32_t number, std::uint8_t flag,
                         std::vector<FileBuilder::Movement> movements = {}, double fade = 0) {
  FileBuilder b;
  b.slot(record);
  const std::size_t block_at = b.size();
  b.look_block(flag, movements, fade, fade);
  StaticLookSlots slots;
  slots.slots.push_back(*read_slot_record(b.bytes, 0));
  slots.slots.back().number = number;
  for (std::uint32_t s = 1; s <= number; ++s) slots.table.push_back(*read_look_block(b.bytes, block_at));
  return slots;
}

TEST(SlotIsUntouched, AsSoundSwitchLeavesIt) {
  struct Case {
    const char* name;
    StaticLookSlots slots;
    std::uint32_t number;
    bool untouched;
  };
  // Untouched means an empty name or the plain slot number, flag 1, and no entries or movements;
  // fades don't matter. The name is compared as text, so "07" and " 7" fail for slot 7. In the
  // last case the table does have a row 6, so the lack of a record decides.
  const std::vector<Case> cases = {
      {"named 7, any fades", one_slot({"7", {}, {}, {}, {}, {}}, 7, 1, {}, 3.5), 7, true},
      {"empty name", one_slot({"", {}, {}, {}, {}, {}}, 7, 1), 7, true},
      {"named 07", one_slot({"07", {}, {}, {}, {}, {}}, 7, 1), 7, false},
      {"named ' 7'", one_slot({" 7", {}, {}, {}, {}, {}}, 7, 1), 7, false},
      {"named Look", one_slot({"Look", {}, {}, {}, {}, {}}, 7, 1), 7, false},
      {"a colour entry", one_slot({"7", {}, {}, {1}, {}, {}}, 7, 1), 7, false},
      {"an intensity entry", one_slot({"", {{1, 1.0}}, {}, {}, {}, {}}, 7, 1), 7, false},
      {"an attribute entry", one_slot({"", {}, {}, {}, {}, {4}}, 7, 1), 7, false},
      {"flag 0", one_slot({"7", {}, {}, {}, {}, {}}, 7, 0), 7, false},
      {"a movement", one_slot({"7", {}, {}, {}, {}, {}}, 7, 1, {{}}), 7, false},
      {"slot 0", one_slot({"0", {}, {}, {}, {}, {}}, 0, 1), 0, false},
      {"no record with that number", one_slot({"7", {}, {}, {}, {}, {}}, 7, 1), 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(slot_is_untouched(c.slots, c.number), c.untouched);
  }

  auto beyond = one_slot({"7", {}, {}, {}, {}, {}}, 7, 1);
  // Leaves slot 7 its record but takes away its row in the table, which must give false and not a
  // read past the end.
  beyond.table.resize(6);
  EXPECT_FALSE(slot_is_untouched(beyond, 7));

  auto twice = one_slot({"7", {}, {}, {}, {}, {}}, 7, 1);
  // The later record would pass alone, so a true here would mean the search went on past the first
  // match.
  twice.slots.insert(twice.slots.begin(), one_slot({"7", {}, {}, {3}, {}, {}}, 7, 1).slots.front());
  EXPECT_FALSE(slot_is_untouched(twice, 7));  // only the first record counts
}

}  // namespace
}  // namespace lumiko::soundswitch
