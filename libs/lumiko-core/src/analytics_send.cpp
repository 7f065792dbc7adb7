/*
 * Posts analytics events as JSON to a capture endpoint, one request per event, and treats delivery
 * as best effort: the results of the posts are discarded. AnalyticsSender queues batches under
 * mutex_ for one worker thread, which send starts on first use and the destructor joins. The
 * worker posts with no lock held, and the shared analytics state is read again before each event,
 * so a change of consent takes effect in the middle of a batch. exit_flush bypasses the queue and
 * waits a bounded time for a last batch.
 */
#include "lumiko/core/analytics_send.hpp"

#include <future>
#include <system_error>
#include <thread>

#include "lumiko/core/http_post.hpp"

namespace lumiko::core {

std::optional<AnalyticsEndpoint> analytics_identity(const AnalyticsState& state) { return state.endpoint; }

// Strips every trailing slash first, so a base ending in "host", "host/" or "host//" gives the
// same "host/capture/".
std::string capture_url(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + "/capture/";
}

std::expected<void, std::string> post_capture(std::string_view base, const nlohmann::json& body,
                                              std::chrono::milliseconds timeout, const std::atomic<bool>* abort) {
  PostOptions options;
  options.headers = {"Content-Type: application/json"};
  options.timeout = timeout;
  options.abort = abort;
  // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw here.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return http_post(capture_url(base), text, options);
}

namespace {

void send_batch(const Batch& batch, const AnalyticsEndpoint& endpoint, const SharedAnalytics& state,
                std::chrono::milliseconds timeout, const std::atomic<bool>* abort) {
  for (const nlohmann::json& body : batch) {
    {
      // The lock is scoped to these checks so that a slow request never holds up other users of
      // the state.
      auto analytics = state->lock();
      if (!analytics->endpoint || !analytics_on(*analytics)) return;
      const auto id = body.find("distinct_id");
      // An event built under an earlier install id must not go out under the current one, so a
      // mismatch ends the whole batch.
      if (id == body.end() || !id->is_string() || id->get<std::string>() != *analytics->consent.installId) return;
    }
    if (abort && abort->load()) return;
    (void)post_capture(endpoint.base, body, timeout, abort);
  }
}

}  // namespace

void analytics_send_thread(Batch batch, AnalyticsEndpoint endpoint, SharedAnalytics state) {
  send_batch(batch, endpoint, state, kCaptureTimeout, nullptr);
}

SendThreadStarter detached_threads() {
  return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

// A limit of 0 is raised to 1, so the newest event can still be queued.
AnalyticsSender::AnalyticsSender(SharedAnalytics state, std::size_t limit, std::chrono::milliseconds request_timeout)
    : state_(std::move(state)), limit_(limit == 0 ? 1 : limit), request_timeout_(request_timeout) {}

AnalyticsSender::~AnalyticsSender() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
    queued_ = 0;
    // send_batch reads this flag between events and also hands it to the post, so the join below
    // need not wait for the rest of a batch.
    abort_ = true;
  }
  changed_.notify_all();
  // Joined after mutex_ is released, because run must take it again before it can see stop_ and
  // return.
  if (thread_.joinable()) thread_.join();
}

void AnalyticsSender::send(Batch batch) {
  if (batch.empty()) return;
  std::optional<AnalyticsEndpoint> endpoint;
  {
    auto analytics = state_->lock();
    endpoint = analytics_identity(*analytics);
  }
  if (!endpoint) return;
  std::lock_guard lock(mutex_);
  if (stop_) return;
  if (!thread_.joinable()) {
    try {
      // The new thread blocks on mutex_, held here, until the batch below is in the queue.
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return;  // no thread to send on: the batch is lost, the caller goes on
    }
  }
  // The oldest batches give way until the new one fits (a batch larger than
  // the whole queue keeps its newest events).
  if (batch.size() > limit_) {
    dropped_ += batch.size() - limit_;
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(batch.size() - limit_));
  }
  // With a limit of 5 and batches of 2 and 2 queued, a new batch of 3 evicts the first: 4 + 3 is
  // too many, 2 + 3 fits, and dropped_ grows by 2.
  while (!queue_.empty() && queued_ + batch.size() > limit_) {
    queued_ -= queue_.front().batch.size();
    dropped_ += queue_.front().batch.size();
    queue_.pop_front();
  }
  queued_ += batch.size();
  queue_.push_back(Item{std::move(batch), *endpoint});
  changed_.notify_all();
}

std::uint64_t AnalyticsSender::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

bool AnalyticsSender::idle_within(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return queue_.empty() && !busy_; });
}

void AnalyticsSender::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    queued_ -= item.batch.size();
    // Set before unlocking, so idle_within can't see an empty queue and report idle while this
    // batch is still being sent.
    busy_ = true;
    lock.unlock();
    send_batch(item.batch, item.endpoint, state_, request_timeout_, &abort_);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

// True means nothing needed sending or every post was attempted within the limit, not that the
// posts succeeded. On a timeout the started work carries on by itself.
bool exit_flush(Batch batch, const std::optional<AnalyticsEndpoint>& endpoint, std::chrono::milliseconds limit,
                const SendThreadStarter& start) {
  if (!endpoint || batch.empty()) return true;
  // Shared because the work can outlive this call, and because std::function needs a copyable
  // callable, which a promise alone is not.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  try {
    start([batch = std::move(batch), base = endpoint->base, done] {
      for (const nlohmann::json& body : batch) (void)post_capture(base, body, kExitCaptureTimeout);
      done->set_value();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace lumiko::core
