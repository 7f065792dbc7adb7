/*
 * Compares the bytes of encoded looks, slots and Positions with the same records written field by
 * field through FileBuilder. The inputs are given out of order on purpose, since the encoders sort
 * them: heads by node, the slot's lists and the movements by cell. Head angles are tested first
 * because Position records contain them.
 */
#include "lumiko/soundswitch_send/look_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::FileBuilder;
using testing::make_guid;

TEST(HeadAngles, EightAndSixteenBitSteps) {
  struct Case {
    double fraction;
    bool fine;
    // An 8-bit step is repeated in all four bytes, a 16-bit one in both halves: 0.25 * 255 = 63.75
    // rounds to 64, 0x40, and gives 0x40404040.
    std::uint32_t stored;
  };
  const std::vector<Case> cases = {
      {0.5, false, 0x80808080u},  // 127.5 rounds away from zero to 128
      {0.5, true, 0x80008000u},   // 32767.5 to 32768
      {1, false, 0xFFFFFFFFu},
      {1, true, 0xFFFFFFFFu},
      {0, false, 0},
      {-0.0, true, 0},
      {0.25, false, 0x40404040u},   // 63.75 to 64
      {0.1, true, 0x199A199Au},     // 6553.5 to 6554
      {1.0 / 255, false, 0x01010101u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    const auto heads = encode_head_angles({{3, 1, c.fraction, c.fraction, c.fine}});
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].pan, c.stored);
    EXPECT_EQ(heads[0].tilt, c.stored);
  }
  // Sorted by node, stably.
  const auto sorted = encode_head_angles({{9, 1, 0, 0, false}, {2, 2, 1, 1, false}, {9, 3, 1, 0, false}});
  // The two heads of node 9 keep the order they were given in.
  EXPECT_EQ(sorted, (std::vector<PositionHead>{{2, 0xFFFFFFFFu, 0xFFFFFFFFu}, {9, 0, 0}, {9, 0xFFFFFFFFu, 0}}));
}

TEST(LookBlock, BytesOfTheTable) {
  LookToSend look;
  look.fadeIn = 1.5;
  look.fadeOut = 0;
  EXPECT_EQ(encode_look_block(look), FileBuilder().look_block(0, {}, 1.5, 0).bytes);
  EXPECT_EQ(encode_look_block(look).size(), 25u);

  look.movements = {{7, 2, 0.5, 0.25}, {3, 9, 1, 0}, {7, 1, 0, 1}};  // written by cell, stably
  EXPECT_EQ(encode_look_block(look),
            FileBuilder().look_block(0, {{3, 9, 1, 0}, {7, 2, 0.5, 0.25}, {7, 1, 0, 1}}, 1.5, 0).bytes);
}

TEST(SlotRecord, BytesOfTheTable) {
  const Guid aimed = make_guid(7);
  const Guid named = make_guid(8);
  LookToSend look;
  look.name = "abc";
  // A light enters only the lists it has a value for: cell 7 has intensity alone, cell 2 colour
  // and strobe, cell 5 intensity and colour.
  look.lights = {{7, 0.5, {}, {}}, {2, {}, Rgb{0x12, 0x34, 0x56}, 0.25}, {5, 1.0, Rgb{255, 255, 255}, {}}};
  look.positions = {{4, named}};
  // Sorted by cell, then by the second number, and the value is repeated in four bytes: 0x80
  // becomes 0x80808080.
  look.attributes = {{3, 10, 0x80}, {2, 40, 1}, {3, 9, 0xFF}};
  // The aim's heads are in cells 6 and 1, so its Position joins the named one of cell 4 in the
  // order 1, 4, 6.
  look.aim = AimToSend{"A", {}, {{11, 6, 0, 0, false}, {12, 1, 0, 0, false}}};

  FileBuilder b;
  b.u32s({5, 1}).str("abc");
  b.u32(2).u32(5).f64(1.0).u32(7).f64(0.5);                                  // intensity, cells 5 and 7
  b.u32(1).u32(2).f64(0.25);                                                 // strobe
  b.u32(2).u32s({2, 0xFF123456u, 0}).u32s({5, 0xFFFFFFFFu, 0});              // colour
  b.u32(3).u32(1).guid(aimed).u32(4).guid(named).u32(6).guid(aimed);         // positions by cell
  b.u32(3).u32s({1, 2, 40, 0x01010101u}).u32s({1, 3, 9, 0xFFFFFFFFu}).u32s({1, 3, 10, 0x80808080u});
  EXPECT_EQ(encode_slot_record(look, aimed), b.bytes);

  // Without a Position for the aim only the named positions are entered.
  const SlotRecord record = slot_from_look(look, std::nullopt);
  EXPECT_EQ(record.positions, (std::vector<SlotPosition>{{4, named}}));
  EXPECT_EQ(record.name, "abc");
  EXPECT_EQ(record.intensity, (std::vector<SlotLevel>{{5, 1.0}, {7, 0.5}}));
}

TEST(SlotRecord, OnlyAnAim) {
  LookToSend look;
  look.name = "";
  look.aim = AimToSend{"A", {}, {{11, 6, 0, 0, false}}};
  const Guid id = make_guid(1);
  // An empty list is still written as a count of 0: three before the single position and one after
  // it.
  EXPECT_EQ(encode_slot_record(look, id), FileBuilder().u32s({5, 1}).str("").u32s({0, 0, 0, 1, 6}).guid(id).u32(0).bytes);
}

TEST(SlotRecord, LongestNameTakes606Bytes) {
  LookToSend look;
  look.name = std::string(300, 'n');
  // The 8 bytes are the two leading words and the 20 are five empty counts.
  EXPECT_EQ(encode_slot_record(look, std::nullopt).size(), 8 + 606 + 20u);
  std::string emoji;
  // Each emoji takes two UTF-16 units, so 150 of them are as long as the 300 letters above.
  for (int i = 0; i < 150; ++i) emoji += "\xF0\x9F\x98\x80";
  look.name = emoji;
  EXPECT_EQ(encode_slot_record(look, std::nullopt).size(), 8 + 606 + 20u);
}

TEST(PositionRecord, BytesOfTheTable) {
  const Guid venue = make_guid(2);
  const Guid id = make_guid(3);
  // Heads are written by node, 4 before 9, and their cells 6 and 2 don't appear in the record.
  // Each head has its own step size: 0.5 becomes 0x80008000 for node 9 and 0x80808080 for node 4.
  const AimToSend aim{"Booth", {0xAA, 0xBB, 0xCC}, {{9, 6, 0.5, 1, true}, {4, 2, 0.5, 0, false}}};
  FileBuilder b;
  b.u32s({17, 2, 1}).guid(venue).u32s({2, 2});
  b.u32s({4, 1, 0x80808080u, 0}).u32s({9, 1, 0x80008000u, 0xFFFFFFFFu});
  b.u32(1).str("Booth").u32(0xFFAABBCCu).guid(id);
  EXPECT_EQ(encode_position_record(17, venue, aim, id), b.bytes);
}

TEST(ColourWord, AlphaThenRedGreenBlue) {
  EXPECT_EQ(colour_word({0x12, 0x34, 0x56}), 0xFF123456u);
  // Black is not 0, as the alpha byte stays 0xFF.
  EXPECT_EQ(colour_word({0, 0, 0}), 0xFF000000u);
}

}  // namespace
}  // namespace lumiko::soundswitch
