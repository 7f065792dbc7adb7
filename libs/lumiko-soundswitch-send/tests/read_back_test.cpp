/*
 * Tests the check that compares a new venue file with the old one before it is accepted. The old
 * bytes, the new bytes and the list of replaced ranges go into check_new_venue_file together with
 * the looks and aims asked for and the places answered for them. One group of tests splices a
 * declared but unwanted change into a file, so that only reading the contents again can find it;
 * another takes a real placement and spoils one of its parts at a time. The last tests cover the
 * old file's Position list and check_position_read_back by itself.
 */
#include "lumiko/soundswitch_send/read_back.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lumiko/soundswitch/attribute_cues.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/utf16_string.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/placement.hpp"
#include "lumiko/soundswitch_send_testing/synthetic_venues.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::make_guid;
using testing::synthetic_venue_id;

const Guid first_venue = synthetic_venue_id(0);

std::string text_of(const std::expected<void, SendError>& result) {
  return result ? "passes" : send_error_text(result.error());
}

// The inner text names the step that failed, so the cases can tell which of the checks refused the
// file and not just that one did.
std::string check_text(const std::string& inner) {
  return "the new venue file failed a check (" + inner + "); nothing was written";
}

// The offset of the first found string with this text.
std::size_t string_at(const std::vector<std::uint8_t>& file, std::string_view text) {
  // Scans the whole file and takes the first match, so the texts used with it have to occur first
  // at the place that is meant. When nothing matches the test is marked as failed and 0 is
  // returned, which is no usable offset.
  for (const auto& f : scan_strings(file)) {
    if (f.text == text) return f.start;
  }
  ADD_FAILURE() << "no string " << text;
  return 0;
}

// The new file for one change of the old file's bytes [start, end).
std::vector<std::uint8_t> spliced(const std::vector<std::uint8_t>& old, const VenueFileChange& change) {
  // Copies everything before the change, then the new bytes, then everything from its end on. A
  // change with start equal to end is a pure insertion.
  std::vector<std::uint8_t> out(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(change.start));
  out.insert(out.end(), change.bytes.begin(), change.bytes.end());
  out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(change.end), old.end());
  // A file that gets shorter wraps around here: two bytes fewer give 4294967294, and adding that
  // to a u32 offset lowers it by two. One cast thus serves both directions.
  const auto grown = static_cast<std::uint32_t>(out.size() - old.size());
  testing::FileBuilder b{std::move(out)};
  // Both offsets move by the same amount, which is right only for a change that lies before the
  // footer.
  b.put_u32(8, *read_u32(old, 8) + grown);
  b.put_u32(12, *read_u32(old, 12) + grown);
  return std::move(b.bytes);
}

// The LookBlock mark ties the change to no particular look, unlike Slot, which carries the look's
// index. The tests can thus declare a range without answering a look for it.
VenueFileChange change_of(std::size_t start, std::size_t end, std::vector<std::uint8_t> bytes) {
  return {start, end, std::move(bytes), VenueFileChange::LookBlock{}};
}

std::vector<std::uint8_t> string_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  write_utf16_string(out, text);
  return out;
}

TEST(ReadBack, TheHeaderIsTestedBeforeAnyByteIsCompared) {
  // A change that names bytes the short files don't have.
  const std::vector<std::uint8_t> short_file(10, 0);
  // Bytes 12 to 14 lie beyond the ten the files have, so comparing first would read past their
  // end.
  const std::vector<VenueFileChange> changes = {change_of(12, 14, {1})};
  EXPECT_EQ(text_of(check_new_venue_file(short_file, short_file, {}, changes, {}, {}, {}, 0)),
            "the venue file's header is too short");
  const auto file = testing::synthetic_venues_file({});
  // One good and one short file, in both orders: the header test has to look at the old file as
  // well as the new one.
  EXPECT_EQ(text_of(check_new_venue_file(file.bytes, short_file, {}, {}, {}, {}, {}, 0)),
            "the venue file's header is too short");
  EXPECT_EQ(text_of(check_new_venue_file(short_file, file.bytes, {}, {}, {}, {}, {}, 0)),
            "the venue file's header is too short");
}

TEST(ReadBack, ChangesBesideTheWrittenOnesAreFound) {
  const auto file = testing::synthetic_venues_file({2, true, 2, 2, 0});
  const auto& old = file.bytes;
  struct Case {
    const char* what;
    std::function<VenueFileChange()> change;
    std::string text;
  };
  // Each change is declared in the list that goes to the check and the header offsets are
  // adjusted, so neither the byte comparison nor the header test can refuse it. What remains is
  // reading both files and comparing what they hold. The first case passes because its field isn't
  // read as anything; the others change something that is.
  const std::vector<Case> cases = {
      {"a light's uninterpreted field",
       [&] {
         // Skips the string and the four bytes after it to reach the field; the four new bytes
         // keep the length of the file.
         const std::size_t at = string_at(old, "Par L") + string_bytes("Par L").size() + 4;
         return change_of(at, at + 4, {9, 9, 9, 9});
       },
       "passes"},
      {"a light renamed",
       [&] {
         const std::size_t at = string_at(old, "Par L");
         return change_of(at, at + string_bytes("Par L").size(), string_bytes("Par Left"));
       },
       check_text("the rest of the file read back")},
      {"a light that no longer reads as a node",
       [&] {
         // The node's record begins 16 bytes before its name. Changing its first u32 keeps the
         // length but makes the record unrecognisable, so the node is missing when the file is
         // read.
         const std::size_t at = string_at(old, "Head B") - 16;
         return change_of(at, at + 4, {4, 0, 0, 0});
       },
       check_text("the rest of the file read back")},
      {"a venue that appears",
       [&] {
         // Inserting behind the directory's last range keeps the directory valid, so the refusal
         // has to come from the extra venue.
         const std::size_t at = file.directory_ranges_end;
         testing::FileBuilder b;
         b.venue(make_guid(9), "Ghost");
         return change_of(at, at, std::move(b.bytes));
       },
       check_text("the rest of the file read back")},
      {"a slot nobody sent",
       [&] {
         const auto slots = read_static_look_slots(old, first_venue);
         // Index 60 is slot 61, as this venue has all slots from 1 on. Both 61 and 99 have two
         // digits, which is why the record's length stays the same.
         const SlotRecord& r = slots->slots[60];
         testing::FileBuilder b;
         b.empty_slot(99);  // the same length, another name
         return change_of(r.start, r.end, std::move(b.bytes));
       },
       check_text("the rest of the file read back")},
      {"a look block nobody sent",
       [&] {
         const auto slots = read_static_look_slots(old, first_venue);
         // The table is indexed from 0 as well, so this is the block of slot 4. A block is
         // compared even when its slot record stays untouched.
         const LookBlock& block = slots->table[3];
         testing::FileBuilder b;
         b.look_block(1, {}, 2, 0);
         return change_of(block.start, block.end, std::move(b.bytes));
       },
       check_text("the rest of the file read back")},
      {"an existing Position renamed",
       [&] {
         const std::size_t at = string_at(old, "Spot 1");
         return change_of(at, at + string_bytes("Spot 1").size(), string_bytes("Spot 9"));
       },
       check_text("the rest of the file read back")},
      {"an attribute cue renamed",
       [&] {
         const std::size_t at = string_at(old, "Cue 2");
         return change_of(at, at + string_bytes("Cue 2").size(), string_bytes("Cue 22"));
       },
       check_text("the rest of the file read back")},
      {"a second venue's slot run taken apart",
       [&] {
         const auto slots = read_static_look_slots(old, synthetic_venue_id(1));
         // The venue's id takes the first 16 bytes of the run; the u32 after it tells which run it
         // is, and with 3 there the slots no longer read.
         return change_of(slots->start + 16, slots->start + 20, {3, 0, 0, 0});
       },
       check_text("the rest of the file read back")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<VenueFileChange> changes = {c.change()};
    // No looks, aims or answers are passed along, so the check has nothing to expect except the
    // old contents.
    const auto now = spliced(old, changes[0]);
    EXPECT_EQ(text_of(check_new_venue_file(old, now, {}, changes, {}, {}, {}, 0)), c.text);
  }
}

// A placement of one look with an aim and one aim of its own, to be taken
// apart below.
struct Placed {
  std::vector<std::uint8_t> old;
  std::vector<LookPlacement> looks;
  std::vector<AimPlacement> aims;
  // The offsets in here refer to result.venueFile and not to old.
  LooksPlaced result;
};

Placed placed_once() {
  Placed p;
  p.old = testing::synthetic_venues_file({}).bytes;
  LookPlacement look;
  look.look.venue = first_venue;
  look.look.slot = 33;
  look.look.name = "Look";
  look.look.fadeIn = 2;
  look.look.lights = {{1, 0.5, {}, {}}};
  look.look.movements = {{2, 1, 0.5, 0.5}};
  look.look.aim = AimToSend{"Aim", {1, 2, 3}, {{8, 6, 0.5, 0.5, false}}};
  // The look's Position is made before that of the separate aim, so they become records 2 and 3
  // behind the file's own two.
  look.position = {PositionChoice::Kind::New, make_guid(1)};
  p.looks = {look};
  p.aims = {{{"Other", {4, 5, 6}, {{9, 7, 1, 0, true}}}, first_venue, {PositionChoice::Kind::New, make_guid(2)}}};
  auto result = place_looks_in_venue_file(p.old, p.looks, p.aims);
  EXPECT_TRUE(result) << send_error_text(result.error());
  p.result = std::move(*result);
  return p;
}

// The changes the placement made, found again from the two files.
std::vector<VenueFileChange> changes_of(const Placed& p) {
  const auto slots = read_static_look_slots(p.old, first_venue);
  // Slot 33 has index 32 in the records and in the table.
  const SlotRecord& record = slots->slots[32];
  const LookBlock& block = slots->table[32];
  const auto list = read_positions(p.old);
  const auto after = read_static_look_slots(p.result.venueFile, first_venue);
  const auto& f = p.result.venueFile;
  const auto new_block = after->table[32];
  const auto new_list = read_positions(f);
  std::vector<VenueFileChange> changes;
  // The old range comes from the old file, the new bytes from the new one. The 0 in Slot is the
  // look's index in the list of looks.
  changes.push_back({record.start, record.end,
                     {f.begin() + static_cast<std::ptrdiff_t>(p.result.looks[0].slotStart),
                      f.begin() + static_cast<std::ptrdiff_t>(p.result.looks[0].slotEnd)},
                     VenueFileChange::Slot{0}});
  changes.push_back({block.start, block.end,
                     {f.begin() + static_cast<std::ptrdiff_t>(new_block.start),
                      f.begin() + static_cast<std::ptrdiff_t>(new_block.end)},
                     VenueFileChange::LookBlock{}});
  // New Positions go in where the old terminator was. The replaced range therefore runs from there
  // to the list's end, and the new bytes hold both new records, the terminator and the longer
  // order list.
  changes.push_back({list->terminator, list->end,
                     {f.begin() + static_cast<std::ptrdiff_t>(new_list->records[2].start),
                      f.begin() + static_cast<std::ptrdiff_t>(new_list->end)},
                     VenueFileChange::PositionTail{}});
  // The cases below rely on this order when they take front() as the lowest change and back() as
  // the highest.
  std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return changes;
}

TEST(ReadBack, EachCheckOfThePlacedFile) {
  const Placed placed = placed_once();
  const auto changes = changes_of(placed);
  const std::vector<LookToSend> looks = {placed.looks[0].look};
  const auto run = [&](const std::vector<std::uint8_t>& now, const std::vector<PlacedLook>& answered,
                       const std::vector<PlacedPosition>& aims, std::uint32_t made,
                       const std::vector<VenueFileChange>& with) {
    return text_of(check_new_venue_file(placed.old, now, answered, with, looks, placed.aims, aims, made));
  };
  const auto& good = placed.result;
  // Shows that the rebuilt changes describe the placement; without this each refusal below could
  // have another cause. The 2 counts the Positions made, one for the look and one for the separate
  // aim.
  EXPECT_EQ(run(good.venueFile, good.looks, good.aims, 2, changes), "passes");

  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&, std::vector<PlacedLook>&, std::vector<PlacedPosition>&,
                       std::uint32_t&, std::vector<VenueFileChange>&)>
        change;
    std::string text;
  };
  const auto list = read_positions(good.venueFile);
  // Record 3 is the separate aim's Position. Flipping one bit in its name leaves the list
  // readable, so the refusal says "Position read back"; a broken end of the list says "Positions
  // read back".
  const std::size_t second_new = list->records[3].start;
  // The spoiled level shows why the offsets matter: past the 8 leading bytes, the name and two
  // u32s comes an f64, and + 7 is its highest byte. For 0.5 that byte is 0x3F and becomes 0x2F, a
  // tiny number. The record still reads but isn't the look's, so the text is "look read back"; a
  // spoiled first byte of the record gives "slots read back". A count of 3 made Positions fails
  // because two old ones and three new would be five, and the list has four.
  const std::vector<Case> cases = {
      {"a byte outside the changes", [](auto& f, auto&, auto&, auto&, auto&) { f[20] ^= 1; },
       check_text("bytes outside the change")},
      {"the first eight bytes", [](auto& f, auto&, auto&, auto&, auto&) { f[5] ^= 1; },
       check_text("bytes outside the change")},
      {"a byte more at the end", [](auto& f, auto&, auto&, auto&, auto&) { f.push_back(0); },
       check_text("bytes outside the change")},
      {"a header offset", [](auto& f, auto&, auto&, auto&, auto&) { f[8] ^= 4; }, check_text("header size")},
      {"a change that starts inside the header",
       [](auto&, auto&, auto&, auto&, auto& c) { c.front().start = 15; }, check_text("bytes outside the change")},
      {"the slot record no longer reads",
       [&](auto& f, auto&, auto&, auto&, auto&) { f[good.looks[0].slotStart] = 4; }, check_text("slots read back")},
      {"a level that isn't the look's",
       [&](auto& f, auto&, auto&, auto&, auto&) { f[good.looks[0].slotStart + 8 + string_bytes("Look").size() + 4 + 4 + 7] ^= 0x10; },
       check_text("look read back")},
      {"a slot answered elsewhere", [](auto&, auto& l, auto&, auto&, auto&) { l[0].slotEnd -= 1; },
       check_text("look read back")},
      {"a fade that isn't the look's",
       [&](auto& f, auto&, auto&, auto&, auto&) {
         const auto slots = read_static_look_slots(f, first_venue);
         // A block ends with two f64, so end - 9 is the highest byte of the first one. The block
         // stays readable and only its value differs.
         f[slots->table[32].end - 9] ^= 0x01;
       },
       check_text("slot table read back")},
      {"a made Position renamed",
       [&](auto& f, auto&, auto&, auto&, auto&) { f[second_new + 12 + 16 + 8 + 16 + 4 + 4] ^= 1; },
       check_text("Position read back")},
      {"one Position more than made", [](auto&, auto&, auto&, auto& made, auto&) { made = 3; },
       check_text("Position read back")},
      {"a Position answered elsewhere", [](auto&, auto&, auto& a, auto&, auto&) { a[0].start += 1; },
       check_text("Position read back")},
      {"the list's end no longer reads",
       [&](auto& f, auto&, auto&, auto&, auto&) { f[list->terminator + 4] ^= 1; }, check_text("Positions read back")},
      {"an aim without its Position", [](auto&, auto&, auto& a, auto&, auto&) { a.clear(); },
       check_text("Position placed")},
      {"the footer changed", [&](auto& f, auto&, auto&, auto&, auto&) { f[*read_u32(f, 8) + 2] ^= 1; },
       check_text("bytes outside the change")},
      {"a change reaching into the footer",
       [&](auto&, auto&, auto&, auto&, auto& c) {
         // Claim the last change ran to the footer: the bytes up to it match.
         const std::uint32_t footer = *read_u32(placed.old, 8);
         auto& last = c.back();
         // The added bytes run from the change's old end up to and including the footer's first
         // byte. They are equal in both files, so the byte comparison has no objection and the
         // directory check must refuse the range. They have to be copied before last.end moves, as
         // it marks where they start.
         last.bytes.insert(last.bytes.end(), placed.old.begin() + static_cast<std::ptrdiff_t>(last.end),
                           placed.old.begin() + static_cast<std::ptrdiff_t>(footer + 1));
         last.end = footer + 1;
       },
       check_text("the file's directory")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Everything a case may alter is copied anew, because the lambdas change their arguments in
    // place.
    auto now = good.venueFile;
    auto answered = good.looks;
    auto aims = good.aims;
    std::uint32_t made = 2;
    auto with = changes;
    c.change(now, answered, aims, made, with);
    EXPECT_EQ(run(now, answered, aims, made, with), c.text);
  }
}

TEST(ReadBack, AimsNeedTheOldFilesPositionList) {
  const Placed placed = placed_once();
  auto old = placed.old;
  old[read_positions(old)->terminator] ^= 1;
  // The file is compared with itself and no change is declared, so no byte can differ; only the
  // unreadable list is left as a reason to refuse.
  EXPECT_EQ(text_of(check_new_venue_file(old, old, {}, {}, {}, placed.aims, placed.result.aims, 0)),
            "no Position list that reads whole");
}

TEST(ReadBack, PositionReadBackTestsInOrder) {
  const Placed placed = placed_once();
  const auto list = read_positions(placed.result.venueFile);
  ASSERT_TRUE(list);
  const auto& aim = placed.aims[0].aim;
  // The record of the separate aim, which came last and so follows the two old Positions and the
  // look's.
  const PositionRecord& made = list->records[3];
  const auto check = [&](const PositionList& l, std::size_t count, const Guid& venue, const AimToSend& a,
                         const Guid& id, std::size_t start) {
    // The end is derived from the true length, so a case that shifted the start would shift the
    // whole range along.
    return text_of(check_position_read_back(l, count, venue, a, id, start, start + (made.end - made.start)));
  };
  EXPECT_EQ(check(*list, 4, first_venue, aim, made.id, made.start), "passes");
  EXPECT_EQ(check(*list, 4, first_venue, aim, make_guid(9), made.start), check_text("Position read back"));
  // The count given is the one the list must have after the placement: four passes, five doesn't.
  EXPECT_EQ(check(*list, 5, first_venue, aim, made.id, made.start), check_text("Position read back"));
  EXPECT_EQ(check(*list, 4, synthetic_venue_id(1), aim, made.id, made.start), check_text("Position read back"));
  AimToSend moved = aim;
  moved.heads[0].pan = 0.5;
  EXPECT_EQ(check(*list, 4, first_venue, moved, made.id, made.start), check_text("Position read back"));
  AimToSend renamed = aim;
  // The trailing space counts: names have to match exactly.
  renamed.name = "Other ";
  EXPECT_EQ(check(*list, 4, first_venue, renamed, made.id, made.start), check_text("Position read back"));
  auto unlisted = *list;
  // The record is still there under its index 3, but the order list now names 7 in its place, so
  // the Position isn't listed.
  unlisted.order.back() = 7;
  EXPECT_EQ(check(unlisted, 4, first_venue, aim, made.id, made.start), check_text("Position read back"));
  auto two_venues = *list;
  // The repeated entry is a copy of the right one, so its contents can't be the reason; a made
  // Position must hold its one venue and nothing more.
  two_venues.records[3].venues.push_back(two_venues.records[3].venues[0]);
  EXPECT_EQ(check(two_venues, 4, first_venue, aim, made.id, made.start), check_text("Position read back"));
}

}  // namespace
}  // namespace lumiko::soundswitch
