#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hang_bound.hpp"
#include "platform/runtime.hpp"

using lumiko::platform::TaskRuntime;

namespace {

// A gate the tasks wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int inside = 0;
  int most_inside = 0;
  int done = 0;

  void pass() {
    std::unique_lock lock(mutex);
    most_inside = std::max(most_inside, ++inside);
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    --inside;
    ++done;
    changed.notify_all();
  }
  // Waits until `pred` holds (or the hang bound has passed).
  template <class P>
  bool until(P pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, lumiko::core::testing::hang_bound, pred);
  }
};

// A wide lane runs as many tasks as its width at once, keeps as many as its queue waiting without a thread, refuses
// more, and leaves the other threads of the pool to other work meanwhile.
TEST(TaskRuntime, AWideLaneRunsItsWidthAtOnceAndLeavesThePoolToOthers) {
  TaskRuntime runtime(1, 6);
  Gate gate;
  constexpr int kWidth = 3;
  constexpr int kQueue = 2;
  for (int i = 0; i < kWidth + kQueue; ++i)
    ASSERT_TRUE(runtime.post_in_lane(7, [&] { gate.pass(); }, kWidth, kQueue)) << i;
  EXPECT_FALSE(runtime.post_in_lane(7, [&] { gate.pass(); }, kWidth, kQueue));
  ASSERT_TRUE(gate.until([&] { return gate.inside == kWidth; }));

  // Blocking work beside the full lane finds threads of its own.
  std::atomic<bool> ran{false};
  auto other = runtime.spawn_blocking([&] { ran = true; });
  ASSERT_EQ(other.wait_for(lumiko::core::testing::hang_bound), std::future_status::ready);
  EXPECT_TRUE(ran);

  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(gate.until([&] { return gate.done == kWidth + kQueue; }));
  EXPECT_EQ(gate.most_inside, kWidth);
  // The lane takes tasks again once it has room.
  std::atomic<bool> later{false};
  ASSERT_TRUE(runtime.post_in_lane(7, [&] { later = true; }, kWidth, kQueue));
  EXPECT_TRUE(lumiko::core::testing::eventually([&] { return later.load(); }));
}

}  // namespace
