#pragma once
// The asynchronous runtime: worker threads for command tasks and a separate
// blocking pool for file and network work, so a slow disk never starves tasks.
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <future>
#include <type_traits>

namespace lumiko::platform {

class TaskRuntime {
 public:
  TaskRuntime(std::size_t workers = 4, std::size_t blocking = 16) : workers_(workers), blocking_(blocking) {}
  ~TaskRuntime() {
    workers_.join();
    blocking_.join();
  }
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task) { asio::post(workers_, std::move(task)); }

  // Runs task on the blocking pool; a fault inside it stays a fault.
  void post_blocking(std::function<void()> task) { asio::post(blocking_, std::move(task)); }

  // Runs fn on the blocking pool; the future carries its result.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    asio::post(blocking_, [task] { (*task)(); });
    return future;
  }

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace lumiko::platform
