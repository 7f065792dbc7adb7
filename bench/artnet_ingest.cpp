// Art-Net ingest benchmark. A sender thread sends 512-channel ArtDmx on
// loopback to the real node, whose pump feeds a DMX subscriber and builds the
// status record every 500 ms as the program does. Reports figures; never fails.
//
//   bench_artnet_ingest [--seconds S] [--repeats N] [--olad-pid PID --olad-ip ADDRESS]
//
// With --olad-pid/--olad-ip (bench/artnet_bench.sh starts OLA's olad in a
// network namespace and passes them), the comparison rows send every packet
// to olad as well, in the same run, and report both programs' CPU.
//
// CPU is CPU time (the node's and pump's thread clocks; olad's threads'
// schedstat), never wall time, so other load on the machine disturbs it
// less; each comparison row runs --repeats times and reports the median and
// the range.

#include "lumiko/core/live_feed.hpp"
#include "lumiko/core/node.hpp"
#include "lumiko/core/status.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace core = lumiko::core;
using namespace std::chrono_literals;

namespace {

// The seconds value is the sending time of one run_load call, not of the whole program: with the
// defaults the two comparison rows send for 2 x 3 x 5 = 30 s. The sweep, the many-sources flood
// and the stop test keep their own timing and ignore it.
struct Options {
  double seconds = 5.0;
  int repeats = 3;
  int oladPid = 0;
  std::string oladIp;
  std::string only;  // one section: compare, burst, sweep or floods
};

// Sender stamps packets with this clock and MeasuringSink subtracts the stamp from a later reading
// of it, so both ends must keep using this function. The stamps mean something only inside this
// process.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(core::MonoClock::now().time_since_epoch()).count();
}

// Reads the CPU clock of another thread, which must not have been joined yet. A clock that cannot
// be had counts as 0. Callers subtract two readings, so only the growth between them matters.
double thread_cpu_s(pthread_t thread) {
  clockid_t id{};
  if (pthread_getcpuclockid(thread, &id) != 0) {
    return 0;
  }
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of every thread of a process, from /proc/<pid>/task/*/schedstat.
double process_cpu_s(int pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) {
    return 0;
  }
  double total = 0;
  // The sum covers the threads that exist at the moment of reading. Callers take the difference of
  // two sums, so the figure describes threads that live through the whole run.
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') {
      continue;
    }
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    unsigned long long ns = 0;
    // The first field of schedstat is the time spent on a CPU, in nanoseconds. A thread that ended
    // after it was listed fails this read and adds nothing.
    if (in >> ns) {
      total += static_cast<double>(ns) / 1e9;
    }
  }
  ::closedir(dir);
  return total;
}

// Datagrams the kernel dropped on a process's UDP sockets bound to `port`
// (the last column of /proc/<pid>/net/udp, which shows that process's
// network namespace).
unsigned long long udp_drops(int pid, std::uint16_t port) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/net/udp");
  std::string line;
  // The first line holds the column titles.
  std::getline(in, line);
  char wanted[8];
  // The table prints ports as four upper-case hex digits after a colon, so port 6454 becomes
  // ":1936". That is five characters and the terminator, which fit the eight bytes.
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  unsigned long long drops = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sl, local, word, last;
    fields >> sl >> local;
    // Only the tail of the local address is compared, so a socket on the port counts whatever
    // address it is bound to, and several such sockets are added up.
    if (local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0) {
      continue;
    }
    // Reading to the end of the line keeps its last word, the drop count, without relying on the
    // number of columns before it.
    while (fields >> word) {
      last = word;
    }
    drops += std::strtoull(last.c_str(), nullptr, 10);
  }
  return drops;
}

// utime + stime of a process from /proc/<pid>/stat, in seconds (10 ms steps):
// a cross-check of the schedstat figure.
double process_stat_cpu_s(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted only after the last closing one.
  const auto close = text.rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Skipping the parenthesis and the space after it leaves field 3, the state, as the first word.
  // Counting from 3 therefore keeps the documented field numbers, 14 for utime and 15 for stime.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) {
      utime = std::strtoull(field.c_str(), nullptr, 10);
    } else if (i == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
    }
  }
  // Both values are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long current_rss_kib() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    // The second number in statm is the resident set in pages. With 4096-byte pages each one
    // counts as 4 KiB below, and a failed read reports 0.
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
      resident = 0;
    }
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Every record carries the sender's send time in bytes 0..7 and a serial
// number in bytes 8..15: latency, and which frames of a universe arrived.
class MeasuringSink final : public core::FrameSink {
 public:
  // Port addresses have 15 bits, so the default 0xFFFF matches no universe and watchedSerials
  // stays empty.
  explicit MeasuringSink(std::uint16_t watched = 0xFFFF) : watched_(watched) {}
  bool send(std::vector<std::uint8_t> batch) override {
    // Taken once, before parsing and before the lock, so every record of the batch gets the same
    // arrival time and neither step adds to the latency.
    const std::int64_t now = now_ns();
    const auto records = core::parse_frame_batch(batch);
    std::lock_guard lock(mutex);
    for (const auto& r : records.value_or(std::vector<core::FrameRecord>{})) {
      // Stamp and serial together need 16 bytes; a shorter record cannot be measured and is passed
      // over.
      if (r.data.size() < 16) {
        continue;
      }
      std::int64_t sent = 0;
      std::uint64_t serial = 0;
      std::memcpy(&sent, r.data.data(), 8);
      std::memcpy(&serial, r.data.data() + 8, 8);
      latencies_us.push_back(static_cast<double>(now - sent) / 1000.0);
      if (r.portAddress == watched_) {
        watchedSerials.insert(serial);
      }
    }
    return true;
  }
  // Guards latencies_us and watchedSerials. The main thread must hold it to read them, since the
  // pump may still be delivering.
  std::mutex mutex;
  std::vector<double> latencies_us;
  // Being a set, it counts a frame once even if the same serial is delivered again.
  std::set<std::uint64_t> watchedSerials;

 private:
  std::uint16_t watched_;
};

// Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. The socket
// is closed before returning so that the node can bind the port itself; if the node then fails to
// start, start_node ends the run.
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

// The host is given in host byte order and converted here, which lets many_sources step through
// loopback addresses by plain addition.
sockaddr_in address(std::uint16_t port, std::uint32_t host = INADDR_LOOPBACK) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(host);
  return sa;
}

// The real node on loopback as the benchmarks run it (no broadcast replies); a node that does not start ends the run.
core::ArtNetNode start_node(const core::NodeEnvironment& env, core::FrameCallback callback) {
  core::NodeConfig config = core::default_node_config();
  config.replyBroadcast = false;
  auto launched = core::launch_node(config, std::move(callback), env);
  if (!launched) {
    std::fprintf(stderr, "node did not start: %s\n", launched.error().text().c_str());
    std::exit(1);
  }
  return std::move(*launched);
}

// The node, a pump that also builds the status record every 500 ms, and a
// measuring subscriber.
struct Rig {
  // Puts the chain together from the far end: the sink subscribes to the feed before the node
  // starts, so no frame can arrive ahead of its subscriber, and the pump thread comes last, when
  // everything it uses exists.
  explicit Rig(int receive_buffer = core::kReceiveBufferRequest, std::uint16_t watched = 0xFFFF,
               std::chrono::microseconds gather = core::kReceiveGather)
      : sink(std::make_shared<MeasuringSink>(watched)) {
    port = free_port();
    subscribe_dmx(*feed, "main", sink);
    core::NodeEnvironment env;
    env.port = port;
    env.receiveBuffer = receive_buffer;
    env.receiveGather = gather;
    node = start_node(env, core::frame_callback_for(feed));
    pump_thread = std::jthread([this](std::stop_token stop) {
      pump_handle = pthread_self();
      ::pthread_setname_np(pump_handle, "lumiko pump");
      core::PumpHooks hooks;
      hooks.emit_status = [this] {
        core::StatusInputs in;
        in.node = core::snapshot_node(node);
        // Only the size is kept. It is atomic because the pump thread stores it while the main
        // thread reads it during the sweep.
        statusBytes = core::status_to_json(core::build_status(std::move(in))).size();
      };
      core::Pump pump(*feed, core::steady_clock(), std::move(hooks));
      // pump_loop, plus a record of the longest tick (sleep and work) while frames flow
      auto last = core::MonoClock::now();
      const pthread_t self = pthread_self();
      // Takes two measures of a tick. The CPU figure covers pump.tick() alone, while the wall
      // figure runs from the end of the previous tick and so includes the sleep between them. Only
      // this thread writes the two maxima; they are atomic for the main thread, which prints them.
      const auto timed_tick = [&] {
        const double cpu_before = thread_cpu_s(self);
        const bool had_frames = pump.tick();
        const double work = thread_cpu_s(self) - cpu_before;
        const auto done = core::MonoClock::now();
        longestTickUs = std::max<std::int64_t>(
            longestTickUs, std::chrono::duration_cast<std::chrono::microseconds>(done - last).count());
        longestWorkUs = std::max<std::int64_t>(longestWorkUs, static_cast<std::int64_t>(work * 1e6));
        last = done;
        return had_frames;
      };
      std::chrono::milliseconds pause = core::kPumpTick;
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(pause);
        // A shorter gathering pause holds for one sleep only; after that the normal tick length
        // applies again.
        pause = core::kPumpTick;
        if (timed_tick()) {
          continue;
        }
        // Reached after a tick without frames. The thread now waits for a change instead of
        // ticking on. When frames changed, it leaves with the short gathering pause; otherwise it
        // ticks once, which keeps the status record on time, and goes on waiting unless that tick
        // found frames.
        while (!stop.stop_requested()) {
          if (core::wait_for_changed_frames(*feed, stop, pump.until_status_due())) {
            pause = core::kPumpGather;
            break;
          }
          if (pump.tick()) {
            break;
          }
        }
        last = core::MonoClock::now();  // a rest is no late tick
      }
    });
    // Gives the new thread time to store pump_handle, which pump_cpu_s reads from the main thread.
    std::this_thread::sleep_for(50ms);
  }

  // The Art-Net socket threads.
  double node_cpu_s() {
    double total = 0;
    for (auto& t : node.threads) {
      total += thread_cpu_s(t.native_handle());
    }
    return total;
  }
  double pump_cpu_s() { return thread_cpu_s(pump_handle); }
  double engine_cpu_s() { return node_cpu_s() + pump_cpu_s(); }

  std::uint64_t accepted() {
    std::uint64_t frames = 0;
    // The node's threads keep updating these counters, so the sum is taken under their lock. It
    // adds the frames of the universes in the table; run_load compares it with the number sent.
    std::lock_guard lock(node.sharedState->stateMutex);
    for (const auto& [port_address, u] : node.sharedState->state.universes) {
      frames += u.frames;
    }
    return frames;
  }

  std::size_t universes_kept() {
    std::lock_guard lock(node.sharedState->stateMutex);
    return node.sharedState->state.universes.size();
  }

  std::uint16_t port = 0;
  std::shared_ptr<core::LiveFeed> feed = std::make_shared<core::LiveFeed>();
  std::shared_ptr<MeasuringSink> sink;
  core::ArtNetNode node;
  pthread_t pump_handle{};
  std::atomic<std::size_t> statusBytes{0};
  std::atomic<std::int64_t> longestTickUs{0};
  std::atomic<std::int64_t> longestWorkUs{0};
  // Must stay the last member. Members are destroyed in reverse order, so this thread is asked to
  // stop and joined first, while the feed, the node and the counters it uses still exist.
  std::jthread pump_thread;
};

// Takes its own copy because it sorts. The index is rounded down: for 100 values and p = 0.99 it
// is 98, the second largest. An empty list gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// For an even count this is the lower of the two middle values: of four, index 1.
double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// One ArtDmx of 512 channels, reused: stamp, serial, universe and sequence
// are written in place before each send.
class Sender {
 public:
  // The timer slack set here belongs to the calling thread, so a Sender must be made on the thread
  // that paces its sends.
  Sender()
      : fd_(::socket(AF_INET, SOCK_DGRAM, 0)), packet_(core::artnet::build_dmx(1, 0, std::vector<std::uint8_t>(512))) {
    int big = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // precise pacing
  }
  // The object owns its socket and closes it in the destructor; a copy would close the same
  // descriptor twice.
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { ::close(fd_); }

  void add(const sockaddr_in& to) { targets_.push_back(to); }

  void send(std::uint16_t universe) {
    const std::int64_t stamp = now_ns();
    ++serial_;
    // The ArtDmx header takes 18 bytes, so offsets 18 and 26 are channel bytes 0 and 8, the places
    // where MeasuringSink reads them. Both sides copy in host byte order.
    std::memcpy(packet_.data() + 18, &stamp, 8);
    std::memcpy(packet_.data() + 26, &serial_, 8);
    // Runs from 1 to 255 and skips 0, which in Art-Net means that sequencing is off. One counter
    // serves all universes: with 256 of them, a universe sees its number move on by 256 - 255 = 1
    // each round.
    sequence_ = static_cast<std::uint8_t>(sequence_ == 255 ? 1 : sequence_ + 1);
    packet_[12] = sequence_;
    // The port address is split into its low byte and its upper seven bits: universe 300, 0x012C,
    // is written as 0x2C and 0x01.
    packet_[14] = static_cast<std::uint8_t>(universe & 0xFF);
    packet_[15] = static_cast<std::uint8_t>((universe >> 8) & 0x7F);
    for (const auto& to : targets_) {
      if (::sendto(fd_, packet_.data(), packet_.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) {
        // Counts datagrams, not calls: with two targets one call can add 2, which run_load allows
        // for.
        ++sent;
      }
    }
  }

  std::uint64_t sent = 0;
  [[nodiscard]] std::uint64_t last_serial() const { return serial_; }

 private:
  int fd_;
  std::vector<std::uint8_t> packet_;
  std::vector<sockaddr_in> targets_;
  std::uint64_t serial_ = 0;
  std::uint8_t sequence_ = 0;
};

// Callers fill this by position, so a new or moved field changes the meaning of their lists. Add
// fields at the end.
struct Load {
  int universes = 256;
  double rateHz = 44;
  bool paced = true;  // spread evenly over the period, or all in one burst
  bool olad = false;  // send every packet to olad as well
  int receiveBuffer = core::kReceiveBufferRequest;
  std::chrono::microseconds gather = core::kReceiveGather;
  std::uint16_t first = 0;  // the first universe's port address
};

// CPU and wall times are in seconds and are growth over the run; p50 and p99 are in milliseconds.
struct Result {
  std::uint64_t sent = 0;      // to the node
  std::uint64_t accepted = 0;  // by the node
  double wall = 0;
  double nodeCpu = 0;  // Art-Net threads
  double pumpCpu = 0;  // the pump, including the subscriber's and the status record's work
  double oladCpu = 0;
  double oladStatCpu = 0;
  unsigned long long oladDrops = 0;
  double p50 = 0;
  double p99 = 0;
  std::size_t receiveBuffer = 0;
  std::size_t statusBytes = 0;

  [[nodiscard]] double loss() const {
    // Taking the smaller of the two keeps the unsigned subtraction from wrapping if more were
    // accepted than sent. For 1000 sent and 990 accepted the loss is 1 %.
    return sent ? 100.0 * static_cast<double>(sent - std::min(sent, accepted)) / static_cast<double>(sent) : 0;
  }
  // The base is packets sent, not accepted: 0.2 s of CPU over 40,000 sent gives 0.05. Lost packets
  // therefore lower this figure, so read it together with the loss.
  [[nodiscard]] double node_per_10k() const { return sent ? 1e4 * nodeCpu / static_cast<double>(sent) : 0; }
  [[nodiscard]] double engine_per_10k() const {
    return sent ? 1e4 * (nodeCpu + pumpCpu) / static_cast<double>(sent) : 0;
  }
  [[nodiscard]] double olad_per_10k() const { return sent ? 1e4 * oladCpu / static_cast<double>(sent) : 0; }
  [[nodiscard]] double node_core_pct() const { return wall > 0 ? 100.0 * nodeCpu / wall : 0; }
};

// Each run gets a fresh node, pump and sink, so counts start from zero and need no earlier reading
// to subtract. The CPU clocks are read once the rig is up, which leaves its start-up out.
Result run_load(const Options& options, const Load& load) {
  Rig rig(load.receiveBuffer, 0xFFFF, load.gather);
  Sender sender;
  sender.add(address(rig.port));
  const bool with_olad = load.olad && options.oladPid > 0;
  if (with_olad) {
    sockaddr_in olad{};
    olad.sin_family = AF_INET;
    olad.sin_port = htons(core::artnet::kPort);
    ::inet_pton(AF_INET, options.oladIp.c_str(), &olad.sin_addr);
    sender.add(olad);
  }
  const unsigned long long drops_before = with_olad ? udp_drops(options.oladPid, core::artnet::kPort) : 0;
  const double node_before = rig.node_cpu_s();
  const double pump_before = rig.pump_cpu_s();
  const double olad_before = with_olad ? process_cpu_s(options.oladPid) : 0;
  const double olad_stat_before = with_olad ? process_stat_cpu_s(options.oladPid) : 0;
  const auto start = core::MonoClock::now();
  const auto end =
      start + std::chrono::duration_cast<core::MonoClock::duration>(std::chrono::duration<double>(options.seconds));
  const auto period = std::chrono::duration<double>(1.0 / load.rateHz);
  // At 44 Hz a period is 22.7 ms; spread over 256 universes that is one packet about every 89
  // microseconds.
  const auto gap = period / load.universes;
  std::uint64_t round = 0;
  while (core::MonoClock::now() < end) {
    // Each round's time is worked out from the common start, not from the round before, so delays
    // do not add up. A late sender finds its wake-up times already past and sends without sleeping
    // until it has caught up.
    const auto round_start =
        start + std::chrono::duration_cast<core::MonoClock::duration>(period * static_cast<double>(round));
    for (int u = 0; u < load.universes; ++u) {
      if (load.paced) {
        std::this_thread::sleep_until(round_start + std::chrono::duration_cast<core::MonoClock::duration>(gap * u));
      }
      sender.send(static_cast<std::uint16_t>(load.first + u));
    }
    ++round;
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<core::MonoClock::duration>(period * static_cast<double>(round)));
  }
  Result r;
  r.wall = std::chrono::duration<double>(core::MonoClock::now() - start).count();
  // Lets packets still queued in the socket reach the node and the subscriber before the counters
  // are read. The wall time is taken before this pause, so the pause does not dilute the share of
  // a core.
  std::this_thread::sleep_for(100ms);
  r.nodeCpu = rig.node_cpu_s() - node_before;
  r.pumpCpu = rig.pump_cpu_s() - pump_before;
  if (with_olad) {
    r.oladCpu = process_cpu_s(options.oladPid) - olad_before;
    r.oladStatCpu = process_stat_cpu_s(options.oladPid) - olad_stat_before;
    r.oladDrops = udp_drops(options.oladPid, core::artnet::kPort) - drops_before;
  }
  // Both targets raise the sender's count, so half of it is the node's share.
  r.sent = with_olad ? sender.sent / 2 : sender.sent;
  r.accepted = rig.accepted();
  r.receiveBuffer = rig.node.receiveBufferBytes.empty() ? 0 : rig.node.receiveBufferBytes[0];
  r.statusBytes = rig.statusBytes.load();
  // Needed because the pump is still running. Declared after the rig, the lock is released before
  // the rig is torn down; held any longer, it could block the pump in the sink while the rig waits
  // to join it.
  std::lock_guard lock(rig.sink->mutex);
  r.p50 = percentile(rig.sink->latencies_us, 0.5) / 1000.0;
  r.p99 = percentile(rig.sink->latencies_us, 0.99) / 1000.0;
  return r;
}

void compare_with_olad(const Options& options, int universes, double rate_hz) {
  std::vector<double> node, engine, olad, olad_stat, ratio, engine_ratio, loss, pct;
  unsigned long long olad_drops = 0;
  Result last;
  for (int i = 0; i < options.repeats; ++i) {
    // olad's four input ports listen on port addresses 1..4
    last =
        run_load(options, Load{universes, rate_hz, true, true, core::kReceiveBufferRequest, core::kReceiveGather, 1});
    node.push_back(last.node_per_10k());
    engine.push_back(last.engine_per_10k());
    pct.push_back(last.node_core_pct());
    loss.push_back(last.loss());
    // A zero olad figure would be divided by below, so such a run is left out of all the olad
    // lists, which can then be shorter than the node's or empty.
    if (options.oladPid > 0 && last.olad_per_10k() > 0) {
      olad.push_back(last.olad_per_10k());
      olad_stat.push_back(1e4 * last.oladStatCpu / static_cast<double>(last.sent));
      // The ratio is formed within one run, where both programs got the same packets, and the
      // median is taken over these ratios, not over the two programs separately.
      ratio.push_back(last.node_per_10k() / last.olad_per_10k());
      engine_ratio.push_back(last.engine_per_10k() / last.olad_per_10k());
      olad_drops += last.oladDrops;
    }
  }
  // Needs at least one value. The node's lists have one because main raises the repeats to 1 or
  // more; the olad lists are tested for being empty before use.
  const auto range = [](const std::vector<double>& v) {
    return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  };
  std::printf("%4d universes x %4.0f Hz paced, %d runs, CPU s per 10k packets (median, min..max):\n", universes,
              rate_hz, options.repeats);
  std::printf(
      "     lumiko Art-Net threads %.4f (%.4f..%.4f) = %.1f %% of a core; with the pump %.4f (%.4f..%.4f); "
      "loss %.2f %% (worst run); latency to the subscriber p50 %.1f ms p99 %.1f ms\n",
      median(node), range(node).first, range(node).second, median(pct), median(engine), range(engine).first,
      range(engine).second, range(loss).second, last.p50, last.p99);
  if (!olad.empty()) {
    std::printf(
        "     olad (whole process) %.4f (%.4f..%.4f; %.4f from /proc/<pid>/stat), kernel drops %llu; lumiko/olad: "
        "Art-Net threads %.2f (%.2f..%.2f), with the pump %.2f (%.2f..%.2f)\n",
        median(olad), range(olad).first, range(olad).second, median(olad_stat), olad_drops, median(ratio),
        range(ratio).first, range(ratio).second, median(engine_ratio), range(engine_ratio).first,
        range(engine_ratio).second);
  }
}

void burst_loss(const Options& options, int universes, int receive_buffer, const char* label,
                std::chrono::microseconds gather = core::kReceiveGather) {
  std::vector<double> loss, pct;
  Result r;
  for (int i = 0; i < options.repeats; ++i) {
    // Unpaced at 44 Hz: every universe is sent back to back, then the sender rests until the next
    // period, so the receive buffer has to hold what the node has not yet read.
    r = run_load(options, Load{universes, 44, false, false, receive_buffer, gather});
    loss.push_back(r.loss());
    pct.push_back(r.node_core_pct());
  }
  std::printf(
      "%4d universes in one burst every 22.7 ms, %s (granted %zu bytes), %d runs: loss %.2f %% (max %.2f %%), "
      "%.1f %% of a core\n",
      universes, label, r.receiveBuffer, options.repeats, median(loss), *std::max_element(loss.begin(), loss.end()),
      median(pct));
}

// One ArtDmx for every port address (32,768 in 0.7 s) while universe 1 runs
// at 44 Hz for the whole test.
void sweep() {
  constexpr std::uint16_t kWatched = 1;
  Rig rig(core::kReceiveBufferRequest, kWatched);
  Sender sender;
  sender.add(address(rig.port));
  const long rss_before = current_rss_kib();
  const auto start = core::MonoClock::now();
  const auto period = std::chrono::duration_cast<core::MonoClock::duration>(std::chrono::duration<double>(1.0 / 44));
  // The whole test takes 2 + 0.7 + 3 = 5.7 s: quiet lead-in, sweep, and a tail long enough to
  // measure the load once things have settled.
  const auto sweep_start = start + 2s;
  const auto sweep_end = sweep_start + 700ms;
  const auto end = sweep_end + 3s;
  auto next_frame = start;
  int swept = 0;
  std::uint64_t watched_sent = 0;
  // Serials are shared with the sweep's packets, so those of the watched universe are not
  // consecutive. Each is noted with its phase to be looked up in the sink afterwards.
  std::vector<std::pair<std::uint64_t, int>> watched_frames;
  double cpu_mark = rig.engine_cpu_s();
  double baseline = 0;
  double after = 0;
  std::size_t status_during = 0;
  bool baseline_taken = false;
  bool after_started = false;
  bool after_taken = false;
  while (core::MonoClock::now() < end) {
    const auto now = core::MonoClock::now();
    if (now >= next_frame) {
      sender.send(kWatched);
      ++watched_sent;
      // 0 before the sweep, 1 during it, 2 after it
      const int phase = now < sweep_start ? 0 : now < sweep_end ? 1 : 2;
      watched_frames.emplace_back(sender.last_serial(), phase);
      // Advancing by the period, not from the current time, keeps the average at 44 Hz when a pass
      // of the loop comes late.
      next_frame += period;
    }
    if (!baseline_taken && now >= start + 1s) {  // 1 s..2 s: the 44 Hz universe alone
      cpu_mark = rig.engine_cpu_s();
      baseline_taken = true;
    }
    if (now >= sweep_start && swept < 32768) {
      // Zero stands for not yet measured. The first sweep pass closes the window opened at 1 s,
      // which is about one second long, so the CPU seconds times 100 are the percentage of a core.
      if (baseline == 0) {
        baseline = rig.engine_cpu_s() - cpu_mark;
      }
      // 32,768 spread over 0.7 s, in runs of 64
      const auto due =
          static_cast<int>(std::min(32768.0, 32768.0 * std::chrono::duration<double>(now - sweep_start).count() / 0.7));
      // The number due follows the clock: 0.35 s into the sweep it is 16,384. The limit of 64 a
      // pass lets the loop return to the 44 Hz universe even when the sweep is behind.
      for (int n = 0; swept < due && n < 64; ++n, ++swept) {
        // The watched address is counted as swept but not sent, so its frames come only from the
        // 44 Hz stream.
        if (swept != kWatched) {
          sender.send(static_cast<std::uint16_t>(swept));
        }
      }
      // The pump replaces the size with every record, so the largest one seen has to be kept here.
      status_during = std::max(status_during, rig.statusBytes.load());
    }
    if (!after_started && now >= sweep_end + 1s) {  // the second after the first second
      cpu_mark = rig.engine_cpu_s();
      after_started = true;
    }
    if (after_started && !after_taken && now >= sweep_end + 2s) {
      after = rig.engine_cpu_s() - cpu_mark;
      after_taken = true;
    }
    std::this_thread::sleep_for(200us);
  }
  std::this_thread::sleep_for(100ms);
  std::size_t delivered = 0;
  std::array<int, 3> phase_sent{};
  std::array<int, 3> phase_delivered{};
  {
    std::lock_guard lock(rig.sink->mutex);
    delivered = rig.sink->watchedSerials.size();
    for (const auto& [serial, phase] : watched_frames) {
      ++phase_sent[phase];
      phase_delivered[phase] += rig.sink->watchedSerials.contains(serial) ? 1 : 0;
    }
  }
  std::uint64_t watched_accepted = 0;
  {
    std::lock_guard lock(rig.node.sharedState->stateMutex);
    if (const auto* u = rig.node.sharedState->state.universes.find(kWatched)) {
      watched_accepted = u->frames;
    }
  }
  // What one status record costs now (built and serialised as the pump does).
  const auto self_cpu = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  const double status_before = self_cpu();
  // Averages 20 records on this thread's own CPU clock, so the pump's work at the same time is not
  // included.
  for (int i = 0; i < 20; ++i) {
    core::StatusInputs in;
    in.node = core::snapshot_node(rig.node);
    (void)core::status_to_json(core::build_status(std::move(in)));
  }
  std::printf("one status record after the sweep: %.2f ms CPU to build and serialise\n",
              (self_cpu() - status_before) / 20 * 1000);
  std::printf("44 Hz universe frames delivered: %d of %d before the sweep, %d of %d during it, %d of %d after it\n",
              phase_delivered[0], phase_sent[0], phase_delivered[1], phase_sent[1], phase_delivered[2], phase_sent[2]);
  std::printf("pump: longest tick %.1f ms from end to end (wall), most CPU in one tick %.1f ms\n",
              static_cast<double>(rig.longestTickUs) / 1000.0, static_cast<double>(rig.longestWorkUs) / 1000.0);
  std::printf(
      "port-address sweep (32,768 in 0.7 s) beside a 44 Hz universe: universes kept %zu (cap %zu), RSS %+ld KiB, "
      "status record %zu bytes at most during, %zu after; node+pump CPU %.1f %% of a core before, %.1f %% in the "
      "second after the first second after; 44 Hz universe: %llu frames sent, %llu accepted by the node, %zu "
      "delivered\n",
      rig.universes_kept(), core::kMaxUniverses, current_rss_kib() - rss_before, status_during, rig.statusBytes.load(),
      100.0 * baseline, 100.0 * after, static_cast<unsigned long long>(watched_sent),
      static_cast<unsigned long long>(watched_accepted), delivered);
}

// As fast as the sender can go on a handful of universes.
void unpaced(const Options& options) {
  // At 1e6 Hz a round of 64 is due every microsecond, far less than sending it takes, so the
  // sender falls behind at once and hardly ever sleeps.
  Result r = run_load(options, Load{64, 1e6, false, false});
  std::printf("  64 universes unpaced: %.0f packets/s sent, loss %.2f %%, %.2f us CPU a packet, latency p99 %.2f ms\n",
              static_cast<double>(r.sent) / r.wall, r.loss(),
              1e6 * r.nodeCpu / static_cast<double>(std::max<std::uint64_t>(r.accepted, 1)), r.p99);
}

// One DMX packet from each of `senders` distinct source sockets.
void many_sources(int senders) {
  Rig rig;
  const long rss_before = current_rss_kib();
  const sockaddr_in to = address(rig.port);
  // The sink takes the first 16 of these bytes for a stamp and a serial, so its latencies mean
  // nothing here; this test prints none.
  std::vector<std::uint8_t> data(24, 1);
  int sent = 0;
  for (int i = 0; i < senders; ++i) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const std::uint32_t host = INADDR_LOOPBACK + 1 + static_cast<std::uint32_t>(i / 50000);  // 127.0.0.2, .3, ...
    // Ports run from 10000 to 59999, then the next loopback address starts over: sender 50,000 has
    // port 10000 again but another host, so the source stays distinct.
    const sockaddr_in from = address(static_cast<std::uint16_t>(10000 + i % 50000), host);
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
    // A short pause after every 2000 senders gives the node time to empty its receive buffer.
    if (i % 2000 == 1999) {
      std::this_thread::sleep_for(2ms);
    }
  }
  std::this_thread::sleep_for(300ms);
  std::size_t table = 0;
  {
    std::lock_guard lock(rig.node.sharedState->stateMutex);
    table = rig.node.sharedState->state.sequences.size();
  }
  std::printf("%d distinct source sockets: sent %d, accepted %llu, sender table holds %zu (cap %zu), RSS %+ld KiB\n",
              senders, sent, static_cast<unsigned long long>(rig.accepted()), table, core::kMaxSequenceSenders,
              current_rss_kib() - rss_before);
}

// How long stopping a running node takes (its threads see the stop at their next receive time-out): what a quit
// waits for the node.
void stopping(int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    core::NodeEnvironment env;
    env.port = free_port();
    core::ArtNetNode node = start_node(env, [](std::uint16_t, std::span<const std::uint8_t>) {});
    // Only stop_node is timed; finding a port and starting the node lie outside the measurement.
    const auto before = core::MonoClock::now();
    core::stop_node(node);
    ms.push_back(std::chrono::duration<double, std::milli>(core::MonoClock::now() - before).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("stopping the node: median %.0f ms, longest %.0f ms (%d stops)\n", ms[ms.size() / 2], ms.back(), runs);
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each result as it is printed, even when the output goes to a file or a
  // pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Null for the last argument, so an option without its value fails every test below and ends
    // in the usage message.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--seconds" && value) {
      options.seconds = std::atof(value);
    } else if (arg == "--repeats" && value) {
      options.repeats = std::max(1, std::atoi(value));
    } else if (arg == "--olad-pid" && value) {
      options.oladPid = std::atoi(value);
    } else if (arg == "--olad-ip" && value) {
      options.oladIp = value;
    } else if (arg == "--only" && value) {
      options.only = value;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seconds S] [--repeats N] [--olad-pid PID --olad-ip ADDRESS] [--only "
                   "compare|burst|sweep|floods|stop]\n",
                   argv[0]);
      return 2;
    }
    // Steps over the value just used; the loop's own step then reaches the next option.
    ++i;
  }
  std::printf("Art-Net ingest, 512-channel ArtDmx on loopback, %.1f s a run; CPU is CPU time per 10,000 packets sent\n",
              options.seconds);
  const auto section = [&](const char* name) { return options.only.empty() || options.only == name; };
  if (section("compare")) {
    std::printf("-- beside olad (%s)\n",
                options.oladPid > 0 ? ("pid " + std::to_string(options.oladPid)).c_str() : "not running: lumiko alone");
    // Both rows send the same number of packets, 4 x 2816 = 256 x 44 = 11,264 a second, so they
    // differ only in how many universes these are spread over.
    compare_with_olad(options, 4, 2816);
    compare_with_olad(options, 256, 44);
  }
  if (section("burst")) {
    std::printf("-- burst loss\n");
    for (const int universes : {128, 192, 256}) {
      burst_loss(options, universes, core::kReceiveBufferRequest, "default request");
    }
    burst_loss(options, 256, 212992, "as under a stock net.core.rmem_max of 212992");
    // The same load and buffer as the row before, with the gathering time set to zero, so the two
    // rows show what gathering does to the loss.
    burst_loss(options, 256, 212992, "stock rmem_max, no receive gathering", std::chrono::microseconds{0});
  }
  if (section("sweep")) {
    std::printf("-- port-address sweep\n");
    sweep();
  }
  if (section("floods")) {
    std::printf("-- floods\n");
    unpaced(options);
    many_sources(100000);
  }
  if (section("stop")) {
    std::printf("-- stopping\n");
    stopping(20);
  }
  return 0;
}
