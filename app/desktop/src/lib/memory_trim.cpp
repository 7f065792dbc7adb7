#include "lib/memory_trim.hpp"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace lumiko {
namespace {

constexpr std::array<std::string_view, 17> kTrimmed = {
    "gdtf_share_list",       "gdtf_share_download", "read_fixture_file", "list_user_fixtures",
    "play_recording",        "stop_playback",       "list_recordings",   "import_capture",
    "count_show_recordings", "delete_show",         "load_show",         "save_show",
    "soundswitch_read",      "soundswitch_sends",   "export_plan_pdf",   "describe_plan",
    "read_manual",
};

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

}  // namespace lumiko
