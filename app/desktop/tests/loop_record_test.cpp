#include "platform/loop_record.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using lumiko::platform::keep_loop_record;
using lumiko::platform::loop_record;
using lumiko::platform::reset_loop_record;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Turn {
  double wall = 0;  // the callback's own length
  double cpu = 0;   // the processor time it used
  double recorded = 0;
};

// Runs `work` as one turn of the default context, alone, and answers its length beside the loop's record of it.
Turn one_turn(const std::function<void()>& work) {
  keep_loop_record();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  Turn turn;
  auto run = [&] {
    const double wall = wall_ms();
    const double cpu = thread_cpu_ms();
    work();
    turn.cpu = thread_cpu_ms() - cpu;
    turn.wall = wall_ms() - wall;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<decltype(run)*>(data))();
        return G_SOURCE_REMOVE;
      },
      &run, nullptr);
  reset_loop_record();
  g_main_context_iteration(nullptr, FALSE);  // the turn that runs it
  g_main_context_iteration(nullptr, FALSE);  // its end: the next wait
  turn.recorded = loop_record().longest_ms;
  return turn;
}

// This thread and a thread that spins share one processor while `body` runs.
void sharing_one_processor(const std::function<void()>& body) {
  cpu_set_t had;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof had, &had), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &had)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  std::atomic<bool> spinning{true};
  std::atomic<bool> started{false};
  std::thread other([&] {
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    started = true;
    while (spinning.load(std::memory_order_relaxed)) {
    }
  });
  while (!started) std::this_thread::yield();
  body();
  spinning = false;
  other.join();
  pthread_setaffinity_np(pthread_self(), sizeof had, &had);
}

TEST(LoopRecord, CountsTheLoopsOwnWorkAndWaitsButNotTheTimeOtherWorkHadItsProcessor) {
  if (!std::ifstream("/proc/thread-self/schedstat")) GTEST_SKIP() << "this kernel keeps no scheduler figures";

  // A turn that works 60 ms of processor time while another thread takes turns on the same processor: it lasts
  // about twice that, and the record holds only the loop's own part.
  Turn busy;
  sharing_one_processor([&] {
    busy = one_turn([] {
      const double until = thread_cpu_ms() + 60;
      while (thread_cpu_ms() < until) {
      }
    });
  });
  const double kept_from_us = busy.wall - busy.cpu;
  EXPECT_GE(busy.recorded, busy.cpu) << "wall " << busy.wall;
  EXPECT_LT(busy.recorded, busy.cpu + kept_from_us / 2) << "wall " << busy.wall << ", processor " << busy.cpu;

  // A turn that waits (here asleep) holds the loop for all of it.
  const Turn waiting = one_turn([] { g_usleep(150'000); });
  EXPECT_GE(waiting.recorded, 150) << "wall " << waiting.wall;
}

}  // namespace
