#pragma once
#include <chrono>
#include <functional>

namespace lumiko::platform {

// The event-loop thread as the neutral code sees it: work posted here runs on
// that thread, in order.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs fn on the event-loop thread (later, never inside the call).
  virtual void post(std::function<void()> fn) = 0;
  // Runs fn on the event-loop thread every period until the loop ends.
  virtual void every(std::chrono::milliseconds period, std::function<void()> fn) = 0;
  // Runs fn once on the event-loop thread when the delay has passed.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

}  // namespace lumiko::platform
