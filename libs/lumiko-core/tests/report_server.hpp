#pragma once

// A stand-in crash-report service on 127.0.0.1: it records every request it
// gets (method, path, headers, body) and answers 200, or, when told to
// stall, reads the request and never answers (or answers only once a given
// time has passed: a client still there then has waited the whole stall).
#include "hang_bound.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumiko::core::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class ReportServer {
 public:
  explicit ReportServer(int status = 200) : status_(status) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("stand-in server: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ReportServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  ReportServer(const ReportServer&) = delete;
  ReportServer& operator=(const ReportServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string dsn(const std::string& key = "0123456789abcdef0123456789abcdef") const {
    return "http://" + key + "@127.0.0.1:" + std::to_string(port_) + "/42";
  }
  void stall(bool on) {
    stall_ = on;
    stall_ms_ = -1;
  }
  // Holds each request for `length`, then answers it.
  void stall_for(std::chrono::milliseconds length) {
    stall_ms_ = length.count();
    stall_ = true;
  }
  // The held requests answered once their stall was over.
  std::size_t answered_after_stall() const { return answered_after_stall_; }

  std::vector<RecordedRequest> requests() {
    std::lock_guard l(m_);
    return requests_;
  }
  // Waits until `n` requests have arrived (at most `limit`).
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = lumiko::core::testing::hang_bound) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, limit, [&] { return requests_.size() >= n; });
  }

 private:
  void answer(int c) {
    const std::string reply = "HTTP/1.1 " + std::to_string(status_) +
                              " X\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: "
                              "close\r\n\r\n{}";
    (void)!::write(c, reply.data(), reply.size());
  }

  void serve() {
    struct Held {
      int fd;
      std::chrono::steady_clock::time_point until;  // max(): for good
    };
    std::vector<Held> held;
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(held, [&](const Held& h) {
        if (now < h.until) return false;
        answer(h.fd);
        ::close(h.fd);
        ++answered_after_stall_;
        return true;
      });
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      RecordedRequest r;
      if (read_request(c, r)) {
        {
          std::lock_guard l(m_);
          requests_.push_back(r);
        }
        cv_.notify_all();
        if (stall_) {
          const long long ms = stall_ms_;
          held.push_back({c, ms < 0 ? std::chrono::steady_clock::time_point::max()
                                    : std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)});
          continue;
        }
        answer(c);
      }
      ::close(c);
    }
    for (const Held& h : held) ::close(h.fd);
  }

  bool read_request(int c, RecordedRequest& r) {
    std::string data;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    std::size_t need = 0;
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return false;
      data.append(buf, static_cast<std::size_t>(n));
      if (header_end == std::string::npos) {
        header_end = data.find("\r\n\r\n");
        if (header_end == std::string::npos) continue;
        parse_head(data.substr(0, header_end), r);
        need = header_end + 4;
        if (auto it = r.headers.find("content-length"); it != r.headers.end()) need += std::stoul(it->second);
      }
      if (data.size() >= need) break;
    }
    r.body = data.substr(header_end + 4, need - header_end - 4);
    return true;
  }

  static void parse_head(const std::string& head, RecordedRequest& r) {
    std::size_t pos = head.find("\r\n");
    const std::string first = head.substr(0, pos);
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    r.method = first.substr(0, sp1);
    r.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    while (pos != std::string::npos && pos < head.size()) {
      const std::size_t start = pos + 2;
      const std::size_t end = head.find("\r\n", start);
      const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        r.headers[name] = value;
      }
      pos = end;
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  int status_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stall_{false};
  std::atomic<long long> stall_ms_{-1};
  std::atomic<std::size_t> answered_after_stall_{0};
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
};

// The three lines of an envelope body: header, item header, event.
struct EnvelopeParts {
  std::string header;
  std::string item_header;
  std::string event;
};
inline EnvelopeParts split_envelope(const std::string& body) {
  EnvelopeParts p;
  const auto a = body.find('\n');
  const auto b = body.find('\n', a + 1);
  p.header = body.substr(0, a);
  p.item_header = body.substr(a + 1, b - a - 1);
  p.event = body.substr(b + 1);
  if (!p.event.empty() && p.event.back() == '\n') p.event.pop_back();
  return p;
}

}  // namespace lumiko::core::testing
