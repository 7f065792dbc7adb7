// Art-Net ingest benchmark: a sender floods universes of ArtDmx on loopback
// into the real node; a DMX subscriber behind the pump measures how long a
// frame takes from the sender to the channel. Reports figures; never fails.
//
//   bench_artnet_ingest [seconds per scenario, default 5]

#include "lumiko/core/live_feed.hpp"
#include "lumiko/core/node.hpp"
#include "lumiko/core/status.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace core = lumiko::core;
using namespace std::chrono_literals;

namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(core::MonoClock::now().time_since_epoch()).count();
}

double thread_cpu_s(pthread_t thread) {
  clockid_t id{};
  if (pthread_getcpuclockid(thread, &id) != 0) {
    return 0;
  }
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long current_rss_kib() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
      resident = 0;
    }
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Latency of each record: the sender writes its send time into bytes 0..7.
class LatencySink final : public core::FrameSink {
 public:
  bool send(std::vector<std::uint8_t> batch) override {
    const std::int64_t now = now_ns();
    const auto records = core::parse_frame_batch(batch);
    std::lock_guard lock(mutex);
    for (const auto& r : records.value_or(std::vector<core::FrameRecord>{})) {
      if (r.data.size() >= 8) {
        std::int64_t sent = 0;
        std::memcpy(&sent, r.data.data(), 8);
        latencies_us.push_back(static_cast<double>(now - sent) / 1000.0);
      }
    }
    return true;
  }
  std::mutex mutex;
  std::vector<double> latencies_us;
};

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

sockaddr_in loopback(std::uint16_t port, std::uint32_t host = INADDR_LOOPBACK) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(host);
  return sa;
}

struct Rig {
  Rig() {
    port = free_port();
    subscribe_dmx(*feed, "main", sink);
    core::NodeConfig config = core::default_node_config();
    config.replyBroadcast = false;
    core::NodeEnvironment env;
    env.port = port;
    auto launched = core::launch_node(config, core::frame_callback_for(feed), env);
    if (!launched) {
      std::fprintf(stderr, "node did not start: %s\n", launched.error().text().c_str());
      std::exit(1);
    }
    node = std::move(*launched);
    pump_thread = std::jthread([this](std::stop_token stop) {
      pump_handle = pthread_self();
      core::Pump pump(*feed, core::steady_clock(), {});
      core::pump_loop(pump, stop);
    });
    std::this_thread::sleep_for(50ms);
  }

  double engine_cpu_s() {
    double total = thread_cpu_s(pump_handle);
    for (auto& t : node.threads) {
      total += thread_cpu_s(t.native_handle());
    }
    return total;
  }

  std::uint64_t accepted() {
    std::uint64_t frames = 0;
    std::lock_guard lock(node.sharedState->stateMutex);
    for (const auto& [port_address, u] : node.sharedState->state.universes) {
      frames += u.frames;
    }
    return frames;
  }

  std::uint16_t port = 0;
  std::shared_ptr<core::LiveFeed> feed = std::make_shared<core::LiveFeed>();
  std::shared_ptr<LatencySink> sink = std::make_shared<LatencySink>();
  core::ArtNetNode node;
  pthread_t pump_handle{};
  std::jthread pump_thread;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// `rate_hz` 0: as fast as the sender can go. `paced`: the round's packets are
// spread evenly over the period instead of leaving in one burst.
void run_flood(int universes, double rate_hz, double seconds, bool paced = false) {
  Rig rig;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int big = 8 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  const sockaddr_in to = loopback(rig.port);
  std::vector<std::uint8_t> data(512, 0);
  std::uint64_t sent = 0;
  std::uint8_t sequence = 0;

  const double cpu_before = rig.engine_cpu_s();
  const auto start = core::MonoClock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  auto next_round = start;
  while (core::MonoClock::now() < end) {
    for (int u = 0; u < universes; ++u) {
      const std::int64_t stamp = now_ns();
      std::memcpy(data.data(), &stamp, 8);
      sequence = static_cast<std::uint8_t>(sequence == 255 ? 1 : sequence + 1);
      const auto packet = core::artnet::build_dmx(sequence, static_cast<std::uint16_t>(u), data);
      if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) {
        ++sent;
      }
      if (paced) {
        std::this_thread::sleep_until(next_round + std::chrono::duration_cast<core::MonoClock::duration>(
                                                       std::chrono::duration<double>((u + 1) / (rate_hz * universes))));
      }
    }
    if (rate_hz > 0) {
      next_round += std::chrono::duration_cast<core::MonoClock::duration>(std::chrono::duration<double>(1.0 / rate_hz));
      std::this_thread::sleep_until(next_round);
    }
  }
  const double wall = std::chrono::duration<double>(core::MonoClock::now() - start).count();
  std::this_thread::sleep_for(100ms);
  const double cpu = rig.engine_cpu_s() - cpu_before;
  const std::uint64_t accepted = rig.accepted();
  ::close(fd);

  std::vector<double> lat;
  {
    std::lock_guard lock(rig.sink->mutex);
    lat = rig.sink->latencies_us;
  }
  std::printf(
      "%5d universes @ %-6s %s: sent %8.0f pkt/s, accepted %8.0f pkt/s, engine CPU %5.1f %% of one core, "
      "%5.2f us/packet, latency p50 %6.2f ms p99 %6.2f ms, peak RSS %ld KiB\n",
      universes, rate_hz > 0 ? (std::to_string(static_cast<int>(rate_hz)) + " Hz").c_str() : "max",
      paced ? "paced" : "burst", static_cast<double>(sent) / wall, static_cast<double>(accepted) / wall,
      100.0 * cpu / wall, accepted ? 1e6 * cpu / static_cast<double>(accepted) : 0.0, percentile(lat, 0.5) / 1000.0,
      percentile(lat, 0.99) / 1000.0, peak_rss_kib());
}

// One DMX packet from each of `senders` distinct source sockets.
void run_many_sources(int senders) {
  Rig rig;
  const long rss_before = current_rss_kib();
  const sockaddr_in to = loopback(rig.port);
  std::vector<std::uint8_t> data(24, 1);
  int sent = 0;
  const auto start = core::MonoClock::now();
  for (int i = 0; i < senders; ++i) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const std::uint32_t host = INADDR_LOOPBACK + 1 + static_cast<std::uint32_t>(i / 50000);  // 127.0.0.2, .3, ...
    const sockaddr_in from = loopback(static_cast<std::uint16_t>(10000 + i % 50000), host);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0) {
      data[0] = static_cast<std::uint8_t>(i);
      data[1] = static_cast<std::uint8_t>(i >> 8);
      data[2] = static_cast<std::uint8_t>(i >> 16);
      const auto packet = core::artnet::build_dmx(1, static_cast<std::uint16_t>(i % 16), data);
      if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) {
        ++sent;
      }
    }
    ::close(fd);
    if (i % 2000 == 1999) {
      std::this_thread::sleep_for(2ms);  // let the node drain its receive buffer
    }
  }
  std::this_thread::sleep_for(300ms);
  const double wall = std::chrono::duration<double>(core::MonoClock::now() - start).count();
  std::size_t table = 0;
  {
    std::lock_guard lock(rig.node.sharedState->stateMutex);
    table = rig.node.sharedState->state.sequences.size();
  }
  std::printf(
      "%d distinct source sockets: sent %d in %.1f s, accepted %llu, sender table holds %zu (cap %zu), "
      "RSS grew %ld KiB, peak RSS %ld KiB\n",
      senders, sent, wall, static_cast<unsigned long long>(rig.accepted()), table, core::kMaxSequenceSenders,
      current_rss_kib() - rss_before, peak_rss_kib());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  std::printf("Art-Net ingest on loopback, %.1f s per scenario, 512-channel frames\n", seconds);
  run_flood(256, 44, seconds);
  run_flood(256, 44, seconds, true);
  run_flood(1024, 44, seconds);
  run_flood(256, 200, seconds);
  run_flood(64, 0, seconds);
  run_many_sources(100000);
  return 0;
}
