// Recording and playback figures:
//   record_frame: write system calls per 1,000 recorded frames (from the
//   process's own syscw count in /proc/self/io) and CPU time per frame, for
//   256 universes at 44 Hz with every frame changed (the worst case) and with
//   unchanged frames (the common case);
//   the player: lateness of each frame at the frame store's sink (when it
//   arrives minus when it was due), p50 and p99, at speeds 1, 10 and 100.
//
//   bench_recording [seconds of DMX to record, default 10]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumiko/core/player.hpp"
#include "lumiko/core/recorder.hpp"

namespace core = lumiko::core;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::uint64_t write_syscalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return 0;
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A clock the recorder reads: stepped by the bench, so 44 Hz is simulated
// without sleeping.
class SteppedClock final : public core::Clock {
 public:
  core::MonoTime now() const override { return now_; }
  void advance(std::chrono::microseconds by) { now_ += by; }

 private:
  core::MonoTime now_{std::chrono::seconds(1000)};
};

void bench_record(const fs::path& folder, int seconds, bool changing) {
  constexpr int kUniverses = 256;
  constexpr int kRate = 44;
  SteppedClock clock;
  auto recorder = core::start_recorder(folder / (changing ? "changing.lumikorec" : "steady.lumikorec"),
                                       {"bench", "2026-01-01T00:00:00.000Z", "live", "0.35.0"}, clock);
  if (!recorder) {
    std::fprintf(stderr, "cannot record: %s\n", recorder.error().message.c_str());
    return;
  }
  std::vector<std::uint8_t> data(512);
  const std::uint64_t syscw_before = write_syscalls();
  const double cpu_before = cpu_seconds();
  std::uint64_t offered = 0;
  for (int tick = 0; tick < seconds * kRate; ++tick) {
    for (int u = 0; u < kUniverses; ++u) {
      for (std::size_t c = 0; c < data.size(); ++c) {
        data[c] = static_cast<std::uint8_t>(changing ? (c + static_cast<std::size_t>(tick) + u) : (c + u));
      }
      (*recorder)->record_frame(static_cast<std::uint16_t>(u), data);
      ++offered;
    }
    clock.advance(std::chrono::microseconds(1000000 / kRate));
  }
  const double cpu = cpu_seconds() - cpu_before;
  const std::uint64_t syscw = write_syscalls() - syscw_before;
  const std::uint64_t written = (*recorder)->frames;
  auto summary = core::finish_recording(std::move(*recorder), static_cast<std::uint32_t>(seconds * 1000));
  std::printf("record_frame, %s frames: %llu offered, %llu written, %.2f write calls per 1,000 offered, "
              "%.3f us CPU per frame (incl. making the frame), %.2f %% of one core at 256 x 44 Hz; file %.1f MB\n",
              changing ? "changing" : "unchanged", static_cast<unsigned long long>(offered),
              static_cast<unsigned long long>(written), 1000.0 * static_cast<double>(syscw) / static_cast<double>(offered),
              1e6 * cpu / static_cast<double>(offered), 100.0 * cpu / seconds,
              summary ? static_cast<double>(summary->sizeBytes) / 1e6 : 0.0);
}

void bench_player(double speed) {
  // About 2 s of wall time at each speed: 8 universes at 44 Hz.
  constexpr int kUniverses = 8;
  const int ticks = static_cast<int>(2.0 * speed * 44);
  core::Recording recording;
  recording.meta = {"bench", "c", "live", "0.35.0"};
  for (int tick = 0; tick < ticks; ++tick) {
    for (int u = 0; u < kUniverses; ++u) {
      std::vector<std::uint8_t> data(512, static_cast<std::uint8_t>(1 + tick % 200));
      recording.frames.push_back({static_cast<std::uint32_t>(tick * 1000 / 44), static_cast<std::uint16_t>(u), data});
    }
  }
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, Clock::time_point>> arrivals;
  bool armed = false;
  std::vector<std::uint32_t> times;
  times.reserve(recording.frames.size());
  auto feed = std::make_shared<core::LiveFeed>();
  core::reset_frame_store(*feed, core::FrameSource::replay);
  const auto store = core::player_frame_sink(feed);
  // The sink of the application, plus a note of when each frame got there.
  std::size_t next_index = 0;
  const auto frames_copy = recording.frames;
  core::PlayerSink sink = [&](std::uint16_t port, std::span<const std::uint8_t> data) {
    store(port, data);
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    if (!armed || data[0] == 0) return;
    // Frames arrive in file order: match by the next expected index.
    while (next_index < frames_copy.size() && frames_copy[next_index].t == 0) ++next_index;
    if (next_index < frames_copy.size()) arrivals.emplace_back(frames_copy[next_index++].t, now);
  };
  const std::uint32_t duration = core::recording_duration(recording);
  auto player = core::start_player(std::move(recording), "bench.lumikorec", sink, 0);
  if (!player) return;
  auto& state = *(*player)->state;
  state.pause(duration);
  state.set_speed(duration, speed);
  state.seek(duration, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Clock::time_point start;
  {
    std::lock_guard lock(mutex);
    armed = true;
    start = Clock::now();
  }
  state.play(duration);
  while (!state.view().finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  core::stop_player(std::move(*player));
  std::vector<double> late;
  for (const auto& [t, at] : arrivals) {
    const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(t / speed));
    late.push_back(std::chrono::duration<double, std::milli>(at - due).count());
  }
  std::sort(late.begin(), late.end());
  const auto pct = [&](double p) { return late.empty() ? 0.0 : late[std::min(late.size() - 1, static_cast<std::size_t>(p * static_cast<double>(late.size())))]; };
  std::printf("player at speed %g: %zu frames, lateness p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", speed, late.size(),
              pct(0.5), pct(0.99), late.empty() ? 0.0 : late.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const fs::path folder = fs::temp_directory_path() / ("lumiko-bench-recording-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  bench_record(folder, seconds, true);
  bench_record(folder, seconds, false);
  fs::remove_all(folder);
  for (const double speed : {1.0, 10.0, 100.0}) bench_player(speed);
  return 0;
}
