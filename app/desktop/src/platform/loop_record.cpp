#include "platform/loop_record.hpp"

#include <glib.h>

#include <atomic>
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
bool awake = false;

// The context's poll wrapped: the time between one poll's return and the next poll is one turn of the loop.
gint timed_poll(GPollFD* fds, guint count, gint timeout) {
  if (awake) {
    const std::int64_t turn = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - woke).count();
    if (turn > longest_ns.load(std::memory_order_relaxed)) longest_ns.store(turn, std::memory_order_relaxed);
    turns.fetch_add(1, std::memory_order_relaxed);
  }
  const gint ready = waiting_poll(fds, count, timeout);
  woke = Clock::now();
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
