#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "lib/app_state.hpp"
#include "lib/handlers.hpp"
#include "lumiko/core/player.hpp"
#include "lumiko/core/recordings.hpp"

namespace lumiko {
namespace {

using json = nlohmann::json;

// The seek target of the playback control: whole milliseconds, fraction cut,
// within 0 ... 4294967295.
std::uint32_t seek_target(std::optional<double> value) {
  if (!value || !(*value > 0)) return 0;
  const double max = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min(std::trunc(*value), max));
}

}  // namespace

// Runs on the blocking pool in its lane, one at a time: a recording may be
// gigabytes. The old player is let go and its thread has ended (its recording
// freed) before the new recording is read, so the two are never held together;
// the slot is held only to take a player out or put one in.
CommandResult cmd_play_recording(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(file, path_arg(c.call, "file"));
  {
    std::lock_guard lock(state->live_feed->recorderMutex);
    if (state->live_feed->recorder) return std::unexpected(json("Stop recording before playing a show."));
  }
  auto path = core::recording_path(recordings_dir(*state), file);
  if (!path) return error_text(path.error());
  // What the old player still sends is replay and the store is live from here,
  // so it lands nowhere; the new player starts once the old one has ended.
  state->active_player.unload(c.app.runtime());
  core::reset_frame_store(*state->live_feed, core::FrameSource::live);
  state->active_player.wait_retired();
  auto recording = core::read_recording(*path);
  if (!recording) return error_text(recording.error());
  {
    std::lock_guard lock(state->live_feed->recorderMutex);
    if (state->live_feed->recorder) return std::unexpected(json("Stop recording before playing a show."));
  }
  core::reset_frame_store(*state->live_feed, core::FrameSource::replay);
  // A music side file would give the player a music clock; there is none on
  // this platform.
  const double offset = state->preferences.lock()->music_offset_ms;
  auto player = core::start_player(std::move(*recording), file, core::player_frame_sink(state->live_feed), offset,
                                   state->live_feed->clock, state->player_threads);
  if (!player) {
    core::reset_frame_store(*state->live_feed, core::FrameSource::live);
    return error_text(player.error());
  }
  std::unique_ptr<core::Player> replaced;
  {
    auto slot = state->active_player.lock();
    replaced = std::exchange(*slot, std::move(*player));
  }
  state->active_player.retire(std::move(replaced), c.app.runtime());
  return status_reply(*state);
}

// The player is taken out and told to stop at once; its thread ends, and its
// recording is freed, on the blocking pool. What it still sends meanwhile is
// replay while the store is live again, so it lands nowhere.
CommandResult cmd_stop_playback(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  state->active_player.unload(c.app.runtime());
  core::reset_frame_store(*state->live_feed, core::FrameSource::live);
  return status_reply(*state);
}

CommandResult cmd_playback(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(action, arg<std::string>(c.call, "action"));
  LUMIKO_TRY(value, optional_arg<double>(c.call, "value"));
  {
    auto slot = state->active_player.lock();
    if (!*slot) return std::unexpected(json("Nothing is playing."));
    core::Player& player = **slot;
    core::PlayerState& s = *player.state;
    if (action == "play") {
      s.play(player.duration);
    } else if (action == "pause") {
      s.pause(player.duration);
    } else if (action == "seek") {
      s.seek(player.duration, seek_target(value));
    } else if (action == "loop") {
      s.set_loop(value && *value != 0);
    } else if (action == "speed") {
      s.set_speed(player.duration, value.value_or(1.0));
    } else {
      return std::unexpected(json("unknown playback action " + action));
    }
  }
  return status_reply(*state);
}

CommandResult cmd_set_music_offset(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(ms, arg<std::int32_t>(c.call, "ms"));
  const std::int32_t v = std::clamp<std::int32_t>(ms, -1000, 1000);
  auto saved = core::change_preferences(state->preferences, state->preferences_path,
                                        [v](core::Preferences& p) -> std::expected<bool, core::Error> {
                                          p.music_offset_ms = v;
                                          return true;
                                        });
  if (!saved) return error_text(saved.error());
  {
    // Without a music clock the offset changes nothing while playing.
    auto slot = state->active_player.lock();
    if (*slot) (*slot)->state->set_offset(v);
  }
  return status_reply(*state);
}

}  // namespace lumiko
