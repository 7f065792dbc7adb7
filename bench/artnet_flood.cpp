// An Art-Net flood on loopback: 512-channel ArtDmx for every universe of a range, round after round with new values,
// as fast as this machine sends them (batches of 64 through sendmmsg), for a bounded time. Used by
// bench/loop_flood.mjs against the real program; prints what it sent.
//
//   bench_artnet_flood [--seconds S] [--universes N] [--port P] [--senders K]
//
// It sends to 127.0.0.1 only. With K senders, K threads each send every universe from a socket of their own.

#include "lumiko/core/artnet.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  double seconds = 10;
  int universes = 4096;
  int port = 6454;
  int senders = 2;
};

constexpr int kBatch = 64;

std::uint64_t flood(const Options& options, int index, Clock::time_point end) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    std::perror("socket");
    return 0;
  }
  int big = 8 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(options.port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  std::vector<std::vector<std::uint8_t>> packets(kBatch);
  std::vector<iovec> iovs(kBatch);
  std::vector<mmsghdr> messages(kBatch);
  std::uint64_t sent = 0;
  std::uint8_t sequence = 0;
  int universe = 0;
  std::uint8_t value = static_cast<std::uint8_t>(1 + index * 37);
  while (Clock::now() < end) {
    for (int i = 0; i < kBatch; ++i) {
      sequence = static_cast<std::uint8_t>(sequence == 255 ? 1 : sequence + 1);
      packets[i] = lumiko::core::artnet::build_dmx(sequence, static_cast<std::uint16_t>(universe),
                                                   std::vector<std::uint8_t>(512, value));
      iovs[i] = iovec{packets[i].data(), packets[i].size()};
      messages[i] = mmsghdr{};
      messages[i].msg_hdr.msg_name = &to;
      messages[i].msg_hdr.msg_namelen = sizeof to;
      messages[i].msg_hdr.msg_iov = &iovs[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      if (++universe == options.universes) {
        universe = 0;
        value = static_cast<std::uint8_t>(value + 1);  // each round's values new
      }
    }
    const int n = ::sendmmsg(fd, messages.data(), kBatch, 0);
    if (n > 0) sent += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--seconds") {
      options.seconds = std::atof(value);
    } else if (arg == "--universes") {
      options.universes = std::atoi(value);
    } else if (arg == "--port") {
      options.port = std::atoi(value);
    } else if (arg == "--senders") {
      options.senders = std::atoi(value);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--universes N] [--port P] [--senders K]\n", argv[0]);
      return 2;
    }
  }
  if (options.seconds <= 0 || options.seconds > 600 || options.universes < 1 || options.universes > 32768 ||
      options.senders < 1 || options.senders > 16) {
    std::fprintf(stderr, "seconds 0..600, universes 1..32768, senders 1..16\n");
    return 2;
  }
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  std::atomic<std::uint64_t> sent{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < options.senders; ++i) threads.emplace_back([&, i] { sent += flood(options, i, end); });
  for (auto& t : threads) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("{\"sent\":%llu,\"seconds\":%.3f,\"perSecond\":%.0f}\n", static_cast<unsigned long long>(sent.load()),
              wall, static_cast<double>(sent.load()) / wall);
  return 0;
}
