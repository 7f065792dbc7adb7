// Look placement into a 64 MiB venues file, read-back included: 128 looks
// (every slot of the venue, 8 of them with an aim that makes a new Position),
// and 8 aims alone as the autoloop send places them. Reports the time of each
// placement and the heap it needs beyond the file itself.
//
//   bench_look_placement [runs]
//
// The file: the real project 805f6c9 beside the repository with the grafted
// 2.11 slot table (a synthetic one when the samples are absent), grown to
// 64 MiB by fixture-profile channel records before its footer, so that the
// changes lie early and nearly the whole file moves behind them.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/placement.hpp"
#include "lumiko/soundswitch_send_testing/grown_venues.hpp"

// Heap in use and its high-water mark, counted by every allocation.
namespace {
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};

void* counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const std::size_t now = heap_now += malloc_usable_size(p);
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) noexcept {
  if (!p) return;
  heap_now -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using namespace lumiko::soundswitch;
namespace fs = std::filesystem;

constexpr std::size_t target_size = 64u << 20;

struct Figures {
  double ms = 0;
  double cpu_ms = 0;
  std::size_t heap = 0;
};

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename Place>
Figures measure(Place place) {
  const std::size_t before = heap_now.load();
  heap_peak = before;
  const double cpu = thread_cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  const auto placed = place();
  const auto end = std::chrono::steady_clock::now();
  const double cpu_used = thread_cpu_ms() - cpu;
  if (!placed) {
    std::fprintf(stderr, "placement failed: %s\n", send_error_text(placed.error()).c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double, std::milli>(end - start).count(), cpu_used, heap_peak.load() - before};
}

void report(const std::string& what, std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.ms < b.ms; });
  const auto& median = runs[runs.size() / 2];
  std::vector<double> cpu;
  std::size_t heap = 0;
  for (const auto& r : runs) {
    heap = std::max(heap, r.heap);
    cpu.push_back(r.cpu_ms);
  }
  std::sort(cpu.begin(), cpu.end());
  std::printf("%-52s median %8.1f ms (%.1f..%.1f ms over %zu runs), CPU median %8.1f ms, heap beyond the file %.2f MiB\n",
              what.c_str(), median.ms, runs.front().ms, runs.back().ms, runs.size(), cpu[cpu.size() / 2],
              static_cast<double>(heap) / (1 << 20));
}

// 128 looks into every slot of the file's first venue, 8 of them aimed, and
// 8 aims alone; each `runs` times.
void bench_file(const std::vector<std::uint8_t>& file, const std::string& name, int runs) {
  const auto lights = read_venue_lights(file);
  if (lights.empty() || lights[0].lights.empty()) {
    std::fprintf(stderr, "the benchmark file has no venue with lights\n");
    std::exit(1);
  }
  const Guid venue = lights[0].id;
  std::vector<VenueCell> cells;
  for (const auto& light : lights[0].lights) cells.insert(cells.end(), light.cells.begin(), light.cells.end());

  std::vector<LookPlacement> looks;
  for (std::uint32_t slot = 1; slot <= 128; ++slot) {
    LookPlacement p;
    p.look.venue = venue;
    p.look.slot = slot;
    p.look.name = "Look " + std::to_string(slot);
    p.look.fadeIn = 0.5;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      p.look.lights.push_back({cells[c].cell, 0.5, Rgb{255, static_cast<std::uint8_t>(c), 0}, {}});
    }
    p.look.movements = {{cells[0].cell, 3, 0.5, 0.5}};
    p.look.attributes = {{cells[0].node, 7, 200}};
    if (slot % 16 == 0) {
      p.look.aim = AimToSend{"Aim " + std::to_string(slot), {0, 0, 255}, {{cells.back().node, cells.back().cell, 0.5, 0.25, true}}};
      p.position = {PositionChoice::Kind::New, Guid{0x5A, static_cast<std::uint8_t>(slot)}};
    }
    looks.push_back(std::move(p));
  }
  std::vector<AimPlacement> aims;
  for (std::uint8_t a = 0; a < 8; ++a) {
    const VenueCell& cell = cells[a % cells.size()];
    aims.push_back({{"Aim " + std::to_string(a), {255, 0, 0}, {{cell.node, cell.cell, 0.1 * a, 0.5, false}}},
                    venue,
                    {PositionChoice::Kind::New, Guid{0xA1, a}}});
  }

  std::vector<Figures> with_looks;
  std::vector<Figures> aims_alone;
  for (int r = 0; r < runs; ++r) {
    with_looks.push_back(measure([&] { return place_looks(file, looks); }));
    aims_alone.push_back(measure([&] { return place_looks_in_venue_file(file, {}, aims); }));
  }
  report(name + ": 128 looks, 8 of them aimed", with_looks);
  report(name + ": 8 aims without looks", aims_alone);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string origin;
  const auto base = testing::benchmark_venues_file(fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples", origin);
  std::printf("venues file: %s\n", origin.c_str());
  bench_file(base, "as it is (" + std::to_string(base.size() / 1024) + " KiB)", std::max(runs, 9));
  const auto file = testing::grow_venues_file(base, target_size);
  bench_file(file, "grown to 64 MiB", runs);
  return 0;
}
