#include "lib/memory_trim.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A long recording is millions of small blocks, freed together when its player is let go. Blocks the allocator
// keeps unmerged in its fast bins are all merged at once by the next trim, or the next large allocation, in that
// arena, holding the arena's lock throughout: the event loop's thread, freeing or allocating in the same arena, then
// waits for as long. Freed under the held thresholds, small blocks are merged as they are freed.
TEST(MemoryTrim, SmallBlocksFreedInBulkAreNotLeftForOneLongMerge) {
  lumiko::hold_allocator_thresholds();
  constexpr std::size_t kBlocks = 200'000;
  const auto fast_bytes = [] { return ::mallinfo2().fsmblks; };
  const std::size_t before = fast_bytes();
  std::size_t after = 0;
  // On a thread of its own, as a pool thread frees a player's recording.
  std::thread([&] {
    std::vector<std::unique_ptr<std::uint64_t>> blocks;
    blocks.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) blocks.push_back(std::make_unique<std::uint64_t>(i));
    // Every other block first, so no freed block can join its neighbour until the rest go.
    for (std::size_t i = 0; i < kBlocks; i += 2) blocks[i].reset();
    for (std::size_t i = 1; i < kBlocks; i += 2) blocks[i].reset();
    after = fast_bytes();
  }).join();
  EXPECT_LE(after, before) << (after - before) << " bytes of " << kBlocks
                           << " freed small blocks wait in the fast bins for one merge";
}

}  // namespace
