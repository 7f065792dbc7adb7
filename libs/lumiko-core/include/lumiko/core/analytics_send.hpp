#pragma once
// Sending capture bodies: one POST per event to "/capture/" under the
// analytics address, from one sending thread behind a small queue so that no
// caller ever waits on the network and a service that stalls holds one
// thread and a few events, never more; and the exit flush that waits for the
// last batch at most a fixed time. Nothing is stored or retried.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lumiko/core/analytics.hpp"
#include "lumiko/core/poison_mutex.hpp"

namespace lumiko::core {

using SharedAnalytics = std::shared_ptr<PoisonMutex<AnalyticsState>>;

inline constexpr auto kCaptureTimeout = std::chrono::seconds(5);
inline constexpr auto kExitCaptureTimeout = std::chrono::seconds(2);
inline constexpr auto kExitFlushLimit = std::chrono::seconds(2);

// The endpoint when one is configured (the caller holds the lock).
std::optional<AnalyticsEndpoint> analytics_identity(const AnalyticsState& state);

// The request address: the base without trailing "/" and then "/capture/".
std::string capture_url(std::string_view base);

// Posts one body as compact JSON with "Content-Type: application/json";
// the whole request must finish within `timeout`, and is abandoned when
// `abort` turns true.
std::expected<void, std::string> post_capture(std::string_view base, const nlohmann::json& body,
                                              std::chrono::milliseconds timeout,
                                              const std::atomic<bool>* abort = nullptr);

// Sends the bodies in order; before each one it checks, under the lock, that
// an endpoint exists, analytics is on and the body's `distinct_id` is still
// the install id, and stops (dropping the rest) when not.
void analytics_send_thread(Batch batch, AnalyticsEndpoint endpoint, SharedAnalytics state);

// The events waiting for the sending thread: when a new batch does not fit,
// the oldest waiting batches are dropped for it.
inline constexpr std::size_t kAnalyticsQueueLimit = 64;

// One sending thread (started with the first batch) and its queue. Each batch
// leaves as analytics_send_thread sends it; destroying the sender
// abandons a request under way and the events still queued, and joins the
// thread. Each request must finish within `request_timeout`.
class AnalyticsSender {
 public:
  explicit AnalyticsSender(SharedAnalytics state, std::size_t limit = kAnalyticsQueueLimit,
                           std::chrono::milliseconds request_timeout = kCaptureTimeout);
  ~AnalyticsSender();
  AnalyticsSender(const AnalyticsSender&) = delete;
  AnalyticsSender& operator=(const AnalyticsSender&) = delete;

  // Queues the batch for the endpoint configured now and returns at once. An
  // empty batch or no endpoint queues nothing; a thread that cannot be
  // started drops the batch.
  void send(Batch batch);
  // Events dropped because the queue was full, since the start.
  std::uint64_t dropped() const;
  // Waits until the queue is empty and no request is under way, at most `limit`.
  bool idle_within(std::chrono::milliseconds limit) const;

 private:
  struct Item {
    Batch batch;
    AnalyticsEndpoint endpoint;
  };
  void run();

  SharedAnalytics state_;
  std::size_t limit_;
  std::chrono::milliseconds request_timeout_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Item> queue_;
  std::size_t queued_ = 0;  // events in the queue
  bool busy_ = false;
  bool stop_ = false;
  std::uint64_t dropped_ = 0;
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

// Starts a thread for `work` without waiting for it; throws std::system_error
// when no thread can be started.
using SendThreadStarter = std::function<void(std::function<void()> work)>;
SendThreadStarter detached_threads();


// Posts the batch on a thread of its own (each body with a 2 s time-out) and
// waits for it at most `limit`; a flush still running then is left to end
// with the process. True when the thread finished in time.
bool exit_flush(Batch batch, const std::optional<AnalyticsEndpoint>& endpoint,
                std::chrono::milliseconds limit = kExitFlushLimit, const SendThreadStarter& start = detached_threads());

}  // namespace lumiko::core
