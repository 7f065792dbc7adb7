#include "lumiko/core/analytics_send.hpp"

#include <future>
#include <system_error>
#include <thread>

#include "lumiko/core/http_post.hpp"

namespace lumiko::core {

std::optional<AnalyticsEndpoint> analytics_identity(const AnalyticsState& state) { return state.endpoint; }

std::string capture_url(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + "/capture/";
}

std::expected<void, std::string> post_capture(std::string_view base, const nlohmann::json& body,
                                              std::chrono::milliseconds timeout) {
  PostOptions options;
  options.headers = {"Content-Type: application/json"};
  options.timeout = timeout;
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return http_post(capture_url(base), text, options);
}

void analytics_send_thread(Batch batch, AnalyticsEndpoint endpoint, SharedAnalytics state) {
  for (const nlohmann::json& body : batch) {
    {
      auto analytics = state->lock();
      if (!analytics->endpoint || !analytics_on(*analytics)) return;
      const auto id = body.find("distinct_id");
      if (id == body.end() || !id->is_string() || id->get<std::string>() != *analytics->consent.installId) return;
    }
    (void)post_capture(endpoint.base, body, kCaptureTimeout);
  }
}

SendThreadStarter detached_threads() {
  return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

void spawn_analytics_send(const SharedAnalytics& state, Batch batch, const SendThreadStarter& start) {
  if (batch.empty()) return;
  std::optional<AnalyticsEndpoint> endpoint;
  {
    auto analytics = state->lock();
    endpoint = analytics_identity(*analytics);
  }
  if (!endpoint) return;
  try {
    start([batch = std::move(batch), endpoint = std::move(*endpoint), state]() mutable {
      analytics_send_thread(std::move(batch), std::move(endpoint), std::move(state));
    });
  } catch (const std::system_error&) {
    // No thread to send on: the batch is lost, the caller goes on.
  }
}

bool exit_flush(Batch batch, const std::optional<AnalyticsEndpoint>& endpoint, std::chrono::milliseconds limit,
                const SendThreadStarter& start) {
  if (!endpoint || batch.empty()) return true;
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
