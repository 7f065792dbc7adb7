#pragma once
// The asynchronous runtime: worker threads for command tasks and a separate
// blocking pool for file and network work, so a slow disk never starves tasks.
// Work that waits on the network runs in lanes: one task of a lane at a time on
// the blocking pool (or a few, for a wider lane), the rest queued without
// holding any thread.
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

namespace lumiko::platform {

class TaskRuntime {
 public:
  // The most tasks a lane keeps waiting behind the running one, unless its
  // caller asks for fewer.
  static constexpr std::size_t kLaneQueue = 32;

  TaskRuntime(std::size_t workers = 4, std::size_t blocking = 16) : workers_(workers), blocking_(blocking) {}
  ~TaskRuntime() {
    workers_.join();
    blocking_.join();
  }
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task) { asio::post(workers_, std::move(task)); }

  // Runs task on the blocking pool; a fault inside it stays a fault.
  void post_blocking(std::function<void()> task) { asio::post(blocking_, blocking_task(std::move(task))); }

  // Runs task on the blocking pool after every task posted to the same lane
  // before it has ended. False (and the task dropped) when the lane already has
  // kLaneQueue tasks waiting.
  bool post_in_lane(int lane, std::function<void()> task) { return post_in_lane(lane, std::move(task), 1, kLaneQueue); }

  // The same for a lane that runs up to `width` tasks at once and keeps up to
  // `queue` waiting (a lane's width and queue are those of its first post).
  bool post_in_lane(int lane, std::function<void()> task, std::size_t width, std::size_t queue) {
    std::shared_ptr<Lane> l;
    {
      std::lock_guard lock(lanes_mutex_);
      auto& slot = lanes_[lane];
      if (!slot) slot = std::make_shared<Lane>(width, queue);
      l = slot;
    }
    {
      std::lock_guard lock(l->mutex);
      if (l->running >= l->width) {
        if (l->waiting.size() >= l->queue) return false;
        l->waiting.push_back(std::move(task));
        return true;
      }
      ++l->running;
    }
    run_lane(l, std::move(task));
    return true;
  }

  // Runs fn on the blocking pool; the future carries its result. Called on a
  // blocking thread, fn runs there at once: a blocking task never waits for a
  // second blocking thread.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    if (on_blocking_thread()) {
      (*task)();
    } else {
      asio::post(blocking_, blocking_task([task] { (*task)(); }));
    }
    return future;
  }

  // Whether the calling thread is one of the blocking pool's.
  static bool on_blocking_thread() { return blocking_thread_flag(); }

 private:
  struct Lane {
    Lane(std::size_t w, std::size_t q) : width(std::max<std::size_t>(w, 1)), queue(q) {}
    const std::size_t width;
    const std::size_t queue;
    std::mutex mutex;
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };

  static bool& blocking_thread_flag() {
    thread_local bool flag = false;
    return flag;
  }

  static std::function<void()> blocking_task(std::function<void()> task) {
    return [task = std::move(task)] {
      blocking_thread_flag() = true;
      task();
    };
  }

  void run_lane(std::shared_ptr<Lane> lane, std::function<void()> task) {
    post_blocking([this, lane, task = std::move(task)]() mutable {
      // The next task is taken even when this one faults.
      struct Next {
        TaskRuntime* runtime;
        std::shared_ptr<Lane> lane;
        ~Next() {
          std::function<void()> next;
          {
            std::lock_guard lock(lane->mutex);
            if (lane->waiting.empty()) {
              --lane->running;
              return;
            }
            next = std::move(lane->waiting.front());
            lane->waiting.pop_front();
          }
          runtime->run_lane(lane, std::move(next));
        }
      } next{this, lane};
      task();
    });
  }

  asio::thread_pool workers_;
  asio::thread_pool blocking_;
  std::mutex lanes_mutex_;
  std::map<int, std::shared_ptr<Lane>> lanes_;
};

}  // namespace lumiko::platform
