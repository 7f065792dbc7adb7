#pragma once
// Requests from a page to our own origin, as both the web view's custom scheme
// and the loopback test host hand them over.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lumiko::platform {

struct Request {
  std::string method;                          // "GET", "POST", ...
  std::string path;                            // decoded path, leading "/"
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::uint8_t> body;
  // Set once the caller has closed its connection: nobody reads the answer.
  std::shared_ptr<const std::atomic<bool>> hung_up;

  const std::string* header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

// A large answer on its way to its reader, between the connection's writer and
// what bounds such answers (the places of large answers). A writer whose
// reader has stopped taking the answer asks whether to give way, and if so
// cuts its reader: the answer fails, and its page may ask again. The holder
// nudges the writer when a call starts waiting for what the answer holds, so
// that it asks then.
class Delivery {
 public:
  explicit Delivery(std::function<bool()> give_way = nullptr) : give_way_(std::move(give_way)) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Whether the answer is to be given up, asked by its writer.
  bool give_way() const { return give_way_ && give_way_(); }
  // The writer: how to wake it, from any thread, while it writes; none once it is done.
  void on_nudge(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }
  // Wakes the writer, if there is one, to ask again.
  void nudge() const {
    std::lock_guard lock(mutex_);
    if (wake_) wake_();
  }

 private:
  const std::function<bool()> give_way_;
  mutable std::mutex mutex_;
  std::function<void()> wake_;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  // Bytes that follow the body, each part handed on as it was made: a large
  // one (a venues file of up to 64 MiB) is never copied into one buffer with
  // the rest. The page reads the body and these parts as one.
  std::vector<std::vector<std::uint8_t>> tail;
  std::string content_type = "application/octet-stream";
  // Held until the body is handed to the connection's writer (or dropped):
  // what bounds the reading and building of answers of its kind (a turn for
  // large reads), never their way out, which a reader that reads nothing
  // holds up until its connection is cut.
  std::shared_ptr<void> keep;
  // Held until the body has gone out whole (or is dropped, its reader cut):
  // what bounds the memory of answers of its kind on their way at once.
  std::shared_ptr<void> sent;
  // The same held thing when it is a Delivery: its writer asks it whether to give way.
  std::shared_ptr<Delivery> delivery;

  // The body's length with its tail.
  std::size_t size() const {
    std::size_t n = body.size();
    for (const auto& part : tail) n += part.size();
    return n;
  }
};

// Answers one request; called exactly once, on the event-loop thread.
using Completion = std::function<void(Response)>;

// Who sent a request: the window label is trusted (it comes from the web view
// or from the test host's own bookkeeping), never from the page's words alone.
struct Peer {
  std::string window;       // "main", "mini", "settings", ...
  std::string source;       // what hosts the page: a web view id, or "loopback"
  bool own_origin = false;  // the page making the call is one of ours
};

Response text_response(int status, std::string text, std::string content_type = "text/plain; charset=utf-8");

// The refusal of a call when too much waits already: of a command whose calls
// wait in numbers, or of an answer the loopback host has no room for.
inline constexpr const char* kTooManyWaiting = "Too many requests are waiting. Try again in a few minutes.";

}  // namespace lumiko::platform
