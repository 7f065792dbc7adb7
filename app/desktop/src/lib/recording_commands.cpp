#include <filesystem>
#include <optional>

#include "lib/app_state.hpp"
#include "lib/handlers.hpp"
#include "lumiko/core/recordings.hpp"

namespace lumiko {
namespace {

using json = nlohmann::json;

// The file the running recording writes to, if one runs.
std::optional<std::filesystem::path> running_recording(AppState& state) {
  std::lock_guard lock(state.live_feed->recorderMutex);
  if (!state.live_feed->recorder) return std::nullopt;
  auto path = state.live_feed->recorder->file_path();
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace

CommandResult cmd_list_recordings(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  const auto running = running_recording(*state);
  auto summaries = core::list_recordings_in(recordings_dir(*state));
  if (running) summaries = core::without_recording(std::move(summaries), *running);
  platform::Reply list = platform::Reply::array();
  for (const auto& summary : summaries) list.push_back(core::summary_json(summary));
  return list;
}

CommandResult cmd_delete_recording(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(file, arg<std::string>(c.call, "file"));
  core::RecordingsInUse in_use;
  in_use.recording = running_recording(*state);
  // Nothing can be playing until the player exists; its file joins in_use then.
  if (auto deleted = core::delete_recording(recordings_dir(*state), file, in_use); !deleted) {
    return std::unexpected(json(deleted.error().message));
  }
  return nullptr;
}

}  // namespace lumiko
