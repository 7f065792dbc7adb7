// How long the exit waits for the last analytics events: the exit flush
// against a stand-in service on 127.0.0.1 that answers at once, and against
// one that takes the requests and never answers (a stalled service), with
// one and with three events (three would take 6 s if each waited its 2 s).
//
//   bench_exit_flush [runs per row, default 5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumiko/core/analytics_send.hpp"
#include "report_server.hpp"

namespace core = lumiko::core;
using Clock = std::chrono::steady_clock;

namespace {

core::Batch batch_of(int events) {
  core::Batch batch;
  for (int i = 0; i < events; ++i)
    batch.push_back({{"api_key", "phc_bench"},
                     {"event", "session_end"},
                     {"distinct_id", "00112233445566778899aabbccddeeff"},
                     {"properties", {{"duration_s", 60}, {"active_s", 30}}},
                     {"timestamp", "2026-01-01T00:00:00Z"}});
  return batch;
}

void row(const char* label, bool stalled, int events, int runs) {
  std::vector<double> waits;
  int in_time = 0;
  for (int r = 0; r < runs; ++r) {
    core::testing::ReportServer server;
    server.stall(stalled);
    const core::AnalyticsEndpoint endpoint{"http://127.0.0.1:" + std::to_string(server.port()), "phc_bench"};
    const auto start = Clock::now();
    if (core::exit_flush(batch_of(events), endpoint)) ++in_time;
    waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(waits.begin(), waits.end());
  std::printf("%-34s %d events  exit held: median %7.1f ms, range %7.1f..%7.1f ms; flush done in time %d/%d\n",
              label, events, waits[waits.size() / 2], waits.front(), waits.back(), in_time, runs);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  row("service answering at once", false, 1, runs);
  row("service answering at once", false, 3, runs);
  row("stalled service", true, 1, runs);
  row("stalled service", true, 3, runs);
  return 0;
}
