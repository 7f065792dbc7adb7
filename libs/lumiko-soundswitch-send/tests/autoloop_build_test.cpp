/*
 * Checks the building of an autoloop slot file for one venue, and the read-back that must turn
 * down a finished file that strays from its request. A request and the bytes of a synthetic venue
 * file go through build_autoloop_file, with one Position id per aim passed beside the request; the
 * result is then parsed again or given to check_autoloop_file with the venue's view. A file
 * written out by hand pins the layout to the byte. Multi supplies a slot file that already has
 * sections of other venues, so the tests can see what a merge keeps, replaces and refuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch_send/autoloop_build.hpp"
#include "lumiko/soundswitch_send/autoloop_check.hpp"
#include "lumiko/soundswitch_send/autoloop_writer.hpp"
#include "lumiko/soundswitch_send_testing/tree_venues.hpp"
#include "lumiko/soundswitch_send_testing/test_reads.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::make_guid;

using testing::check_text;

// Venue V; Positions A (index 0) and B (index 1), with B < A by id; one
// attribute cue C.
const Guid venue_v = make_guid(1);
// File order and id order differ here: A comes first in the venue file and has index 0, but its id
// sorts after B's. A table left in file order would therefore not match the expected bytes.
const Guid position_a = make_guid(9);
const Guid position_b = make_guid(3);
const Guid cue_c = make_guid(5);

// The lists are venues, Positions and attribute cues. The tree with nodes 4, 9, 12 and 15 comes
// from tree_venues_file itself, and the tests below rely on those numbers.
testing::TreeVenues golden_venues() { return testing::tree_venues_file({{venue_v}, {position_a, position_b}, {cue_c}}); }

// Fills the intensity, colour, strobe, position and movement lists of node 9 and leaves the other
// nodes alone. golden_file spells out the same values by hand, so a change here needs the same
// change there.
AutoloopToSend golden_request() {
  AutoloopToSend r;
  r.venue = venue_v;
  r.slot = 40;
  r.name = "Golden";
  r.bars = 8;
  AutoloopTrack t;
  t.node = 9;
  t.intensity = {{0, 2400, {{0, 0.0}, {600, 0.5}}}};
  t.colors = {{0, 2400, {255, 0, 0}, {0, 0, 255}}};
  t.strobes = {{0, 1200, 10.0, 50.0}};
  // The cue at time 0 points to aim 0 by its place in r.aims. The empty last field can hold a
  // Position id instead, as the Refusals test does with its unknown Position.
  t.positions = {{0, 2400, {{0, 0u, std::nullopt}}}};
  t.movements = {{0, 2400, 3, 0.1, 0.3, {0.2, 0.8}, true}};
  r.tracks = {t};
  // The aim's head sits on node 15, a child of node 9, and that is enough for a cue on node 9's
  // track. With the track moved to node 12 the same aim is refused.
  r.aims = {{"Aim", {255, 255, 255}, {{15, 2, 0.5, 0.5, false}}}};
  r.main.intensity = {{0, 1.0}};
  return r;
}

// The file for golden_request with aim 0 on Position B, assembled by hand,
// field by field, from the layouts of the autoloop file.
std::vector<std::uint8_t> golden_file() {
  testing::FileBuilder b;
  // Nodes without cues still get a track, and even an empty track carries the full Position table.
  // What varies between the empty tracks is the node number and the parent's number in kept.
  const auto empty_track = [&](std::uint32_t node, std::uint32_t kept) {
    b.u32(node);
    b.u32s({4, 1, 1, 0, 0});                    // intensity line: header, kept 0, no points
    b.u32s({0xFFFFFFFF, 1, 1, 0});              // intensity blocks: none
    b.u32(kept);                                // the node's parent
    b.u32s({0x80808080, 1, 0});                 // colour blocks: none
    b.u32s({0x80808080, 2, 1, 2});              // Position table of two, ascending id:
    b.guid(position_b).u32(1).guid(position_a).u32(0);
    b.u32(0);                                   // position cues: none
    b.u32s({0x80808080, 1, 0});                 // strobe blocks: none
    b.u32s({0x80808080, 1, 0});                 // position blocks: none
    b.u32s({0x80808080, 1, 1, 0});              // movement blocks: none
  };
  // The zeros at bytes 8 and 12 hold the room for the offsets of the footer and the directory; the
  // last word, 13, is the sub-version.
  b.u32s({0x5509AAAA, 3, 0, 0, 13});  // header; the two offsets are filled in below
  b.u32(1);                           // one section
  b.u32(4).guid(venue_v).u32s({3, 4});  // section mark, venue, version 3, four tracks
  empty_track(4, 1);
  // Node 9, the requested track.
  b.u32(9);
  b.u32s({4, 1, 1, 0, 2});
  b.u32s({2, 0, 0, 0}).u8(0);             // point at 0, level 0.0
  // A level is stored as a share of 4294967295: 0.5 gives 2147483647.5, which rounds up to
  // 2147483648.
  b.u32s({2, 600, 600, 2147483648u}).u8(0);  // point at 600, level 0.5
  b.u32s({0xFFFFFFFF, 1, 1, 1, 1, 1, 0, 2400});
  b.u32(1);  // kept: node 9 is at the top
  // Colours are stored with 0xFF in the top byte, then red, green and blue: {255, 0, 0} becomes
  // 0xFFFF0000 and {0, 0, 255} becomes 0xFF0000FF.
  b.u32s({0x80808080, 1, 1, 1, 2, 1, 0, 2400, 0xFFFF0000, 0, 0xFF0000FF, 0});
  b.u32s({0x80808080, 2, 1, 2});
  b.guid(position_b).u32(1).guid(position_a).u32(0);
  // The reference is the index stored beside the id, not the row of the table. Position B is in
  // row 0 but has index 1, so a writer that used the row would point to the wrong Position.
  b.u32s({1, 1, 1, 0, 1, 1});  // one cue: header 1, 1, time 0, 1, reference 1 (Position B)
  b.u32s({0x80808080, 1, 1, 1, 1, 1, 0, 1200}).f64(10.0).f64(50.0);
  b.u32s({0x80808080, 1, 1, 1, 1, 0, 2400});
  // The fields come in another order than in the request: the pair 0.2 and 0.8 first, then 0.1 and
  // 0.3, then the flag, with the times 0 and 2400 last.
  b.u32s({0x80808080, 1, 1, 1, 0, 2}).f64(0.2).f64(0.8).f64(0.1).f64(0.3).u8(1).u32s({1, 0, 2400});
  // Measured before the word is written, because the record holds this place plus 4 and the
  // directory repeats the place itself. Anything added or removed earlier in the file moves both
  // values.
  const std::size_t number_at = b.size();
  b.u32s({0x80000001, 3, 1, static_cast<std::uint32_t>(number_at + 4)});
  empty_track(12, 1);
  // Node 15 hangs under node 9, so its kept is 9 where the other tracks have 1.
  empty_track(15, 9);
  b.u32s({1, 0});  // section end
  // Main track.
  b.u32s({1, 1, 1, 0}).f64(100.0);
  for (int v : {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}) b.u8(static_cast<std::uint8_t>(v));  // SoundSwitch's fixed bytes
  b.u32(2);
  b.u32s({4, 1, 1, 0, 1}).u32s({2, 0, 0, 0xFFFFFFFF}).u8(0);  // one point, level 1.0
  for (std::uint32_t k = 2; k <= 7; ++k) b.u32s({k, 1, 0, 0});
  b.u32s({0xFFFFFFFF, 0, 0});
  b.u32s({0x80808080, 1, 0});
  // The Main track repeats the Position table of the node tracks; the closing 0 says that it has
  // no position cues.
  b.u32s({0x80808080, 2, 1, 2}).guid(position_b).u32(1).guid(position_a).u32(0).u32(0);
  b.u32s({0x80808080, 1, 0});
  b.u32(0);
  b.u32s({0x80808080, 1, 1, 0});
  b.u32s({1, 0, 0, 1, 1, 0, 1, 1});
  b.u32(1).guid(cue_c).u32(0);  // attribute table: cue C, index 0
  b.u32(0);                     // attribute cues: none
  b.u32(8).u32(1).u16(0x0100);  // bars, 1, 0x0100
  b.u32(1);                     // sub-version 13: one empty list per track
  // The four rounds match the four tracks of the section, so this count has to follow the number
  // of nodes in the tree.
  for (int n = 0; n < 4; ++n) b.u32s({0x80808080, 1, 0});
  const std::size_t footer = b.size();
  b.u16(1).u32s({1, 0xFFFFFFFF});
  for (int v : {0xe8, 0xb4, 0x79, 0x29, 0xce, 0x7c, 0x51, 0x41, 0x8b, 0xbe, 0x71, 0x6a, 0x8d, 0xd5, 0x23, 0xfd})
    b.u8(static_cast<std::uint8_t>(v));
  b.u32(0);
  const std::size_t directory = b.size();
  b.u32s({1, 1, 0xFFFFFFFF});
  b.u32s({1, static_cast<std::uint32_t>(number_at), 12, 0});
  b.u32s({1, 0xFFFFFFFF, 7});
  for (char c : std::string("Default")) b.u8(static_cast<std::uint8_t>(c));
  // The offsets are written over the zeros in the header, which moves no bytes, so the places
  // measured above stay right.
  b.put_u32(8, static_cast<std::uint32_t>(footer));
  b.put_u32(12, static_cast<std::uint32_t>(directory));
  return b.bytes;
}

// Builds without a current slot file, then reads the hand-made file and encodes it again. The
// second half shows that the reader, the encoder and the read-back agree on the same bytes, not
// just the builder.
TEST(AutoloopBuild, TheGoldenFile) {
  const auto venues = golden_venues();
  const auto request = golden_request();
  const auto built = build_autoloop_file(venues.bytes, std::nullopt, request, {position_b});
  ASSERT_TRUE(built) << send_error_text(built.error());
  const auto golden = golden_file();
  // The sizes must match before the loop indexes both vectors; the loop then names the first byte
  // that differs.
  ASSERT_EQ(built->size(), golden.size());
  for (std::size_t n = 0; n < golden.size(); ++n) ASSERT_EQ((*built)[n], golden[n]) << "at " << n;

  const auto view = read_venue_view(venues.bytes, venue_v);
  ASSERT_TRUE(view);
  const auto model = parse_autoloop_file(golden);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->sections.size(), 1u);
  const auto again = encode_autoloop_file(*model);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->bytes == golden);
  // The null pointer says that there was no slot file before, so there are no other sections to
  // compare.
  EXPECT_TRUE(check_autoloop_file(*view, nullptr, *again, request, {position_b}));
}

TEST(AutoloopBuild, TheView) {
  const auto venues = golden_venues();
  const auto view = read_venue_view(venues.bytes, venue_v);
  ASSERT_TRUE(view) << send_error_text(view.error());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nodes;
  for (const auto& n : view->nodes) nodes.emplace_back(n.number, n.parent);
  EXPECT_EQ(nodes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 1}, {9, 1}, {12, 1}, {15, 9}}));
  // The view already has the Positions sorted by id, each with its index from the venue file,
  // which is the form that the tracks' tables take.
  EXPECT_EQ(view->positions, (std::vector<TableEntry>{{position_b, 1}, {position_a, 0}}));
  EXPECT_EQ(view->attributes, (std::vector<TableEntry>{{cue_c, 0}}));

  const auto blank = blank_autoloop_file(*view, 16);
  EXPECT_EQ(blank.sub_version, 13u);
  EXPECT_EQ(blank.bars, 16u);
  ASSERT_EQ(blank.sections.size(), 1u);
  ASSERT_EQ(blank.sections[0].tracks.size(), 4u);
  for (const auto& t : blank.sections[0].tracks) {
    // A track counts as empty although its Position table has entries, as the next check shows:
    // empty() is about cues, not about the table.
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.positions.entries, view->positions);
  }
  // The last track is node 15, whose parent is node 9.
  EXPECT_EQ(blank.sections[0].tracks[3].kept, 9u);
  EXPECT_EQ(blank.main.attributes.entries, view->attributes);
  // SoundSwitch's empty lists give empty tables.
  const auto bare = testing::tree_venues_file({{venue_v}, {}, {}});
  const auto empty = read_venue_view(bare.bytes, venue_v);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->positions.empty());
  EXPECT_TRUE(empty->attributes.empty());
}

// Each case breaks one thing in the golden request or its venue file and expects the exact error
// text, so a refusal for some other reason fails the test too.
TEST(AutoloopBuild, Refusals) {
  const auto venues = golden_venues();
  const auto twice = testing::tree_venues_file({{venue_v}, {position_a, position_a}, {cue_c}});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> venues;
    AutoloopToSend request;
    std::vector<Guid> aim_ids;
    std::string error;  // the error's text
  };
  auto unknown_venue = golden_request();
  unknown_venue.venue = make_guid(7);
  auto node_7 = golden_request();
  node_7.tracks.push_back({});
  node_7.tracks.back().node = 7;
  node_7.tracks.back().colors = {{0, 10, {1, 2, 3}, {1, 2, 3}}};
  auto on_node_12 = golden_request();
  // The cue still uses aim 0, whose head is on node 15. That node is not under node 12, so the aim
  // has nothing to move on this track.
  on_node_12.tracks[0].node = 12;
  auto named = golden_request();
  // With no aims left the case passes no aim ids either; otherwise the check for a Position per
  // aim could answer before the unknown Position is looked up.
  named.aims.clear();
  named.tracks[0].positions[0].cues[0] = {0, std::nullopt, make_guid(6)};
  auto invalid = golden_request();
  invalid.bars = 9;
  const std::vector<Case> cases = {
      {"an invalid request", venues.bytes, invalid, {position_b}, "the look can't be sent: bars"},
      {"no Position for the aim", venues.bytes, golden_request(), {}, "the new venue file failed a check (a Position per aim); nothing was written"},
      {"an unknown venue", venues.bytes, unknown_venue, {position_b}, "no venue " + guid_text(make_guid(7)) + " in the venue file"},
      {"a Position twice", twice.bytes, golden_request(), {position_a},
       "the new venue file failed a check (a Position twice in the venue file); nothing was written"},
      {"node 7", venues.bytes, node_7, {position_b}, "node 7 isn't in the venue's tree"},
      {"the aim's head on another track", venues.bytes, on_node_12, {position_b},
       "the look can't be sent: a cue's aim has no head on its track"},
      {"a Position not in the project", venues.bytes, named, {}, "Position " + guid_text(make_guid(6)) + " isn't in the project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto built = build_autoloop_file(c.venues, std::nullopt, c.request, c.aim_ids);
    ASSERT_FALSE(built);
    EXPECT_EQ(send_error_text(built.error()), c.error);
  }
}

// Venues D, A, B, C in that file order, and a slot file with sections for C
// and A (in that order) that hold cues.
struct Multi {
  Guid a = make_guid(10), b = make_guid(11), c = make_guid(12), d = make_guid(13);
  testing::TreeVenues venues = testing::tree_venues_file({{d, a, b, c}, {position_a}, {}});
  // The sections come in the order C, A, which is not the venue file's order, so a build that
  // sorted them would show. With other_cues, node 4 of both sections gets a colour and a movement
  // block.
  AutoloopFile current(std::uint32_t bars, bool other_cues) const {
    AutoloopFile f;
    f.sub_version = 13;
    f.bars = bars;
    for (const Guid& v : {c, a}) {
      VenueSection s{v, {}};
      for (std::uint32_t node : {4u, 9u, 12u, 15u}) {
        NodeTrack t;
        t.node = node;
        t.kept = node == 15 ? 9 : 1;
        t.positions.entries = {{position_a, 0}};
        if (other_cues && node == 4) {
          t.colour_blocks = {{0, 100, 0xFF010203, 0xFF040506}};
          t.movement_blocks = {{0, 100, {0.5, 0.5}, 0.2, 0.4, 1, false}};
        }
        s.tracks.push_back(t);
      }
      f.sections.push_back(s);
    }
    // These Main values are there in both variants. They must vanish from a new build, and they
    // don't count as another venue's cues when the length changes.
    f.main.points = {{0, 7}};
    f.main.kept = 3;
    f.main.positions.entries = {{position_a, 0}};
    return f;
  }
  AutoloopToSend request(const Guid& venue, std::uint32_t bars) const {
    AutoloopToSend r;
    r.venue = venue;
    r.slot = 40;
    r.name = "Multi";
    r.bars = bars;
    // One default track, filled in below: node 15 gets a colour block, and the Main track a
    // movement block.
    r.tracks = {{}};
    r.tracks[0].node = 15;
    r.tracks[0].colors = {{0, 2400, {1, 1, 1}, {2, 2, 2}}};
    r.main.movements = {{0, 2400, 1, 0.5, 0.5, {0.5, 0.5}, false}};
    return r;
  }
};

// A file that doesn't parse gives an empty list, so the comparison in the test fails instead of
// reading a missing result.
std::vector<Guid> section_order(const std::vector<std::uint8_t>& bytes) {
  std::vector<Guid> out;
  const auto file = parse_autoloop_file(bytes);
  if (!file) return out;
  for (const auto& s : file->sections) out.push_back(s.venue);
  return out;
}

TEST(AutoloopBuild, KeepsTheOtherVenuesSections) {
  const Multi m;
  const auto current = encode_autoloop_file(m.current(8, true))->bytes;
  const auto for_b = build_autoloop_file(m.venues.bytes, current, m.request(m.b, 8), {});
  ASSERT_TRUE(for_b) << send_error_text(for_b.error());
  // B goes right after A, the venue before it in the venue file, although C comes later there and
  // has the first section. The existing sections keep their order.
  EXPECT_EQ(section_order(*for_b), (std::vector<Guid>{m.c, m.a, m.b}));
  const auto for_d = build_autoloop_file(m.venues.bytes, current, m.request(m.d, 8), {});
  ASSERT_TRUE(for_d);
  // D is first in the venue file, with no venue before it to follow, so its section goes to the
  // front.
  EXPECT_EQ(section_order(*for_d), (std::vector<Guid>{m.d, m.c, m.a}));
  // Replacing A's section keeps its place; the Main track is always new.
  const auto for_a = build_autoloop_file(m.venues.bytes, current, m.request(m.a, 8), {});
  ASSERT_TRUE(for_a);
  const auto file = *parse_autoloop_file(*for_a);
  EXPECT_EQ(section_order(*for_a), (std::vector<Guid>{m.c, m.a}));
  // C's section must come through whole, cues included, while A's old cues on node 4 are gone
  // because the request has none there.
  EXPECT_EQ(file.sections[0], m.current(8, true).sections[0]);
  EXPECT_TRUE(file.sections[1].tracks[0].empty());
  EXPECT_EQ(file.main.kept, 0u);
  EXPECT_TRUE(file.main.points.empty());
  EXPECT_EQ(file.main.movement_blocks.size(), 1u);
}

// The length belongs to the whole file, so it can't change under cues of another venue. Going from
// 16 to 32 bars is refused while the sections of C and A have cues, and allowed once they are
// empty.
TEST(AutoloopBuild, LengthAndSubVersion) {
  const Multi m;
  const auto with_cues = encode_autoloop_file(m.current(16, true))->bytes;
  const auto longer = build_autoloop_file(m.venues.bytes, with_cues, m.request(m.b, 32), {});
  ASSERT_FALSE(longer);
  const auto* differs = std::get_if<send_errors::LengthDiffers>(&longer.error().value);
  ASSERT_NE(differs, nullptr);
  EXPECT_EQ(differs->slot, 40u);
  EXPECT_EQ(differs->bars, 16u);
  EXPECT_EQ(send_error_text(longer.error()), "autoloop 40 has cues for another venue and is 16 bars long");

  const auto without = encode_autoloop_file(m.current(16, false))->bytes;
  const auto grown = build_autoloop_file(m.venues.bytes, without, m.request(m.b, 32), {});
  ASSERT_TRUE(grown) << send_error_text(grown.error());
  const auto file = *parse_autoloop_file(*grown);
  EXPECT_EQ(file.bars, 32u);
  EXPECT_EQ(file.sections.size(), 3u);

  auto twelve_model = m.current(8, true);
  // The request has the file's own 8 bars, so the sub-version is what the refusal is about.
  twelve_model.sub_version = 12;
  const auto twelve = encode_autoloop_file(twelve_model)->bytes;
  const auto refused = build_autoloop_file(m.venues.bytes, twelve, m.request(m.b, 8), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(check_text(refused.error()), "a sub-version lumiko doesn't write");

  auto broken = with_cues;
  // One byte after a complete file makes it unreadable. The error gives the offset of that first
  // extra byte, which is the size of the whole file, and the file name made from slot 40.
  broken.push_back(0);
  const auto unreadable = build_autoloop_file(m.venues.bytes, broken, m.request(m.b, 16), {});
  ASSERT_FALSE(unreadable);
  const auto* format = std::get_if<send_errors::AutoloopFormat>(&unreadable.error().value);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->file, "SSAutoLoop40.ssfile");
  EXPECT_EQ(format->error, FormatError::left_over(with_cues.size()));
}

// The read-back on its own: files that a faulty build could make.
TEST(AutoloopReadBack, RefusesWhatTheRequestDidNotAskFor) {
  const Multi m;
  const auto view = *read_venue_view(m.venues.bytes, m.b);
  const auto request = m.request(m.b, 8);
  const auto current = *read_autoloop_for_update("SSAutoLoop40.ssfile", encode_autoloop_file(m.current(8, true))->bytes);
  // The starting point is a correct build with the sections C, A, B, which is why section_b takes
  // index 2 and the cases that touch other sections use 0 and 1.
  const auto good = parse_autoloop_file(*build_autoloop_file(m.venues.bytes, current.encoded.bytes, request, {}));
  ASSERT_TRUE(good);
  const auto section_b = [](AutoloopFile& f) -> VenueSection& { return f.sections[2]; };
  struct Case {
    const char* what;
    std::function<void(AutoloopFile&)> change;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](AutoloopFile&) {}, ""},
      {"sub-version 12", [](AutoloopFile& f) { f.sub_version = 12; }, "sub-version or length read back"},
      {"other bars", [](AutoloopFile& f) { f.bars = 16; }, "sub-version or length read back"},
      {"no section for B", [](AutoloopFile& f) { f.sections.pop_back(); }, "the venue's section read back"},
      {"a fifth track", [&](AutoloopFile& f) { section_b(f).tracks.push_back(section_b(f).tracks[0]); section_b(f).tracks.back().node = 20; },
       "a track per node read back"},
      {"a kept that isn't the parent", [&](AutoloopFile& f) { section_b(f).tracks[3].kept = 1; }, "a track per node read back"},
      {"a table without a Position", [&](AutoloopFile& f) { section_b(f).tracks[1].positions.entries.clear(); },
       "a track's Positions"},
      {"a point nobody asked for", [&](AutoloopFile& f) { section_b(f).tracks[1].points = {{0, 1}}; },
       "a track with cues nobody asked for"},
      {"a colour changed", [&](AutoloopFile& f) { section_b(f).tracks[3].colour_blocks[0].to = 0xFF020203; },
       "a track's cues read back"},
      {"a position cue to no Position",
       [&](AutoloopFile& f) {
         auto& t = section_b(f).tracks[3];
         t.position_blocks = {{0, 10}};
         t.position_cues = {{0, 0}};
         // A with index 0 is the venue's one Position, so the table stays as the view has it. The
         // case then reaches the comparison of cues, where node 15 was asked for colours alone.
         t.positions.entries = {{position_a, 0}};
       },
       "a track's cues read back"},
      {"a Main colour", [](AutoloopFile& f) { f.main.colour_blocks = {{0, 1, 2, 3}}; }, "the Main track's cues read back"},
      {"the Main track's kept", [](AutoloopFile& f) { f.main.kept = 2; }, "the Main track's cues read back"},
      {"no attribute table", [](AutoloopFile& f) { f.main.attributes.entries = {{cue_c, 0}}; }, "the Main track's cues read back"},
      {"another section dropped", [](AutoloopFile& f) { f.sections.erase(f.sections.begin()); }, "the other venues' sections"},
      {"two other sections swapped", [](AutoloopFile& f) { std::swap(f.sections[0], f.sections[1]); }, "the other venues' sections"},
      {"another section's kept", [](AutoloopFile& f) { f.sections[0].tracks[0].kept = 5; }, "another venue's section changed"},
      {"another section's movement", [](AutoloopFile& f) { f.sections[0].tracks[0].movement_blocks[0].reverse = true; },
       "another venue's section changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes its own copy, so faults don't add up. The unchanged case shows that the
    // starting file passes, and with it that the refusals come from the changes.
    auto changed = *good;
    c.change(changed);
    const auto made = encode_autoloop_file(changed);
    ASSERT_TRUE(made);
    const auto checked = check_autoloop_file(view, &current, *made, request, {});
    if (c.text.empty()) {
      EXPECT_TRUE(checked) << check_text(checked.error());
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(check_text(checked.error()), c.text);
    }
  }
  // A track the request asks for that the file lacks; a file that doesn't read.
  auto extra = request;
  extra.tracks.push_back(extra.tracks[0]);
  // Here the file is correct and the request is the one that has changed: it wants node 30, for
  // which the file has no track.
  extra.tracks.back().node = 30;
  EXPECT_EQ(check_text(check_autoloop_file(view, &current, *encode_autoloop_file(*good), extra, {}).error()),
            "a track asked for read back");
  auto made = *encode_autoloop_file(*good);
  made.bytes.push_back(0);
  EXPECT_EQ(check_text(check_autoloop_file(view, &current, made, request, {}).error()), "autoloop read back");
}

TEST(AutoloopReadBack, ANewAutoloopHasOneSection) {
  const Multi m;
  const auto view = *read_venue_view(m.venues.bytes, m.b);
  const auto request = m.request(m.b, 8);
  auto file = *parse_autoloop_file(*build_autoloop_file(m.venues.bytes, std::nullopt, request, {}));
  EXPECT_TRUE(check_autoloop_file(view, nullptr, *encode_autoloop_file(file), request, {}));
  // The second section is a valid copy under venue A's id. With no earlier file it can't have been
  // kept from anywhere, so the read-back refuses it.
  file.sections.push_back(file.sections[0]);
  file.sections.back().venue = m.a;
  EXPECT_EQ(check_text(check_autoloop_file(view, nullptr, *encode_autoloop_file(file), request, {}).error()),
            "a new autoloop's sections");
}

TEST(AutoloopReadBack, LevelWords) {
  EXPECT_EQ(level_word(0.0), 0u);
  EXPECT_EQ(level_word(0.5), 2147483648u);
  EXPECT_EQ(level_word(1.0), 4294967295u);
  EXPECT_EQ(level_word(0.25), 1073741824u);  // 1073741823.75 rounds up
}

}  // namespace
}  // namespace lumiko::soundswitch
