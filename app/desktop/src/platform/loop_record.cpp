#include "platform/loop_record.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>

namespace lumiko::platform {
namespace {

using Clock = std::chrono::steady_clock;

GPollFunc waiting_poll = nullptr;
// Written on the loop's thread only; read by the loop's own handlers.
std::atomic<std::int64_t> longest_ns{0};
std::atomic<unsigned long long> turns{0};
Clock::time_point woke{};
std::int64_t queued_at_wake = 0;
bool awake = false;
// The loop thread's scheduler figures (/proc/thread-self/schedstat: time on a processor, time runnable but waiting
// for one, slices), opened on its first turn; -1 where the kernel keeps none.
int schedstat = -2;

// Nanoseconds the loop's thread has waited for a processor while it could have run; 0 where that is not known.
std::int64_t time_queued() {
  if (schedstat == -2) schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  if (schedstat < 0) return 0;
  char text[96];
  const ssize_t got = ::pread(schedstat, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  const char* end = text + got;
  const char* p = text;
  while (p < end && *p != ' ') ++p;  // time on a processor
  std::int64_t queued = 0;
  if (p == end || std::from_chars(p + 1, end, queued).ec != std::errc{}) return 0;
  return queued;
}

// The context's poll wrapped: the time between one poll's return and the next poll is one turn of the loop. What
// the machine's load adds to it, the time the thread stood ready but other work had the processors, is not the
// loop's: it is left out, so the record says how long the loop itself worked or waited in one turn, however busy the
// machine.
gint timed_poll(GPollFD* fds, guint count, gint timeout) {
  if (awake) {
    const std::int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - woke).count();
    const std::int64_t longest = longest_ns.load(std::memory_order_relaxed);
    // A turn no longer than the longest so far cannot beat it, whatever part of it was queued.
    if (wall > longest) {
      const std::int64_t turn = wall - (time_queued() - queued_at_wake);
      if (turn > longest) longest_ns.store(turn, std::memory_order_relaxed);
    }
    turns.fetch_add(1, std::memory_order_relaxed);
  }
  const gint ready = waiting_poll(fds, count, timeout);
  woke = Clock::now();
  queued_at_wake = time_queued();
  awake = true;
  return ready;
}

}  // namespace

void keep_loop_record() {
  if (waiting_poll) return;
  GMainContext* context = g_main_context_default();
  waiting_poll = g_main_context_get_poll_func(context);
  g_main_context_set_poll_func(context, &timed_poll);
}

LoopRecord loop_record() {
  return {static_cast<double>(longest_ns.load(std::memory_order_relaxed)) / 1e6, turns.load(std::memory_order_relaxed)};
}

void reset_loop_record() {
  longest_ns.store(0, std::memory_order_relaxed);
  turns.store(0, std::memory_order_relaxed);
}

}  // namespace lumiko::platform
