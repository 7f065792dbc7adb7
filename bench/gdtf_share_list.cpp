// The GDTF Share list at the size of GDTF Share's library: 30,000 rows. Times
// reading the proxy's answer, saving list.json, reading it back, the
// gdtf_share_status command (which reads the whole file on the event loop) and
// building the list command's answer. Prints medians of several runs; never
// fails on timing.
//   bench_gdtf_share_list [rows] [runs]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gdtfshare/share_list.hpp"
#include "gdtfshare/share_state.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Rows shaped like GDTF Share's: a uuid, a maker, a name, a revision note, one to four modes.
std::vector<lumiko::ShareFixture> make_rows(std::size_t count) {
  std::mt19937 random(7);
  const char* makers[] = {"Robe lighting s.r.o.", "Clay Paky", "Martin Professional", "Chauvet Professional",
                          "Ayrton", "GLP German Light Products", "Elation Professional", "ADJ Products"};
  std::vector<lumiko::ShareFixture> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    lumiko::ShareFixture r;
    r.rid = 10000 + i;
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "%08X-%04X-%04X-%04X-%012X", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random() & 0xFFFF), static_cast<unsigned>(random() & 0xFFFF),
                  static_cast<unsigned>(random() & 0xFFFF), static_cast<unsigned>(random()));
    r.uuid = uuid;
    r.manufacturer = makers[random() % 8];
    r.fixture = "Fixture " + std::to_string(i) + " Spot";
    r.revision = (i % 3 == 0) ? "" : "Revision " + std::to_string(i % 17) + " by the manufacturer";
    r.uploader = (i % 2 == 0) ? "Manuf." : "user" + std::to_string(i % 911);
    r.creator = r.uploader;
    r.last_modified = 1500000000 + static_cast<std::int64_t>(i) * 997;
    r.filesize = 50000 + (random() % 3000000);
    const std::size_t modes = 1 + random() % 4;
    for (std::size_t m = 0; m < modes; ++m)
      r.modes.emplace_back("Mode " + std::to_string(m + 1), static_cast<std::uint32_t>(8 + random() % 40));
    if (i % 4 == 0) r.name = r.fixture;
    if (i % 5 == 0) r.long_name = r.manufacturer + " " + r.fixture;
    rows.push_back(std::move(r));
  }
  return rows;
}

// The calling thread's CPU time: on a loaded machine wall time mostly measures the others.
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Timing {
  double cpu_ms, wall_ms;  // medians
};

template <class F>
Timing median_of(int runs, F work) {
  std::vector<double> cpu, wall;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = thread_cpu_ms();
    const auto start = Clock::now();
    work();
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu.push_back(thread_cpu_ms() - cpu_start);
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  return {cpu[cpu.size() / 2], wall[wall.size() / 2]};
}

void print(const char* what, Timing t) { std::printf("  %-38s %8.1f ms CPU %8.1f ms wall\n", what, t.cpu_ms, t.wall_ms); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 30000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 9;
  const fs::path dir = fs::temp_directory_path() / ("lumiko-bench-share-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  lumiko::ListCache cache;
  cache.fetched_at = 1767225600;
  cache.etag = "W/\"list-1\"";
  cache.fixtures = make_rows(count);

  // The proxy's answer: format 1 and the rows in their written form.
  std::string answer = "{\"format\":1,\"fixtures\":[";
  for (std::size_t i = 0; i < cache.fixtures.size(); ++i) {
    if (i) answer += ',';
    answer += lumiko::share_fixture_json(cache.fixtures[i]).dump();
  }
  answer += "]}";
  const std::vector<std::uint8_t> body(answer.begin(), answer.end());

  lumiko::GdtfShareState state;
  state.folder = dir / "gdtf-share";
  const fs::path path = state.list_path();

  std::size_t rows_read = 0;
  const Timing parse_answer = median_of(runs, [&] { rows_read = lumiko::read_share_list_answer(body)->size(); });
  const Timing save = median_of(runs, [&] { lumiko::save_list_cache(path, cache); });
  const Timing read = median_of(runs, [&] { rows_read = lumiko::read_list_cache(path)->fixtures.size(); });
  const Timing status = median_of(runs, [&] { (void)lumiko::gdtf_share_status(state); });
  std::size_t reply_bytes = 0;
  const Timing reply = median_of(runs, [&] { reply_bytes = lumiko::share_list_reply(cache).get_binary().size(); });

  std::printf("rows: %zu (read back %zu); proxy answer %.1f MB, list.json %.1f MB, list answer %.1f MB\n", count,
              rows_read, static_cast<double>(body.size()) / 1e6, static_cast<double>(fs::file_size(path)) / 1e6,
              static_cast<double>(reply_bytes) / 1e6);
  std::printf("median of %d runs:\n", runs);
  print("reading the proxy's answer", parse_answer);
  print("saving list.json", save);
  print("reading list.json", read);
  print("gdtf_share_status (on the event loop)", status);
  print("building and writing the list answer", reply);
  fs::remove_all(dir);
}
