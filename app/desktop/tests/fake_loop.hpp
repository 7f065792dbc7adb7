#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "lumiko/core/clock.hpp"
#include "platform/event_loop.hpp"

// An event loop the test drives by hand, with a clock of its own: timers run
// when the test moves the clock past them.
class FakeLoop : public lumiko::platform::EventLoop {
 public:
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  void every(std::chrono::milliseconds, std::function<void()>) override {}
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    timers_.emplace(now_ + delay, std::move(fn));
  }
  // Runs everything posted so far, and what that posts in turn.
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }
  // Moves the clock on, running each timer that falls due at its own time, in order.
  void advance(std::chrono::milliseconds by) {
    const lumiko::core::MonoTime until = now() + by;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        auto first = timers_.begin();
        if (first == timers_.end() || first->first > until) break;
        now_ = first->first;
        fn = std::move(first->second);
        timers_.erase(first);
      }
      fn();
      drain();
    }
    std::lock_guard lock(mutex_);
    now_ = until;
  }
  lumiko::core::MonoTime now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::size_t timers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::multimap<lumiko::core::MonoTime, std::function<void()>> timers_;
  lumiko::core::MonoTime now_{std::chrono::hours(1)};
};
