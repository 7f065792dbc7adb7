#include "platform/loop_record.hpp"

#include <glib.h>

#include <atomic>
#include <chrono>

namespace lumiko::platform {
namespace {

std::atomic<bool> recording{false};
std::atomic<std::int64_t> longest{0};
// When the loop last came back from its wait (steady time, microseconds); 0 before the first wait.
std::int64_t woke_at = 0;

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The loop's wait for events, timed from its end to the next one's start.
gint timed_poll(GPollFD* fds, guint count, gint timeout) {
  if (woke_at != 0) {
    const std::int64_t turn = now_us() - woke_at;
    std::int64_t seen = longest.load(std::memory_order_relaxed);
    while (turn > seen && !longest.compare_exchange_weak(seen, turn, std::memory_order_relaxed)) {
    }
  }
  const gint ready = g_poll(fds, count, timeout);
  woke_at = now_us();
  return ready;
}

}  // namespace

void record_loop_turns() {
  if (recording.exchange(true)) return;
  g_main_context_set_poll_func(g_main_context_default(), &timed_poll);
}

bool loop_turns_recorded() { return recording.load(); }

std::int64_t longest_loop_turn_us() { return longest.load(std::memory_order_relaxed); }

std::int64_t reset_longest_loop_turn() { return longest.exchange(0, std::memory_order_relaxed); }

}  // namespace lumiko::platform
