#pragma once

// A lock around a value that is poisoned when its holder faults: a guard
// destroyed while an exception unwinds through it marks the lock, and every
// later lock() faults in turn (throws PoisonedLock) instead of handing out a
// value that the fault may have left half changed. Expected failures are
// result values and never throw, so only programming faults poison a lock.

#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace lumiko::core {

class PoisonedLock : public std::logic_error {
 public:
  PoisonedLock();
};

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_.poisoned_.store(true, std::memory_order_release);
      }
    }

    T& operator*() const { return owner_.value_; }
    T* operator->() const { return &owner_.value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {
      // Thrown from the constructor, so this guard's destructor does not run
      // and the lock is released by lock_ alone.
      if (owner_.poisoned_.load(std::memory_order_acquire)) throw PoisonedLock();
    }

    PoisonMutex& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Locks and answers the guard; throws PoisonedLock when an earlier holder faulted.
  [[nodiscard]] Guard lock() { return Guard(*this); }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace lumiko::core
