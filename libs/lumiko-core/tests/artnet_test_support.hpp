/*
 * Lets a test drive time and network traffic by hand. The clock moves when a test sets or advances
 * it, and the socket hands out queued datagrams in order while recording what is sent. Nothing
 * here blocks or locks, so a test must queue its input before the code under test asks for it.
 */
#pragma once

// Seams for the Art-Net node tests: a manual clock and a scripted UDP socket.

#include "lumiko/core/clock.hpp"
#include "lumiko/core/node.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace lumiko::core::testing {

class ManualClock final : public Clock {
 public:
  [[nodiscard]] MonoTime now() const override { return now_; }
  void advance(std::chrono::milliseconds by) { now_ += by; }
  // Sets an absolute reading counted from the clock's start, so it can also move time backwards;
  // advance() is relative.
  void set_ms(std::int64_t ms) { now_ = at_us(ms * 1000); }
  void set(MonoTime t) { now_ = t; }
  // The clock's reading `us` microseconds after its start.
  static MonoTime at_us(std::int64_t us) {
    // The start is 1000 seconds, the same as the initial now_, so at_us(0) equals a fresh clock's
    // reading.
    return MonoTime(std::chrono::seconds(1000) + std::chrono::microseconds(us));
  }

 private:
  MonoTime now_{std::chrono::seconds(1000)};
};

struct SentDatagram {
  std::vector<std::uint8_t> bytes;
  SocketAddr to;
};

class FakeSocket final : public UdpSocket {
 public:
  struct Incoming {
    std::vector<std::uint8_t> bytes;
    std::optional<SocketAddr> from;
    // When set, it wins over bytes and from, and the entry is used up all the same.
    std::optional<ReceiveError> error;
  };

  std::expected<Received, ReceiveError> receive(std::span<std::uint8_t> buffer) override {
    if (incoming.empty()) {
      // An empty queue reports a timeout at once instead of waiting.
      return std::unexpected(ReceiveError{ReceiveError::Kind::timeout, 11});
    }
    Incoming next = std::move(incoming.front());
    incoming.pop_front();
    if (next.error) {
      return std::unexpected(*next.error);
    }
    // A datagram longer than the buffer is cut and its rest is lost, as the entry has already left
    // the queue.
    const std::size_t n = std::min(buffer.size(), next.bytes.size());
    std::copy_n(next.bytes.begin(), n, buffer.begin());
    return Received{n, next.from};
  }

  bool send_to(std::span<const std::uint8_t> bytes, const SocketAddr& to) override {
    // A failed send leaves no trace in sent.
    if (failSends) {
      return false;
    }
    sent.push_back({{bytes.begin(), bytes.end()}, to});
    return true;
  }

  std::deque<Incoming> incoming;
  std::vector<SentDatagram> sent;
  bool failSends = false;
};

}  // namespace lumiko::core::testing
