/*
 * Tests placing looks and aims into a venue file held in memory: what is refused and with which
 * message, and what a successful placement leaves behind. The usual input is a synthetic file with
 * two venues; small helpers build a look, an aim or a Position choice, and a case changes one
 * thing about them or damages the bytes before calling place_looks_in_venue_file or its looks-only
 * form place_looks. Placed results are compared with the input or read again through
 * read_positions and verify_placement. The last test breaks a good result on purpose to show that
 * verify_placement notices.
 */
#include "lumiko/soundswitch_send/placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"
#include "lumiko/soundswitch_send_testing/send_model.hpp"
#include "lumiko/soundswitch_send_testing/synthetic_venues.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::FileBuilder;
using testing::make_guid;
using testing::synthetic_venue_id;
using testing::synthetic_venues_file;
using testing::SyntheticVenues;

// Two venues: A with both runs and slot 40 holding the DJ's look, B with
// slots 33 to 128 only; two Positions hold nodes 8 and 9 of A.
// Cells 1 to 7 in both; node 2 has cell 1, node 8 cell 6, node 9 cell 7.
const Guid venue_a = synthetic_venue_id(0);
const Guid venue_b = synthetic_venue_id(1);
// This Position belongs to venue A and has nothing for node 2, so naming it for cell 1, or for a
// cell of venue B, has to be refused.
const Guid existing = testing::synthetic_position_id(0);

SyntheticVenues two_venues() { return synthetic_venues_file({2, true, 2, 2, 40}); }

// Cell 1 is in both venues, so the same look passes the cell check for A and for B, and a case
// then fails just for what it changes. The look has no aim, so it needs no Position choice.
LookPlacement look_at(const Guid& venue, std::uint32_t slot) {
  LookPlacement p;
  p.look.venue = venue;
  p.look.slot = slot;
  p.look.name = "Look " + std::to_string(slot);
  p.look.lights = {{1, 0.5, {}, {}}};
  return p;
}

// Node and cell have to belong together: (2, 1), (8, 6) and (9, 7) are pairs of the synthetic
// venues, while (9, 6) names two things that exist but not with each other.
AimToSend aim_on(std::uint32_t node, std::uint32_t cell) { return {"Aim", {1, 2, 3}, {{node, cell, 0.5, 0.5, false}}}; }

// The id follows from the seed, so equal seeds ask for the same new Position id. Tests use that
// both to provoke a clash and to find the Position again afterwards.
PositionChoice made(std::uint8_t seed) { return {PositionChoice::Kind::New, make_guid(seed)}; }

// Turning success into a word lets a case that is wrongly accepted show up as a plain text
// mismatch, and error() is read only when there is an error.
std::string error_text(const std::expected<LooksPlaced, SendError>& result) {
  return result ? "placed" : send_error_text(result.error());
}

// Moves footer and directory to `at` (after the directory's ranges): every
// structure from `at` on then lies after the footer.
std::vector<std::uint8_t> footer_moved_to(const SyntheticVenues& file, std::size_t at) {
  // With at = 100, a footer at 500 and 600 bytes in all, bytes 500 to 599 land at 100 to 199 and
  // bytes 100 to 499 at 200 to 599. The size stays the same.
  std::vector<std::uint8_t> out(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(file.footer), file.bytes.end());
  out.insert(out.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(at),
             file.bytes.begin() + static_cast<std::ptrdiff_t>(file.footer));
  FileBuilder b{std::move(out)};
  // The header keeps the footer's offset at byte 8 and the directory's at byte 12. The directory
  // still begins 30 bytes after the footer, so the gap between them can't be the reason for a
  // refusal; only the order of the parts is new.
  b.put_u32(8, static_cast<std::uint32_t>(at));
  b.put_u32(12, static_cast<std::uint32_t>(at + 30));
  return std::move(b.bytes);
}

TEST(LookPlacement, EachRefusalLeavesTheInputAsItWas) {
  const auto file = two_venues();
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>()> bytes;  // the synthetic file unless given
    std::vector<LookPlacement> looks;
    std::vector<AimPlacement> aims;
    std::string text;
  };
  // Takes the look by value, so the shared a33 stays as it is and one case's change doesn't leak
  // into the next.
  const auto with = [](LookPlacement p, const std::function<void(LookPlacement&)>& change) {
    change(p);
    return p;
  };
  const auto a33 = look_at(venue_a, 33);
  const auto unknown_venue = make_guid(3);
  // Some cases depend on details. The slot used twice has venue B's look between its two uses, so
  // comparing neighbours wouldn't find it. Seed 9 is asked for once by a look and once by an aim
  // of its own, so new ids must differ across both lists. Slot 5 is refused for B because its
  // slots start at 33. The cases with an unreadable file pass looks or aims that are fine by
  // themselves, so the message can only come from the bytes.
  const std::vector<Case> cases = {
      {"a look that fails its check", {}, {with(a33, [](auto& p) { p.look.slot = 0; })}, {}, "the look can't be sent: slot"},
      {"an aim that fails its check", {}, {}, {{{"", {}, {{2, 1, 0, 0, false}}}, venue_a, made(1)}},
       "the look can't be sent: aim"},
      {"an aim's venue not in the file", {}, {}, {{aim_on(2, 1), unknown_venue, made(1)}},
       "no venue " + guid_text(unknown_venue) + " in the venue file"},
      {"an aim's head on another node", {}, {}, {{aim_on(9, 6), venue_a, made(1)}},
       "cell 6 with node 9 isn't in the venue"},
      {"a look's venue not in the file", {}, {with(a33, [&](auto& p) { p.look.venue = unknown_venue; })}, {},
       "no venue " + guid_text(unknown_venue) + " in the venue file"},
      {"a light's cell", {}, {with(a33, [](auto& p) { p.look.lights.push_back({99, 1.0, {}, {}}); })}, {},
       "cell 99 isn't in the venue"},
      {"a movement's cell", {}, {with(a33, [](auto& p) { p.look.movements = {{98, 1, 0, 0}}; })}, {},
       "cell 98 isn't in the venue"},
      {"an attribute's node", {}, {with(a33, [](auto& p) { p.look.attributes = {{2, 1, 1}, {50, 1, 1}}; })}, {},
       "node 50 isn't in the venue's tree"},
      {"a look's aimed head", {}, {with(a33, [](auto& p) { p.look.aim = aim_on(8, 7); p.position = made(1); })}, {},
       "cell 7 with node 8 isn't in the venue"},
      {"a named position's cell", {}, {with(a33, [](auto& p) { p.look.positions = {{99, existing}}; })}, {},
       "cell 99 isn't in the venue"},
      {"a named Position that isn't there", {}, {with(a33, [](auto& p) { p.look.positions = {{6, make_guid(7)}}; })},
       {}, "the Position cell 6 takes isn't in the project, or has no pan and tilt for it"},
      {"a named Position without the cell's node", {}, {with(a33, [](auto& p) { p.look.positions = {{1, existing}}; })},
       {}, "the Position cell 1 takes isn't in the project, or has no pan and tilt for it"},
      {"a named Position of another venue", {}, {with(look_at(venue_b, 33), [](auto& p) { p.look.positions = {{6, existing}}; })},
       {}, "the Position cell 6 takes isn't in the project, or has no pan and tilt for it"},
      {"one slot twice", {}, {a33, look_at(venue_b, 34), with(a33, [](auto& p) { p.look.name = "again"; })}, {},
       "the look can't be sent: a slot twice"},
      {"a slot the venue's run lacks", {}, {look_at(venue_b, 5)}, {}, "the look can't be sent: slot"},
      {"the DJ's slot", {}, {look_at(venue_a, 40)}, {}, "slot 40 holds a look lumiko didn't write"},
      {"an aim without a Position mode", {}, {with(a33, [](auto& p) { p.look.aim = aim_on(8, 6); })}, {},
       "the look can't be sent: aim without a Position mode"},
      {"a new id of an existing Position", {}, {}, {{aim_on(8, 6), venue_a, {PositionChoice::Kind::New, existing}}},
       "the look can't be sent: new Position id taken"},
      {"one new id twice", {}, {with(a33, [](auto& p) { p.look.aim = aim_on(8, 6); p.position = made(9); })},
       {{aim_on(9, 7), venue_a, made(9)}}, "the look can't be sent: new Position id taken"},
      {"reusing a Position that isn't there", {}, {}, {{aim_on(8, 6), venue_a, {PositionChoice::Kind::Reuse, make_guid(7)}}},
       "the new venue file failed a check (Position gone); nothing was written"},
      {"reusing a Position the aim would change", {}, {}, {{aim_on(8, 6), venue_a, {PositionChoice::Kind::Reuse, existing}}},
       "the new venue file failed a check (Position differs); nothing was written"},
      {"a file shorter than its header", [] { return std::vector<std::uint8_t>(15, 0); }, {}, {},
       "the venue file's header is too short"},
      {"a venue whose slots don't read",
       [&] {
         auto bytes = file.bytes;
         // Break the id that opens B's second run.
         std::vector<std::uint8_t> run(venue_b.begin(), venue_b.end());
         // The venue's id followed by the u32 2 marks where the run of slots 33 to 128 opens; the
         // id alone could match an earlier place, such as the venue's own entry.
         append_u32(run, 2);
         auto at = std::search(bytes.begin(), bytes.end(), run.begin(), run.end());
         // Offset 16 is the first byte after the 16-byte id, so the 2 now reads as 3 and the run
         // is no longer recognised.
         at[16] = 3;
         return bytes;
       },
       {look_at(venue_b, 33)}, {}, "no Static Look slots for venue " + guid_text(venue_b)},
      {"aims while the Position list doesn't read",
       [&] {
         auto bytes = file.bytes;
         const auto list = read_positions(bytes);
         // The terminator is the u32 0xFFFFFFFF; one changed byte is enough for the list not to
         // read to its end. Only a placement with aims needs the list.
         bytes[list->terminator] = 0xFE;
         return bytes;
       },
       {}, {{aim_on(8, 6), venue_a, made(1)}}, "no Position list that reads whole"},
      {"a change before the end of the directory's last range",
       [&] {
         FileBuilder b{file.bytes};
         const std::size_t last = file.footer + 30 + 12 + 16 * 5;  // the sixth and last entry
         // An entry has its range's start at offset 4 and its length at offset 8. With a start of
         // 400 and a footer at 500 the length becomes 100, so the range runs right up to the
         // footer and the changed slot lies before its end.
         b.put_u32(last + 8, static_cast<std::uint32_t>(file.footer) - *read_u32(b.bytes, last + 4));
         return std::move(b.bytes);
       },
       {a33}, {}, "the new venue file failed a check (the file's directory); nothing was written"},
      {"a change after the footer", [&] { return footer_moved_to(file, file.directory_ranges_end); }, {a33}, {},
       "the new venue file failed a check (the file's directory); nothing was written"},
      {"Positions after the footer", [&] { return footer_moved_to(file, file.directory_ranges_end); }, {},
       {{aim_on(8, 6), venue_a, made(1)}}, "the new venue file failed a check (the file's directory); nothing was written"},
      {"a directory whose count doesn't match",
       [&] {
         FileBuilder b{file.bytes};
         // The count is the third u32 of the directory, at offset 8. A count of 0 contradicts the
         // six entries that follow it.
         b.put_u32(file.footer + 30 + 8, 0);
         return std::move(b.bytes);
       },
       {a33}, {}, "the new venue file failed a check (the file's directory); nothing was written"},
      {"a directory not 30 bytes after the footer",
       [&] {
         FileBuilder b{file.bytes};
         // Only the header's offset moves, by one byte; the directory itself stays where it was,
         // 30 bytes after the footer.
         b.put_u32(12, static_cast<std::uint32_t>(file.footer + 31));
         return std::move(b.bytes);
       },
       {}, {{aim_on(8, 6), venue_a, made(1)}}, "the new venue file failed a check (the file's directory); nothing was written"},
      {"a directory range past the footer",
       [&] {
         FileBuilder b{file.bytes};
         // This is the first entry's length. A range as long as the footer's offset ends beyond
         // the footer as soon as it starts after byte 0.
         b.put_u32(file.footer + 30 + 12 + 8, static_cast<std::uint32_t>(file.footer));
         return std::move(b.bytes);
       },
       {}, {{aim_on(8, 6), venue_a, made(1)}}, "the new venue file failed a check (the file's directory); nothing was written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = c.bytes ? c.bytes() : file.bytes;
    // Copied before the call, so the comparison below shows that a refusal didn't touch the
    // caller's bytes.
    const auto copy = bytes;
    EXPECT_EQ(error_text(place_looks_in_venue_file(bytes, c.looks, c.aims)), c.text);
    EXPECT_EQ(bytes, copy);
  }
  // The looks-only call refuses an empty list, unlike place_looks_in_venue_file, which accepts two
  // empty lists and gives the file back.
  EXPECT_EQ(error_text(place_looks(file.bytes, {})), "the look can't be sent: no looks");
}

TEST(LookPlacement, ChangesThatOverlapAreRefused) {
  // A look block whose movement bytes happen to hold the file's only Position
  // list: the slot's block and the list's tail would replace the same bytes.
  const Guid venue = make_guid(4);
  FileBuilder list;
  // A complete list with one Position: its terminator is followed by an order list with the count
  // 1 and the index 0.
  list.u32s({0, 2, 1}).zeros(16).u32s({2, 0, 1}).str("").u32(0).zeros(16).u32s({0xFFFFFFFF, 1, 0});
  ASSERT_EQ(list.size(), 78u);
  FileBuilder b;
  // The two zeros at bytes 8 and 12 are placeholders for the footer's and directory's offsets,
  // which are known only once everything before them is written.
  b.u32s({0x5509AAAA, 3, 0, 0}).u32s({10, 1});
  b.venue(venue, "Club");
  b.definitions(1).definition(0, "Dimmer").prelude(1).light(2, "Par", 1);
  b.zeros(8).guid(venue).u32(2);
  for (std::uint32_t s = 33; s <= 128; ++s) b.empty_slot(s);
  // The table has a block for each of the 128 slots, although the venue has records for slots 33
  // to 128 only.
  for (std::uint32_t s = 1; s <= 128; ++s) {
    if (s == 33) {
      // The count of 3 movements calls for 93 bytes, 31 for each. Ten zeros, the 78 bytes of the
      // list and five more zeros add up to just that, so the block reads as a look and the list
      // inside it reads as a list. The two f64 after them close the block.
      b.u32(6).u8(0).u32(3).zeros(10).raw(list.bytes).zeros(5).f64(0).f64(0);
    } else {
      b.look_block(1);
    }
  }
  b.u32(1).attribute_cue(0, venue, "Cue", make_guid(6)).list_end({0});
  const auto footer = b.size();
  // The third u32 is the directory's count. With 0 entries there is no range that could refuse the
  // change first.
  b.zeros(30).u32s({1, 0, 0, 1, 0xFFFFFFFF, 0});
  b.put_u32(8, static_cast<std::uint32_t>(footer));
  b.put_u32(12, static_cast<std::uint32_t>(footer + 30));
  // Both readers have to accept the file; otherwise the refusals below would come from an
  // unreadable file and not from the overlap.
  ASSERT_TRUE(read_positions(b.bytes));
  ASSERT_TRUE(read_static_look_slots(b.bytes, venue));

  auto look = look_at(venue, 33);
  // The block of slot 33 isn't an empty one, so the look must be marked as replaceable to get as
  // far as the overlap check.
  look.replaced = true;
  look.look.aim = aim_on(2, 1);
  look.position = made(5);
  EXPECT_EQ(error_text(place_looks(b.bytes, {look})),
            "the new venue file failed a check (overlapping changes); nothing was written");
  // Without the aim the block alone is replaced, and with it the only
  // Position list: the file would read differently beside the change.
  look.look.aim.reset();
  EXPECT_EQ(error_text(place_looks(b.bytes, {look})),
            "the new venue file failed a check (the rest of the file read back); nothing was written");
}

TEST(LookPlacement, NothingToPlaceGivesTheSameFile) {
  const auto file = two_venues();
  const auto placed = place_looks_in_venue_file(file.bytes, {}, {});
  ASSERT_TRUE(placed) << send_error_text(placed.error());
  EXPECT_EQ(placed->venueFile, file.bytes);
}

TEST(LookPlacement, OneSlotOfTwoVenuesAndThePositionsTheyMake) {
  const auto file = two_venues();
  // Both looks use slot 33, which is allowed because a slot counts as taken twice only within one
  // venue.
  auto in_a = look_at(venue_a, 33);
  auto in_b = look_at(venue_b, 33);
  in_a.look.aim = aim_on(8, 6);
  in_a.position = made(1);
  in_b.look.aim = aim_on(9, 7);
  in_b.position = made(2);
  const std::vector<LookPlacement> looks = {in_a, in_b};
  const auto placed = place_looks(file.bytes, looks);
  ASSERT_TRUE(placed) << send_error_text(placed.error());
  const auto checked = testing::verify_placement(file.bytes, looks, {}, *placed);
  EXPECT_TRUE(checked) << checked.error();

  // Two existing Positions listed in the order 1, 0: the new ones get the
  // indices 2 and 3 and join the end of the order list.
  const auto list = read_positions(placed->venueFile);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->records.size(), 4u);
  EXPECT_EQ(list->records[2].id, make_guid(1));
  EXPECT_EQ(list->records[3].index, 3u);
  EXPECT_EQ(list->order, (std::vector<std::uint32_t>{1, 0, 2, 3}));
  // The answer's offsets refer to the new file, so the start must equal that of the record just
  // read from it.
  ASSERT_TRUE(placed->looks[1].position);
  EXPECT_EQ(placed->looks[1].position->start, list->records[3].start);
}

TEST(LookPlacement, ReusedPositionsStayAsTheyAre) {
  const auto file = two_venues();
  auto first = look_at(venue_a, 33);
  first.look.aim = aim_on(8, 6);
  first.position = made(1);
  const auto sent = place_looks(file.bytes, {first});
  ASSERT_TRUE(sent) << send_error_text(sent.error());

  // The same aim again, twice, reusing the Position: no Position is added,
  // both looks answer it at its place after the rewritten slots.
  auto again = first;
  // Slot 33 now holds the look sent above. Without this flag the placement would refuse to write
  // over it.
  again.replaced = true;
  again.position.kind = PositionChoice::Kind::Reuse;
  auto other = look_at(venue_a, 34);
  other.look.aim = first.look.aim;
  other.position = again.position;
  const std::vector<LookPlacement> looks = {again, other};
  const auto placed = place_looks(sent->venueFile, looks);
  ASSERT_TRUE(placed) << send_error_text(placed.error());
  // Two Positions came with the file and one was made by the first placement; the reuse must leave
  // it at three.
  EXPECT_EQ(read_positions(placed->venueFile)->records.size(), 3u);
  const auto checked = testing::verify_placement(sent->venueFile, looks, {}, *placed);
  EXPECT_TRUE(checked) << checked.error();
  ASSERT_TRUE(placed->looks[0].position && placed->looks[1].position);
  EXPECT_EQ(*placed->looks[0].position, *placed->looks[1].position);
  EXPECT_EQ(placed->looks[0].position->id, make_guid(1));

  // With another colour the Position is never edited.
  other.look.aim->color = {9, 9, 9};
  EXPECT_EQ(error_text(place_looks(sent->venueFile, {other})),
            "the new venue file failed a check (Position differs); nothing was written");
}

TEST(LookPlacement, AShorterLookMovesTheHeaderDown) {
  const auto file = two_venues();
  auto dj = look_at(venue_a, 40);
  dj.replaced = true;  // as if the send log said the program wrote it
  dj.look.name = "x";
  const auto placed = place_looks(file.bytes, {dj});
  ASSERT_TRUE(placed) << send_error_text(placed.error());
  EXPECT_LT(placed->venueFile.size(), file.bytes.size());
  const auto shrink = static_cast<std::uint32_t>(file.bytes.size() - placed->venueFile.size());
  // Footer and directory lie after the changed slot, so both offsets go down by the bytes lost: if
  // the file shrinks by 10, a footer at 900 has to be found at 890.
  EXPECT_EQ(*read_u32(placed->venueFile, 8), *read_u32(file.bytes, 8) - shrink);
  EXPECT_EQ(*read_u32(placed->venueFile, 12), *read_u32(file.bytes, 12) - shrink);
  const auto checked = testing::verify_placement(file.bytes, {dj}, {}, *placed);
  EXPECT_TRUE(checked) << checked.error();
}

TEST(LookPlacement, TheResultPassesAnIndependentReading) {
  // The checker the property test relies on notices what a faulty placement
  // would get wrong.
  const auto file = two_venues();
  auto look = look_at(venue_a, 7);
  look.look.aim = aim_on(8, 6);
  look.position = made(1);
  const std::vector<LookPlacement> looks = {look};
  const auto placed = place_looks(file.bytes, looks);
  ASSERT_TRUE(placed) << send_error_text(placed.error());
  // The unbroken result has to pass first, or the failures below would prove nothing.
  ASSERT_TRUE(testing::verify_placement(file.bytes, looks, {}, *placed));

  struct Fault {
    const char* what;
    std::function<void(LooksPlaced&)> apply;
  };
  // The first five faults damage the file and the last two only the answer about it. Offset 8 of a
  // slot record is where its name begins, so slotEnd + 9 falls into the name of the slot that
  // follows.
  const std::vector<Fault> faults = {
      {"a byte of another slot", [](LooksPlaced& r) { r.venueFile[r.looks[0].slotEnd + 9] ^= 1; }},
      {"a byte of the written slot", [](LooksPlaced& r) { r.venueFile[r.looks[0].slotStart + 8] ^= 1; }},
      {"a byte of the footer", [](LooksPlaced& r) { r.venueFile[*read_u32(r.venueFile, 8) + 5] ^= 1; }},
      {"the last byte", [](LooksPlaced& r) { r.venueFile.back() ^= 1; }},
      {"a header offset", [](LooksPlaced& r) { r.venueFile[12] ^= 1; }},
      {"an answered range", [](LooksPlaced& r) { r.looks[0].slotEnd += 1; }},
      {"an answered Position", [](LooksPlaced& r) { r.looks[0].position->start += 4; }},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.what);
    // Each fault works on a fresh copy, so a failure can't be owed to the fault before it.
    LooksPlaced broken = *placed;
    fault.apply(broken);
    EXPECT_FALSE(testing::verify_placement(file.bytes, looks, {}, broken));
  }
}

}  // namespace
}  // namespace lumiko::soundswitch
