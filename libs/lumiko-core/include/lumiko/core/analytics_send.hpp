#pragma once
// Sending capture bodies: one POST per event to "/capture/" under the
// analytics address, each batch on a short-lived thread of its own so that no
// caller ever waits on the network, and the exit flush that waits for the
// last batch at most a fixed time. Nothing is queued, stored or retried.
#include <chrono>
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
// the whole request must finish within `timeout`.
std::expected<void, std::string> post_capture(std::string_view base, const nlohmann::json& body,
                                              std::chrono::milliseconds timeout);

// Sends the bodies in order; before each one it checks, under the lock, that
// an endpoint exists, analytics is on and the body's `distinct_id` is still
// the install id, and stops (dropping the rest) when not.
void analytics_send_thread(Batch batch, AnalyticsEndpoint endpoint, SharedAnalytics state);

// Starts a thread for `work` without waiting for it; throws std::system_error
// when no thread can be started.
using SendThreadStarter = std::function<void(std::function<void()> work)>;
SendThreadStarter detached_threads();

// Hands a batch to a new sending thread and returns at once. An empty batch,
// no endpoint, or a thread that cannot be started drops the batch.
void spawn_analytics_send(const SharedAnalytics& state, Batch batch,
                          const SendThreadStarter& start = detached_threads());

// Posts the batch on a thread of its own (each body with a 2 s time-out) and
// waits for it at most `limit`; a flush still running then is left to end
// with the process. True when the thread finished in time.
bool exit_flush(Batch batch, const std::optional<AnalyticsEndpoint>& endpoint,
                std::chrono::milliseconds limit = kExitFlushLimit, const SendThreadStarter& start = detached_threads());

}  // namespace lumiko::core
