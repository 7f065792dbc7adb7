/*
 * Checks two decisions: whether an empty autoloop slot may be filled, and which logged send last
 * wrote a given autoloop. The first is judged from the bank lists of two files, so each case
 * changes one list and keeps the rest. The second is asked of a log of two sends that differ only
 * in their fingerprint, which shows the one that was found.
 */
#include <gtest/gtest.h>

#include "lumiko/soundswitch_send/autoloop_slot_state.hpp"

namespace lumiko::soundswitch {
namespace {

// The second and third lists aren't ascending on purpose: the order itself is compared.
BankLists default_first() { return {{{0, 1, 2, 3, 4, 5, 6, 7}, {8, 10, 12, 9, 11, 13, 14, 15},
                                     {20, 21, 22, 23, 16, 17, 18, 19}, {24, 25, 26, 27, 28, 29, 30, 31}}}; }

TEST(EmptySlotState, Cases) {
  const auto first = default_first();
  BankLists second = {{{}, {64, 65, 56}, {}, {}}};
  BankLists ascending = first;
  ascending[1] = {8, 9, 10, 11, 12, 13, 14, 15};
  BankLists out_of_order = second;
  // The accepted list has 56 after 64 and 65, so this ascending one is refused for slot 60.
  out_of_order[1] = {56, 64};
  BankLists listing_39 = second;
  // List entries are one below slot numbers: 39 here makes slot 40 StillListed.
  listing_39[0] = {39};
  BankLists first_listing_39 = first;
  first_listing_39[2].push_back(39);
  struct Case {
    const char* what;
    BankLists a, b;
    std::uint32_t slot;
    EmptySlotState state;
  };
  const std::vector<Case> cases = {
      {"slot of the first file", first, second, 5, EmptySlotState::FirstFile},
      {"slot 0", first, second, 0, EmptySlotState::FirstFile},
      {"default lists", first, second, 60, EmptySlotState::Fillable},
      {"ascending first list", ascending, second, 60, EmptySlotState::ListOrder},
      {"second list out of order", first, out_of_order, 60, EmptySlotState::ListOrder},
      {"listed in the second file", first, listing_39, 40, EmptySlotState::StillListed},
      {"listed in the first file", first_listing_39, second, 40, EmptySlotState::StillListed},
      {"another bank's order doesn't matter", ascending, second, 40, EmptySlotState::Fillable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(empty_slot_state(c.a, c.b, c.slot), c.state);
  }
  EXPECT_EQ(empty_slot_reason_word(EmptySlotState::StillListed), "stillListed");
}

TEST(LastSentAutoloop, NewestNotUndoneMatch) {
  SendLog log;
  AutoloopEntry entry;
  entry.slot = 40;
  entry.name = "Mine";
  entry.bars = 16;
  entry.content = "c1";
  entry.fingerprint = "old";
  StoredEntry send;
  send.autoloops = {entry};
  log.sends.push_back(send);
  send.autoloops[0].fingerprint = "new";
  log.sends.push_back(send);
  EXPECT_EQ(last_sent_autoloop(log, 40, "Mine", 16, "c1")->fingerprint, "new");
  // An undone send is passed over, so the older one answers again.
  log.sends.back().undone_at_ms = 3;
  EXPECT_EQ(last_sent_autoloop(log, 40, "Mine", 16, "c1")->fingerprint, "old");
  // Slot, name, bars and content must all match, the name by exact case; otherwise the result is
  // null.
  EXPECT_EQ(last_sent_autoloop(log, 40, "mine", 16, "c1"), nullptr);
  EXPECT_EQ(last_sent_autoloop(log, 40, "Mine", 8, "c1"), nullptr);
  EXPECT_EQ(last_sent_autoloop(log, 40, "Mine", 16, "c2"), nullptr);
  EXPECT_EQ(last_sent_autoloop(log, 41, "Mine", 16, "c1"), nullptr);
}

}  // namespace
}  // namespace lumiko::soundswitch
