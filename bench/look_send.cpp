// The look send end to end into a project whose venues file is just under
// 64 MiB (the most it may hold): project read, slot decisions, placement with read-back,
// the two backups, the log, the write with its read-back and the tidying;
// then its Undo Send. And the send log at 10,000 entries (it is never
// trimmed): one read and one rewrite.
//
//   bench_look_send [runs]
//
// Everything goes to a folder under the system's temporary folder, which is
// removed afterwards; the times include the flushes to disk.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/look_send.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send/undo_send.hpp"
#include "lumiko/soundswitch_send_testing/grown_venues.hpp"

namespace {

using namespace lumiko::soundswitch;
namespace fs = std::filesystem;

// Just under the 64 MiB a venues file may hold, with room for what the looks add.
constexpr std::size_t target_size = (64u << 20) - (256u << 10);

// CPU time of the whole process, all threads together, so work handed to other threads counts too
// and the figure can exceed the wall time.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One timed run: wall time and process CPU time, both in milliseconds.
struct Figure {
  double ms = 0;
  double cpu = 0;
};

template <typename Run>
Figure measure(Run run) {
  const double cpu = cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  run();
  // Braced initialisers are evaluated left to right, so the wall clock is read before the CPU
  // clock.
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), cpu_ms() - cpu};
}

// Takes the runs by value because it sorts them. There must be at least one: the median is the
// element at size / 2, which for 4 runs is the third smallest.
void report(const char* what, std::vector<Figure> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
  // CPU times are sorted on their own, so the CPU median may come from another run than the wall
  // median.
  std::vector<double> cpu;
  for (const auto& r : runs) cpu.push_back(r.cpu);
  std::sort(cpu.begin(), cpu.end());
  std::printf("%-58s median %8.1f ms (%.1f..%.1f ms over %zu runs), CPU median %8.1f ms\n", what,
              runs[runs.size() / 2].ms, runs.front().ms, runs.back().ms, runs.size(), cpu[cpu.size() / 2]);
}

// Unwraps a result or ends the program with the error's text. The reference points into the result
// passed in, so with a temporary it is valid only until the end of the calling statement; callers
// copy what they keep.
template <typename T>
const T& ok(const std::expected<T, SendError>& result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s failed: %s\n", what, send_error_text(result.error()).c_str());
    std::exit(1);
  }
  return *result;
}

void put(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 16 looks, two of them aimed, into the first venue of the file.
std::vector<LookToSend> looks_for(const std::vector<std::uint8_t>& file) {
  const auto lights = read_venue_lights(file);
  if (lights.empty() || lights[0].lights.empty()) {
    std::fprintf(stderr, "the benchmark file has no venue with lights\n");
    std::exit(1);
  }
  // The cells of all lights in one flat list, so that a look can address the whole venue.
  std::vector<VenueCell> cells;
  for (const auto& light : lights[0].lights) cells.insert(cells.end(), light.cells.begin(), light.cells.end());
  std::vector<LookToSend> looks;
  for (std::uint32_t slot = 1; slot <= 16; ++slot) {
    LookToSend look;
    look.venue = lights[0].id;
    // Spreads the 16 looks over the slots 8, 16, … 128.
    look.slot = slot * 8;
    look.name = "Look " + std::to_string(slot);
    for (const auto& c : cells) look.lights.push_back({c.cell, 0.5, Rgb{255, 0, 0}, {}});
    // True for the 8th and 16th look, which go to slots 64 and 128. Both aim the venue's last
    // cell.
    if (slot % 8 == 0) look.aim = AimToSend{"Aim", {0, 0, 255}, {{cells.back().node, cells.back().cell, 0.5, 0.25, true}}};
    looks.push_back(std::move(look));
  }
  return looks;
}

// Sends and undoes in turn on one project, since an undo needs the time stamp of the send before
// it.
void bench_send(const fs::path& scratch, int runs) {
  std::string origin;
  const auto base = testing::benchmark_venues_file(fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples", origin);
  const auto file = testing::grow_venues_file(base, target_size);
  std::printf("venues file: %s, grown to %.1f MiB\n", origin.c_str(), static_cast<double>(file.size()) / (1 << 20));
  const fs::path project = scratch / "project";
  fs::create_directories(project);
  std::ofstream(project / ".ssproj") << R"({"id": "{00112233-4455-6677-8899-aabbccddeeff}", "version": {"major": 2, "minor": 11, "hotfix": 0, "build": 0}})";
  put(project / "SoundSwitchVenues.bin", file);
  const auto looks = looks_for(file);

  SendContext context;
  context.backups = scratch / "backups";
  // A fixed answer, so that the run doesn't depend on which programs are open on the machine.
  context.probe = [] { return RunningState::NotRunning; };
  std::vector<Figure> sends;
  std::vector<Figure> undos;
  for (int r = 0; r < runs; ++r) {
    std::uint64_t at = 0;
    // The measured time also covers reading the project and the log again to learn the send's time
    // stamp.
    sends.push_back(measure([&] {
      ok(look_send(context, project.string(), looks), "look send");
      auto read = read_project(project.string());
      // The last log entry is taken as the send just made; its at_ms is copied out before the
      // temporary log goes away.
      at = ok(read_send_log(scratch / "backups" / send_folder_name(*read)), "log").sends.back().at_ms;
    }));
    undos.push_back(measure([&] { ok(undo_send(context, project.string(), at, false), "undo"); }));
  }
  report("look send, 16 looks (2 aimed), 64 MiB venues file", sends);
  report("Undo Send of it", undos);
}

void bench_log(const fs::path& scratch, int runs) {
  const fs::path folder = scratch / "log";
  fs::create_directories(folder);
  std::vector<StoredEntry> entries(10000);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& e = entries[i];
    // Stamps lie 1 ms apart, so no two entries share one.
    e.at_ms = 1765000000000 + i;
    e.backup = before_copy_name(e.at_ms);
    e.before_sha256 = sha256_hex(std::to_string(i));
    // The hashes form a chain: entry 0 ends with the hash of "1", which is where entry 1 begins.
    e.after_sha256 = sha256_hex(std::to_string(i + 1));
    // Four neighbouring slots, wrapping within 1 to 128: entry 126 gets 127, 128, 1 and 2.
    for (std::uint32_t s = 0; s < 4; ++s)
      e.looks.push_back({Guid{1, 2, 3}, 1 + (static_cast<std::uint32_t>(i) + s) % 128, "Look " + std::to_string(s),
                         sha256_hex(std::to_string(i * 4 + s)), std::nullopt, "5ce4e0f1"});
    // Odd entries count as undone, so half of the log carries the optional time.
    if (i % 2) e.undone_at_ms = e.at_ms + 10;
  }
  if (!write_send_log(folder, entries)) std::exit(1);
  std::printf("log.json: %zu entries of 4 looks, %.1f MiB\n", entries.size(),
              static_cast<double>(fs::file_size(folder / "log.json")) / (1 << 20));
  std::vector<Figure> reads;
  std::vector<Figure> writes;
  // At least five runs here, even when fewer were asked for.
  for (int r = 0; r < std::max(runs, 5); ++r) {
    SendLog log;
    // The assignment copies the log out of the temporary result, and that copy is part of the read
    // time.
    reads.push_back(measure([&] { log = ok(read_send_log(folder), "log read"); }));
    writes.push_back(measure([&] {
      // Writes back the entries just read, so the next run reads the same log.
      if (!write_send_log(folder, log.sends)) std::exit(1);
    }));
  }
  report("read of a 10,000-entry log.json", reads);
  report("rewrite of a 10,000-entry log.json", writes);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that isn't a number gives 0 from atoi and is raised to 1, which keeps the lists for the
  // medians from being empty.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The process id keeps two benchmarks running at once out of each other's folder.
  const fs::path scratch = fs::temp_directory_path() / ("lumiko-bench-look-send-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  bench_send(scratch, runs);
  bench_log(scratch, runs);
  fs::remove_all(scratch);
  return 0;
}
