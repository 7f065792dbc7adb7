/*
 * Checks the two orders a PortTable keeps over the same entries: most recently touched first,
 * which decides what is evicted, and ascending by key, which plain iteration follows. The two
 * helpers read out one order each, so a test can compare both after inserts, touches, an eviction
 * and a clear.
 */
#include "lumiko/core/port_table.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lumiko::core {
namespace {

std::vector<std::uint16_t> recent_keys(PortTable<int>& table) {
  std::vector<std::uint16_t> keys;
  // The table's own size as the limit makes the walk cover every entry.
  table.for_each_recent(table.size(), [&](std::uint16_t key, int&) { keys.push_back(key); });
  return keys;
}

std::vector<std::uint16_t> ascending_keys(const PortTable<int>& table) {
  std::vector<std::uint16_t> keys;
  for (const auto& [key, value] : table) {
    keys.push_back(key);
  }
  return keys;
}

TEST(PortTable, ForgetsTheLeastRecentlyTouchedPastItsCapacity) {
  PortTable<int> table(3);
  table[0x7FFF] = 1;
  table[0xFFFF] = 2;  // every u16 is a key, the sentinel value included
  table[5] = 3;
  EXPECT_EQ(recent_keys(table), (std::vector<std::uint16_t>{5, 0xFFFF, 0x7FFF}));

  // The order was 5, 0xFFFF, 0x7FFF. Touching 0x7FFF moves it to the front and leaves 0xFFFF as
  // the oldest, so that is the key which key 9 pushes out of the full table.
  const auto again = table.touch(0x7FFF);  // now the most recent
  EXPECT_FALSE(again.inserted);
  EXPECT_FALSE(again.evicted);
  EXPECT_EQ(again.value, 1);

  const auto fresh = table.touch(9);
  EXPECT_TRUE(fresh.inserted);
  EXPECT_EQ(fresh.evicted, std::optional<std::uint16_t>(0xFFFF));
  EXPECT_EQ(fresh.value, 0) << "a reused entry starts from a fresh value";
  EXPECT_EQ(table.size(), 3U);
  EXPECT_FALSE(table.contains(0xFFFF));
  EXPECT_EQ(table.find(0xFFFF), nullptr);
  EXPECT_EQ(recent_keys(table), (std::vector<std::uint16_t>{9, 0x7FFF, 5}));
  EXPECT_EQ(ascending_keys(table), (std::vector<std::uint16_t>{5, 9, 0x7FFF}));
  EXPECT_THROW((void)table.at(0xFFFF), std::out_of_range);

  int limit_seen = 0;
  table.for_each_recent(2, [&](std::uint16_t, int&) { ++limit_seen; });
  EXPECT_EQ(limit_seen, 2);
}

TEST(PortTable, ReferencesSurviveInsertsAndClearEmpties) {
  PortTable<int> table(1000);
  int& first = table[1];
  first = 42;
  // Keys 1 to 999 stay below the capacity of 1000, so nothing is evicted and the reference to
  // entry 1 must hold through every insert.
  for (std::uint16_t key = 2; key < 1000; ++key) {
    table[key] = key;
  }
  EXPECT_EQ(first, 42);
  EXPECT_EQ(&first, &table.at(1));

  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(table.contains(1));
  EXPECT_TRUE(ascending_keys(table).empty());
  // A cleared table must take new keys, with no old key left in the recent order.
  table[7] = 1;
  EXPECT_EQ(recent_keys(table), std::vector<std::uint16_t>{7});
}

}  // namespace
}  // namespace lumiko::core
