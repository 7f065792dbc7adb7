#include "lumiko/core/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace lumiko::core {
namespace {

TEST(PoisonMutex, AFaultWhileHoldingTheLockMakesEveryLaterUserFault) {
  PoisonMutex<std::vector<int>> store(std::vector<int>{1});
  EXPECT_THROW(
      {
        auto guard = store.lock();
        guard->push_back(2);
        throw std::logic_error("fault half way");
      },
      std::logic_error);
  EXPECT_TRUE(store.is_poisoned());
  EXPECT_THROW((void)store.lock(), PoisonedLock);
  // The lock itself was released: a second attempt faults the same way instead of hanging.
  EXPECT_THROW((void)store.lock(), PoisonedLock);
}

TEST(PoisonMutex, NormalUseAndLockingDuringAnUnrelatedUnwindDoNotPoison) {
  PoisonMutex<int> counter(0);
  {
    auto guard = counter.lock();
    *guard += 1;
  }
  // A destructor that takes the lock while some other exception unwinds holds
  // and releases it normally: that holder did not fault.
  struct TouchOnUnwind {
    PoisonMutex<int>& m;
    ~TouchOnUnwind() { *m.lock() += 10; }
  };
  try {
    TouchOnUnwind touch{counter};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(counter.is_poisoned());
  EXPECT_EQ(*counter.lock(), 11);
}

}  // namespace
}  // namespace lumiko::core
