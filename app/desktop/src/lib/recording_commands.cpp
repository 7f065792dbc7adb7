/*
 * Starts, stops, imports, lists and deletes recordings for the page. What ties the handlers
 * together is the recorder slot in live_feed, guarded by recorderMutex: start fills it, stop
 * empties it before finishing the file, and list and delete ask it which file is still being
 * written. The finish at program exit takes the same path as stop.
 */
#include <filesystem>
#include <optional>

#include "lib/app_state.hpp"
#include "lib/chosen_path.hpp"
#include "lib/handlers.hpp"
#include "lumiko/core/capture_import.hpp"
#include "lumiko/core/recorder.hpp"
#include "lumiko/core/recordings.hpp"
#include "lumiko/core/status.hpp"
#include "updates/update_state.hpp"

namespace lumiko {
namespace {

using json = nlohmann::json;

// The file the running recording writes to, if one runs.
std::optional<std::filesystem::path> running_recording(AppState& state) {
  std::lock_guard lock(state.live_feed->recorderMutex);
  if (!state.live_feed->recorder) return std::nullopt;
  // A recorder without a file path counts as no running recording, so callers never get an empty
  // path.
  auto path = state.live_feed->recorder->file_path();
  if (path.empty()) return std::nullopt;
  return path;
}

// Takes the running recorder out of the slot, leaving it empty.
std::unique_ptr<core::Recorder> take_recorder(AppState& state) {
  std::lock_guard lock(state.live_feed->recorderMutex);
  // The cast comes before the release: if the slot is empty or holds another kind of recorder, it
  // stays untouched and the caller gets null. After the release the raw pointer is the only
  // handle, so it goes straight into the new owner.
  auto* recorder = dynamic_cast<core::Recorder*>(state.live_feed->recorder.get());
  if (!recorder) return nullptr;
  (void)state.live_feed->recorder.release();
  return std::unique_ptr<core::Recorder>(recorder);
}

// Takes the recorder out and finishes it with the time up to now. Music is
// never captured on this platform, so the capture flag is only cleared.
std::optional<std::expected<core::RecordingSummary, core::Error>> stop_running_recording(AppState& state) {
  // Once the slot is empty the lock is free again, so finishing the file holds up nobody who needs
  // it, and a second stop finds nothing. The result has two layers: nullopt means nothing was
  // running, an error inside means that finishing failed.
  auto recorder = take_recorder(state);
  if (!recorder) return std::nullopt;
  // This is the clock the recorder was started with, so the difference to its start is the elapsed
  // time.
  const core::MonoTime stop = state.live_feed->clock.now();
  *state.music_capture.lock() = false;
  const std::uint32_t stop_ms = core::recording_ms(recorder->start, stop);
  return core::finish_recording(std::move(recorder), stop_ms);
}

}  // namespace

// Called when the program exits, where no page waits for the summary or an error, so the result is
// dropped. Does nothing when no recording runs.
void finish_running_recording(AppState& state) { (void)stop_running_recording(state); }

CommandResult cmd_start_recording(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(name, arg<std::string>(c.call, "name"));
  LUMIKO_TRY(created, arg<std::string>(c.call, "created"));
  if (!core::is_iso8601_time(created)) return std::unexpected(json(core::kCreatedNotATime));
  // The player's lock ends with this condition, so it is not held together with recorderMutex,
  // which is taken next.
  if (*state->active_player.lock()) return std::unexpected(json("Go back to live before recording."));
  {
    // Held until the recorder is in place: no frame is recorded and no second
    // start comes in while the recording is set up.
    std::lock_guard lock(state->live_feed->recorderMutex);
    // Asked under the lock and before anything touches the disk. An app without an UpdateState
    // passes this check.
    if (auto update = c.app.state<UpdateState>(); update && update->installing.load())
      return std::unexpected(json("lumiko is installing an update and will restart."));
    if (state->live_feed->recorder) return std::unexpected(json("Already recording."));
    const auto folder = recordings_dir(*state);
    std::error_code ec;
    // A folder that already exists is no error. With the error_code form a failure becomes a reply
    // instead of an exception.
    std::filesystem::create_directories(folder, ec);
    if (ec) return error_text(core::os_error(ec));
    core::RecordingMeta meta;
    meta.name = core::recording_meta_name(name);
    meta.created = created;
    meta.source = std::string(core::kRecordingSourceLive);
    meta.appVersion = core::kAppVersion;
    const auto path = core::new_recording_file_name(folder, meta.name);
    auto recorder = core::start_recorder(path, meta, state->live_feed->clock);
    if (!recorder) return error_text(recorder.error());
    // The recordMusic preference has no effect here: music is not captured.
    *state->music_capture.lock() = false;
    // The slot is filled last, so each early return above leaves it empty and a later start can
    // try again.
    state->live_feed->recorder = std::move(*recorder);
  }
  return status_reply(*state);
}

CommandResult cmd_stop_recording(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  auto stopped = stop_running_recording(*state);
  if (!stopped) return std::unexpected(json("Not recording."));
  if (!*stopped) return error_text(stopped->error());
  return platform::Reply(core::summary_json(**stopped));
}

CommandResult cmd_import_capture(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(path, path_arg(c.call, "path"));
  LUMIKO_TRY(created, arg<std::string>(c.call, "created"));
  auto chosen = chosen_path(c, path);
  if (!chosen) return std::unexpected(json(chosen.error()));
  if (!core::is_iso8601_time(created)) return std::unexpected(json(core::kCreatedNotATime));
  const auto folder = recordings_dir(*state);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return error_text(core::os_error(ec));
  // Taken after the cheap checks, so a refused call never takes a turn, and held until the handler
  // returns, so it spans the whole import.
  LargeReadTurn turn;
  auto summary = core::import_capture(folder, *chosen, created);
  if (!summary) return error_text(summary.error());
  return platform::Reply(core::summary_json(*summary));
}

CommandResult cmd_list_recordings(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  // Asked before the folder is read. A recording that stops in between is missing from this one
  // answer; asked afterwards, it could be listed from a file that was still being written.
  const auto running = running_recording(*state);
  auto summaries = core::list_recordings_in(recordings_dir(*state));
  if (running) summaries = core::without_recording(std::move(summaries), *running);
  // Created as an array so that a folder without recordings answers [] and not null.
  platform::Reply list = platform::Reply::array();
  for (const auto& summary : summaries) list.push_back(core::summary_json(summary));
  return list;
}

CommandResult cmd_delete_recording(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(file, path_arg(c.call, "file"));
  core::RecordingsInUse in_use;
  in_use.recording = running_recording(*state);
  {
    // The recorder and player locks are taken one after the other and both are released before the
    // deletion, so neither is held during file work.
    auto player = state->active_player.lock();
    if (*player) in_use.playing_file = (*player)->file;
  }
  if (auto deleted = core::delete_recording(recordings_dir(*state), file, in_use); !deleted) {
    return std::unexpected(json(deleted.error().message));
  }
  return nullptr;
}

}  // namespace lumiko
