/*
 * Tests the Position and attribute cue readers on small venue files put together byte by byte with
 * FileBuilder. Both readers search the whole file for a list, so the cases cover one good list,
 * none that reads whole, and two that compete. An empty list is too short to tell its kind by its
 * bytes, so further tests check that its place relative to the light tree decides which reader
 * gets it. The last test pins the texts and words made from the errors.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lumiko/soundswitch/attribute_cues.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::FileBuilder;
using testing::make_guid;

const Guid lists_venue = make_guid(1);

// List errors belong to the file as a whole, so the venue id stays zeroed and the slot is 0.
VenueFileError list_error(VenueFileErrorKind kind) { return {kind, {}, 0}; }

TEST(ReadPositions, RecordsOrderAndRanges) {
  FileBuilder b;
  // Puts the first record at offset 6, so a reader that only looked at multiples of four would
  // miss it.
  b.zeros(6);
  const std::size_t start = b.size();
  b.position(0, lists_venue, "Front", make_guid(7), 2);
  const std::size_t second = b.size();
  b.position(1, lists_venue, "Floor", make_guid(8), 0);
  const std::size_t terminator = b.size();
  // The order is the reverse of the record order, so the test can tell that records stay as stored
  // and the order is handed over separately. The u16 after it must stay outside the list.
  b.list_end({1, 0}).u16(0);
  const auto list = read_positions(b.bytes);
  ASSERT_TRUE(list) << venue_file_error_text(list.error());
  ASSERT_EQ(list->records.size(), 2u);
  EXPECT_EQ(list->records[0].name, "Front");
  EXPECT_EQ(list->records[0].id, make_guid(7));
  EXPECT_EQ(list->records[0].colour, 0xFF00FF00u);
  EXPECT_EQ(list->records[0].venues,
            (std::vector<PositionVenue>{{lists_venue, {{2, 0x80000000, 0x40000000}, {3, 0x80000000, 0x40000000}}}}));
  EXPECT_EQ(list->records[0].start, start);
  EXPECT_EQ(list->records[0].end, second);
  EXPECT_EQ(list->records[1].index, 1u);
  EXPECT_EQ(list->order, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(list->start, start);
  EXPECT_EQ(list->terminator, terminator);
  // The terminator and the count take 4 bytes each and the two order numbers another 8, which
  // makes 16.
  EXPECT_EQ(list->end, terminator + 16);
}

TEST(ReadPositions, ListsThatAreNoneOrTwo) {
  struct Case {
    const char* name;
    std::function<void(FileBuilder&)> build;
    VenueFileErrorKind kind;
  };
  // The smallest list that reads whole: one record with index 0 and an order naming just that
  // record.
  const auto good = [](FileBuilder& b) { b.position(0, lists_venue, "A", make_guid(7)).list_end({0}); };
  const std::vector<Case> cases = {
      {"nothing", [](FileBuilder& b) { b.zeros(40); }, VenueFileErrorKind::NoPositions},
      {"terminator first",
       [](FileBuilder& b) {
         // The two numbers open a record as in the hand-written cases below, but the terminator
         // comes at once. With no light tree before it, the remaining empty list doesn't count
         // either.
         b.u32s({0, 2}).list_end({});
       },
       VenueFileErrorKind::NoPositions},
      {"order 0, 0",
       [](FileBuilder& b) {
         // The order has to name each record once. Here the length is right, but 0 comes twice and
         // 1 is missing.
         b.position(0, lists_venue, "A", make_guid(7)).position(1, lists_venue, "B", make_guid(8)).list_end({0, 0});
       },
       VenueFileErrorKind::NoPositions},
      {"count differs",
       [](FileBuilder& b) {
         // One record, but the terminator is followed by a count of 2 and two order numbers.
         b.position(0, lists_venue, "A", make_guid(7)).u32s({0xFFFFFFFF, 2, 0, 1});
       },
       VenueFileErrorKind::NoPositions},
      {"index out of place",
       [](FileBuilder& b) {
         // A record's index must equal its place in the list, so the second one needs 1, not 2.
         // The order itself is fine.
         b.position(0, lists_venue, "A", make_guid(7)).position(2, lists_venue, "B", make_guid(8)).list_end({0, 1});
       },
       VenueFileErrorKind::NoPositions},
      {"head without its 1",
       [](FileBuilder& b) {
         // Spelled out number by number so that a single field can be wrong while the name, the id
         // and the order stay whole.
         b.u32s({0, 2, 1}).guid(lists_venue).u32s({2, 1, 2, 0, 5, 5}).u32(1).str("A").u32(0).guid(make_guid(7)).list_end({0});
       },
       VenueFileErrorKind::NoPositions},
      {"venue count 0",
       [](FileBuilder& b) {
         // The third number counts the venues. With 0 the name follows directly, and such a record
         // is refused although its other fields can be read.
         b.u32s({0, 2, 0}).u32(1).str("A").u32(0).guid(make_guid(7)).list_end({0});
       },
       VenueFileErrorKind::NoPositions},
      {"two lists",
       [&](FileBuilder& b) {
         // Either list would read whole alone. The reader reports the pair instead of settling for
         // the first one.
         good(b);
         b.zeros(4);
         good(b);
       },
       VenueFileErrorKind::TwoPositionLists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileBuilder b;
    c.build(b);
    const auto list = read_positions(b.bytes);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), list_error(c.kind));
  }
}

// A venue whose light tree is followed by SoundSwitch's empty list, as in a
// project without Positions.
FileBuilder venue_with_tree_then(const std::function<void(FileBuilder&)>& after_tree) {
  FileBuilder b;
  b.zeros(16);
  b.venue(lists_venue, "Club");
  b.zeros(8).definitions(1).definition(0, "Spot").prelude(1).light(2, "Spot", 1);
  after_tree(b);
  return b;
}

TEST(ReadPositions, SoundSwitchsEmptyListAfterTheLightTree) {
  std::size_t at = 0;
  const auto b = venue_with_tree_then([&](FileBuilder& x) {
    at = x.size();
    x.empty_list();
    // Bytes after the list, to show that its end comes from its own count and not from the end of
    // the file.
    x.u32s({3, 0, 1});
  });
  const auto list = read_positions(b.bytes);
  ASSERT_TRUE(list) << venue_file_error_text(list.error());
  EXPECT_TRUE(list->records.empty());
  EXPECT_TRUE(list->order.empty());
  // Without records, start and terminator fall together. The 4 bytes between the tree and the
  // terminator aren't part of the list's range.
  EXPECT_EQ(list->start, at + 4);
  EXPECT_EQ(list->terminator, at + 4);
  EXPECT_EQ(list->end, at + 12);

  // The same bytes anywhere else are not the Position list.
  FileBuilder elsewhere;
  elsewhere.zeros(8).empty_list();
  EXPECT_EQ(read_positions(elsewhere.bytes).error(), list_error(VenueFileErrorKind::NoPositions));

  // An empty list beside a list with records: two lists.
  auto both = venue_with_tree_then([](FileBuilder& x) { x.empty_list(); });
  both.position(0, lists_venue, "A", make_guid(7)).list_end({0});
  EXPECT_EQ(read_positions(both.bytes).error(), list_error(VenueFileErrorKind::TwoPositionLists));
}

TEST(ReadAttributeCues, RecordsAndRanges) {
  FileBuilder b;
  // This number and the u16 after the list are neighbours that the reported range must leave out.
  b.u32(2);
  const std::size_t start = b.size();
  b.attribute_cue(0, lists_venue, "Strobe", make_guid(7), 3).attribute_cue(1, lists_venue, "Sweep", make_guid(8), 0);
  b.list_end({0, 1});
  const std::size_t end = b.size();
  b.u16(2);
  const auto list = read_attribute_cues(b.bytes);
  ASSERT_TRUE(list) << venue_file_error_text(list.error());
  // The cues were written with different last arguments, 3 and 0, yet the result is compared by
  // index, name and id alone.
  EXPECT_EQ(list->cues, (std::vector<AttributeCue>{{0, "Strobe", make_guid(7)}, {1, "Sweep", make_guid(8)}}));
  EXPECT_EQ(list->order, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(list->start, start);
  EXPECT_EQ(list->end, end);
}

TEST(ReadAttributeCues, ListsThatAreNoneOrTwo) {
  struct Case {
    const char* name;
    std::function<void(FileBuilder&)> build;
    VenueFileErrorKind kind;
  };
  const auto good = [](FileBuilder& b) { b.attribute_cue(0, lists_venue, "A", make_guid(7)).list_end({0}); };
  const std::vector<Case> cases = {
      {"nothing", [](FileBuilder& b) { b.zeros(40); }, VenueFileErrorKind::NoAttributeCues},
      {"same id twice",
       [](FileBuilder& b) {
         // Indexes and order are right here. The repeated id alone makes the list unreadable, so
         // ids must be unique within it.
         b.attribute_cue(0, lists_venue, "A", make_guid(7)).attribute_cue(1, lists_venue, "B", make_guid(7)).list_end({0, 1});
       },
       VenueFileErrorKind::NoAttributeCues},
      {"item without its 1",
       [](FileBuilder& b) {
         b.u32s({0, 1, 1})
             .guid(lists_venue)
             .u32s({1, 1, 1, 2, 0, 0, 0})
             .u32(1)
             .str("A")
             .u32(0)
             .guid(make_guid(7))
             .list_end({0});
       },
       VenueFileErrorKind::NoAttributeCues},
      {"entry count 257",
       [](FileBuilder& b) {
         // Room for 257 entries of 28 bytes follows the count, so the case doesn't depend on the
         // file running out.
         b.u32s({0, 1, 257}).zeros(257 * 28).u32(1).str("A").u32(0).guid(make_guid(7)).list_end({0});
       },
       VenueFileErrorKind::NoAttributeCues},
      {"two lists",
       [&](FileBuilder& b) {
         good(b);
         good(b);
       },
       VenueFileErrorKind::TwoAttributeCueLists},
      {"two empty lists", [](FileBuilder& b) { b.empty_list().zeros(4).empty_list(); },
       VenueFileErrorKind::TwoAttributeCueLists},
      {"an empty list and one with cues",
       [&](FileBuilder& b) {
         // An empty list counts as a rival even beside one with cues. No light tree precedes it,
         // so it can't be set aside as the Position list.
         b.empty_list();
         good(b);
       },
       VenueFileErrorKind::TwoAttributeCueLists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileBuilder b;
    c.build(b);
    const auto list = read_attribute_cues(b.bytes);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), list_error(c.kind));
  }
}

TEST(ReadAttributeCues, SoundSwitchsEmptyListKeepsItsPlace) {
  // The empty list after the light tree is the Position list's; the other
  // one is the attribute cues'.
  std::size_t at = 0;
  const auto b = venue_with_tree_then([&](FileBuilder& x) {
    // Writes the same empty list twice, 12 zero bytes apart. Only the first touches the tree, and
    // at marks the second, which the cue reader must return.
    x.empty_list().zeros(12);
    at = x.size();
    x.empty_list().u16(1);
  });
  const auto list = read_attribute_cues(b.bytes);
  ASSERT_TRUE(list) << venue_file_error_text(list.error());
  EXPECT_TRUE(list->cues.empty());
  EXPECT_EQ(list->start, at + 4);
  EXPECT_EQ(list->end, at + 12);
  EXPECT_TRUE(read_positions(b.bytes)->records.empty());
}

TEST(VenueFileError, MessagesAndKindWords) {
  // The first three groups of the text are stored with their low byte first: 33 22 11 00 prints as
  // 00112233 and 55 44 as 4455. The last eight bytes print in stored order.
  const Guid id = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const std::string text = "00112233-4455-6677-8899-aabbccddeeff";
  struct Case {
    VenueFileError error;
    std::string message;
    std::string_view word;
  };
  // Kinds can share a word: TwoSlotRuns and BadSlot both give "slots", while NoSlots has its own.
  // The word therefore can't be turned back into a kind. BadSlot is the one message here that uses
  // the slot number.
  const std::vector<Case> cases = {
      {{VenueFileErrorKind::NoVenue, id, 0}, "no venue " + text + " in the venue file", "no-venue"},
      {{VenueFileErrorKind::NoSlots, id, 0}, "no Static Look slots for venue " + text, "no-slots"},
      {{VenueFileErrorKind::TwoSlotRuns, id, 0}, "two runs of Static Look slots for venue " + text, "slots"},
      {{VenueFileErrorKind::BadSlot, id, 40}, "venue " + text + "'s slot 40 doesn't read as the format says", "slots"},
      {{VenueFileErrorKind::NoPositions, {}, 0}, "no Position list that reads whole", "positions"},
      {{VenueFileErrorKind::TwoPositionLists, {}, 0}, "two Position lists", "positions"},
      {{VenueFileErrorKind::HeaderTooShort, {}, 0}, "the venue file's header is too short", "header"},
      {{VenueFileErrorKind::NotOneTree, id, 0}, "venue " + text + "'s lights don't read as one tree", "tree"},
      {{VenueFileErrorKind::NoAttributeCues, {}, 0}, "no list of attribute cues that reads whole", "attribute-cues"},
      {{VenueFileErrorKind::TwoAttributeCueLists, {}, 0}, "two lists of attribute cues", "attribute-cues"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(venue_file_error_text(c.error), c.message);
    EXPECT_EQ(venue_file_error_kind_word(c.error), c.word);
  }
}

}  // namespace
}  // namespace lumiko::soundswitch
