#pragma once
#include <deque>
#include <functional>
#include <mutex>

#include "platform/event_loop.hpp"

// An event loop the test drives by hand.
class FakeLoop : public lumiko::platform::EventLoop {
 public:
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  void every(std::chrono::milliseconds, std::function<void()>) override {}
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

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};
