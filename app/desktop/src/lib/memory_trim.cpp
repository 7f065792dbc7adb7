#include "lib/memory_trim.hpp"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace lumiko {
namespace {

// A trim holds each allocator arena's lock while it walks it: only after the
// commands that may leave hundreds of megabytes behind. A player let go trims
// once its thread has freed its recording.
constexpr std::array<std::string_view, 11> kTrimmed = {
    "gdtf_share_list",        "gdtf_share_download",        "read_fixture_file", "play_recording",
    "list_recordings",        "count_show_recordings",      "load_show",         "save_show",
    "soundswitch_look_slots", "soundswitch_autoloop_slots", "soundswitch_sends",
};

// Blocks from this size on get mappings of their own, given back when freed
// (glibc's starting value is 128 KiB); an arena keeps at most this much free
// at its top (also 128 KiB at the start).
constexpr int kOwnMappingBytes = 1 << 20;
constexpr int kKeptAtTopBytes = 1 << 20;

std::atomic<bool> trim_waiting{false};

}  // namespace

bool trims_memory_after(std::string_view command) {
  return std::find(kTrimmed.begin(), kTrimmed.end(), command) != kTrimmed.end();
}

void trim_memory_soon(platform::TaskRuntime& runtime) {
  if (trim_waiting.exchange(true)) return;
  runtime.post_blocking([] {
    trim_waiting.store(false);
    ::malloc_trim(0);
  });
}

void hold_allocator_thresholds() {
  // Setting either one holds both where they are set.
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  ::mallopt(M_TRIM_THRESHOLD, kKeptAtTopBytes);
  // No fast bins: a small block freed beyond the thread's own cache is merged
  // at once, under a brief hold of its arena's lock. Fast bins would keep the
  // millions of blocks of a long recording unmerged until the next trim or
  // large allocation in that arena merged them all under one hold of the lock,
  // for hundreds of milliseconds; and once there are more threads than arenas,
  // the loop's thread shares its arena with pool threads.
  ::mallopt(M_MXFAST, 0);
}

}  // namespace lumiko
