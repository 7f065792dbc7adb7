/*
 * Checks the path from raw venue-file bytes to lights. scan_strings finds the counted strings,
 * find_venues keeps those framed as venue names and gives each a byte range, and the light readers
 * then look for nodes. read_venue_lights takes just the bytes and gives an empty list for foreign
 * data, while read_light_tree works within one venue's range and reports NotOneTree unless exactly
 * one valid tree is there. Inputs come from FileBuilder, so expected offsets follow from the sizes
 * of the pieces written.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lumiko/soundswitch/light_tree.hpp"
#include "lumiko/soundswitch/venue_file_error.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::FileBuilder;
using testing::make_guid;

TEST(ScanStrings, SelfSynchronisingAndEmptyTexts) {
  FileBuilder b;
  // The scan must step over the 3 zeros and find "ab" at offset 3; its 4 count bytes and 3 units
  // end it at 13. The next 6 bytes, written by hand, are the same as those of str(""), so two
  // empty texts follow.
  b.zeros(3).str("ab").u32(1).u16(0).str("");
  const auto found = scan_strings(b.bytes);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], (FoundString{"ab", 3, 13}));
  EXPECT_EQ(found[1], (FoundString{"", 13, 19}));
  EXPECT_EQ(found[2], (FoundString{"", 19, 25}));
  // Count 1 needs a 2-byte unit, but only one byte is left.
  EXPECT_TRUE(scan_strings(std::vector<std::uint8_t>{1, 0, 0, 0, 0}).empty());
}

TEST(FindVenues, RangesRunToTheNextNameString) {
  FileBuilder b;
  b.zeros(16);
  const auto first = b.venue(make_guid(1), "Club");
  b.zeros(10);
  const auto second = b.venue(make_guid(2), "Bar");
  const auto third = b.venue(make_guid(1), "Same id");
  const auto venues = find_venues(b.bytes, scan_strings(b.bytes));
  ASSERT_EQ(venues.size(), 3u);
  // A range starts at the venue's own name and runs up to the next venue's name, so it takes in
  // that venue's leading 4, id and 1. Here "Club" starts at 16 + 24 = 40 and ends at 100, although
  // the second venue's frame begins at 76.
  EXPECT_EQ(venues[0], (Venue{"Club", make_guid(1), first, second}));
  EXPECT_EQ(venues[1], (Venue{"Bar", make_guid(2), second, third}));
  // The last venue has no following name, so its range runs to the end of the file.
  EXPECT_EQ(venues[2].end, b.size());
  // Two venues share this id; the lookup gives the first in file order.
  EXPECT_EQ(find_venue(venues, make_guid(1))->name, "Club");
  EXPECT_EQ(require_venue(venues, make_guid(3)).error(),
            (VenueFileError{VenueFileErrorKind::NoVenue, make_guid(3), 0}));
}

TEST(FindVenues, NotAVenue) {
  {
    FileBuilder b;
    b.zeros(16);
    b.venue(make_guid(1), "");
    EXPECT_TRUE(find_venues(b.bytes, scan_strings(b.bytes)).empty());
  }
  {
    FileBuilder b;  // the name string at offset 20 cannot have its introduction
    // The 4, id and 1 in front of a venue name take 24 bytes. With only 20 here, looking back for
    // them would go past the start of the file.
    b.u32(1).u32(1).u32(1).u32(1).u32(1);
    b.str("Club").u32s({15, 2, 1});
    EXPECT_TRUE(find_venues(b.bytes, scan_strings(b.bytes)).empty());
  }
}

// The framing that SoundSwitch gives a fixture-profile channel: kind 5 in
// front of the same 3, 2, number, 1 frame as a light node.
void profile_channel(FileBuilder& b, std::uint32_t number, std::string_view name) {
  b.u32s({5, 3, 2, number, 1}).str(name).u32(7).u32(0);
}

TEST(ReadVenueLights, SingleAndMultiCellLightsAndGroups) {
  FileBuilder b;
  b.zeros(16);
  b.venue(make_guid(1), "Club");
  profile_channel(b, 40, "Intensity");  // not a light
  b.light(2, "Spot", 1);
  b.group(3, "Bar", 2).light(4, "Bar 1", 2).light(5, "Bar 2", 3).group_end();
  b.group(6, "Empty group", 0).group_end();
  b.light(7, "Wash", 9);
  const auto all = read_venue_lights(b.bytes);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "Club");
  EXPECT_EQ(all[0].id, make_guid(1));
  // Each light lists pairs of node number and cell. A single light has one pair with its own
  // number, while a group takes its pairs from its children, which do not appear as lights
  // themselves.
  const std::vector<VenueLight> expected = {
      {"Spot", 2, {{2, 1}}},
      {"Bar", 3, {{4, 2}, {5, 3}}},
      {"Empty group", 6, {}},
      {"Wash", 7, {{7, 9}}},
  };
  EXPECT_EQ(all[0].lights, expected);
}

TEST(ReadVenueLights, LightWithCellOneBeforeAStringLooksLikeAGroup) {
  FileBuilder b;
  b.zeros(16);
  b.venue(make_guid(1), "Club");
  // The kind is 1, as for a light, but cell 1, a string and a zero have the same layout as a
  // group's 1, mode name and child count. The result therefore has no cells instead of the pair 2,
  // 1.
  b.u32s({1, 3, 2, 2, 1}).str("Odd").u32(1).str("x").u32(0);
  const auto all = read_venue_lights(b.bytes);
  ASSERT_EQ(all[0].lights.size(), 1u);
  EXPECT_EQ(all[0].lights[0], (VenueLight{"Odd", 2, {}}));
}

TEST(ReadVenueLights, NeverFailsOnForeignBytes) {
  EXPECT_TRUE(read_venue_lights({}).empty());
  EXPECT_TRUE(read_venue_lights(std::vector<std::uint8_t>(100, 0xAB)).empty());
}

// A venue with definition records, prelude and nodes.
struct TreeFile {
  FileBuilder b;
  Venue venue;
};

// The number of nodes written by the callback must agree with top_level, which goes into the
// prelude unchecked; children of groups do not count towards it. The venue holds offsets into the
// finished bytes, so a caller that appends more must also move venue.end.
TreeFile tree_file(const std::vector<std::uint32_t>& indices, const std::function<void(FileBuilder&)>& nodes,
                   std::uint32_t top_level) {
  TreeFile f;
  f.b.zeros(16);
  f.b.venue(make_guid(1), "Club");
  f.b.zeros(8).definitions(static_cast<std::uint32_t>(indices.size()));
  // index % 3 varies the number of values, so records differ in length: index 5 gets two values
  // and index 12 none.
  for (auto index : indices) f.b.definition(index, "Def " + std::to_string(index), index % 3);
  f.b.prelude(top_level);
  nodes(f.b);
  f.b.u32(2).u32(0xFFFFFFFF);  // what follows the tree
  f.venue = find_venues(f.b.bytes, scan_strings(f.b.bytes)).at(0);
  return f;
}

TEST(ReadLightTree, NodesInDepthFirstOrderWithParents) {
  auto f = tree_file(
      {0, 1, 5, 12},
      [](FileBuilder& b) {
        b.light(2, "Spot", 1);
        b.group(3, "Bar", 2).light(4, "Bar 1", 2).light(5, "Bar 2", 7).group_end();
      },
      2);
  const auto tree = read_light_tree_with_range(f.b.bytes, f.venue);
  ASSERT_TRUE(tree) << venue_file_error_text(tree.error());
  // A group has no cell, and its children carry its number as their parent. Top-level nodes have
  // parent 1.
  const std::vector<TreeNode> expected = {
      {"Spot", 1u, 2, 1}, {"Bar", std::nullopt, 3, 1}, {"Bar 1", 2u, 4, 3}, {"Bar 2", 7u, 5, 3}};
  EXPECT_EQ(tree->nodes, expected);
  // The end excludes the two u32 written after the tree, 8 bytes in all.
  EXPECT_EQ(tree->end, f.b.size() - 8);
}

TEST(ReadLightTree, EmptyTreeAndNumberRules) {
  // The bytes and the venue come from two separate but identical builds, so the offsets of one fit
  // the other. A top-level count of 0 is a valid empty tree, not an error.
  EXPECT_EQ(read_light_tree(tree_file(
                                {0}, [](FileBuilder&) {}, 0)
                                .b.bytes,
                            tree_file(
                                {0}, [](FileBuilder&) {}, 0)
                                .venue)
                ->size(),
            0u);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> numbers;
    bool reads;
  };
  // Numbers must differ but need not rise: 5, 2 reads while 2, 3, 3 does not.
  const std::vector<Case> cases = {
      {"2, 3, 3", {2, 3, 3}, false}, {"1, 2", {1, 2}, false}, {"0, 1, 2", {0, 1, 2}, true}, {"5, 2", {5, 2}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = tree_file(
        {0},
        [&](FileBuilder& b) {
          for (auto n : c.numbers) b.light(n, "L", n);
        },
        static_cast<std::uint32_t>(c.numbers.size()));
    const auto tree = read_light_tree(f.b.bytes, f.venue);
    EXPECT_EQ(tree.has_value(), c.reads);
    if (!c.reads) {
      EXPECT_EQ(tree.error(), (VenueFileError{VenueFileErrorKind::NotOneTree, make_guid(1), 0}));
    }
  }
}

TEST(ReadLightTree, DefinitionIndicesAreIdentifiers) {
  // SoundSwitch re-numbers fixtures with gaps; the values need only differ.
  const auto light = [](FileBuilder& b) { b.light(2, "Spot", 1); };
  auto gaps = tree_file({0, 1, 2, 12, 14}, light, 1);
  EXPECT_TRUE(read_light_tree(gaps.b.bytes, gaps.venue));
  auto repeated = tree_file({0, 1, 1}, light, 1);
  EXPECT_FALSE(read_light_tree(repeated.b.bytes, repeated.venue));
}

TEST(ReadLightTree, DepthAndCountLimits) {
  const auto nested = [](std::uint32_t levels) {
    return [levels](FileBuilder& b) {
      // Group numbers start at 10 to stay clear of the light's 5, as a repeated number would
      // refuse the tree for another reason than depth.
      for (std::uint32_t i = 0; i < levels; ++i) b.group(10 + i, "G", 1);
      b.light(5, "Deep", 1);
      for (std::uint32_t i = 0; i < levels; ++i) b.group_end();
    };
  };
  auto deepest = tree_file({0}, nested(16), 1);  // the light at depth 16
  EXPECT_TRUE(read_light_tree(deepest.b.bytes, deepest.venue));
  auto too_deep = tree_file({0}, nested(17), 1);
  EXPECT_FALSE(read_light_tree(too_deep.b.bytes, too_deep.venue));

  const auto many = [](std::uint32_t count) {
    return [count](FileBuilder& b) {
      // Numbers run from 2 without repeats, so the 8193 case differs from the 8192 one only in its
      // count.
      for (std::uint32_t i = 0; i < count; ++i) b.light(2 + i, "L", i);
    };
  };
  auto most = tree_file({0}, many(8192), 8192);
  EXPECT_TRUE(read_light_tree(most.b.bytes, most.venue));
  auto over = tree_file({0}, many(8193), 8193);
  EXPECT_FALSE(read_light_tree(over.b.bytes, over.venue));
}

TEST(ReadLightTree, NoTreeOrTwoTrees) {
  FileBuilder none;
  none.zeros(16);
  none.venue(make_guid(1), "Club");
  none.zeros(64);
  const auto venue = find_venues(none.bytes, scan_strings(none.bytes)).at(0);
  EXPECT_EQ(read_light_tree(none.bytes, venue).error().kind, VenueFileErrorKind::NotOneTree);

  auto two = tree_file(
      {0}, [](FileBuilder& b) { b.light(2, "Spot", 1); }, 1);
  two.b.definitions(1).definition(0, "Again").prelude(1).light(3, "Wash", 2);
  // The range was taken before the second tree was appended; without this step it would still end
  // after the first, and the reader would see just one tree.
  two.venue.end = two.b.size();
  EXPECT_EQ(read_light_tree(two.b.bytes, two.venue).error(),
            (VenueFileError{VenueFileErrorKind::NotOneTree, make_guid(1), 0}));
}

TEST(ReadLightTree, CorruptedFieldsDropTheCandidate) {
  // Each row corrupts one u32 of a one-light tree; the offsets count from the
  // definition count.
  struct Case {
    const char* field;
    std::size_t offset;
    std::uint32_t value;
  };
  const std::vector<Case> cases = {
      {"definition count 0", 0, 0},
      {"definition count 8193", 0, 8193},
      {"record's fixed 1", 4 + 16, 2},
      {"record's second fixed 1", 4 + 24, 0},
      {"value count 1025", 4 + 28 + 10 + 4, 1025},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto f = tree_file(
        {0}, [](FileBuilder& b) { b.light(2, "Spot", 1); }, 1);
    // The intact tree must be read first, because its start gives the position of the definition
    // count on which the row offsets are based.
    const auto start = read_light_tree_with_range(f.b.bytes, f.venue)->start;
    f.b.put_u32(start + c.offset, c.value);
    EXPECT_EQ(read_light_tree(f.b.bytes, f.venue).error().kind, VenueFileErrorKind::NotOneTree);
  }
}

}  // namespace
}  // namespace lumiko::soundswitch
