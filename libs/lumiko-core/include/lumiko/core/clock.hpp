#pragma once

#include <chrono>
#include <cstdint>

namespace lumiko::core {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

// The monotonic clock as a seam: production code reads the steady clock,
// tests step a manual clock so nothing has to sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual MonoTime now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  [[nodiscard]] MonoTime now() const override { return MonoClock::now(); }
};

// The process-wide steady clock.
[[nodiscard]] inline const Clock& steady_clock() {
  static const SteadyClock clock;
  return clock;
}

// Whole milliseconds from `then` to `now`; 0 when `now` reads earlier.
[[nodiscard]] inline std::uint64_t ms_between(MonoTime then, MonoTime now) {
  if (now <= then) {
    return 0;
  }
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count());
}

}  // namespace lumiko::core
