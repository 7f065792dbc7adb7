#include <filesystem>

#include "lib/app_state.hpp"
#include "lib/handlers.hpp"
#include "lumiko/core/recordings.hpp"
#include "lumiko/core/show_commands.hpp"
#include "lumiko/core/show_names.hpp"
#include "lumiko/core/unicode_text.hpp"

namespace lumiko {
namespace {

using json = nlohmann::json;

constexpr const char* kStopRecording = "Stop recording before changing shows.";

// Store errors may name the data folder, whose name need not be UTF-8.
CommandResult error_text(const core::Error& e) { return std::unexpected(json(core::lossy_utf8(e.message))); }

bool recording(AppState& state) {
  std::lock_guard lock(state.live_feed->recorderMutex);
  return state.live_feed->recorder != nullptr;
}

// After the active show changed: playback stops, and the frame store goes back
// to live DMX, emptied (the player has ended before the store is emptied).
void leave_active_show(AppState& state) {
  unload_player(state);
  core::reset_frame_store(*state.live_feed, core::FrameSource::live);
}

// Makes a listed show the active one. The recorder slot stays locked across the
// index save so no recording can start in between.
std::expected<void, json> switch_active_show(AppState& state, std::string_view id) {
  {
    std::lock_guard recorder(state.live_feed->recorderMutex);
    if (state.live_feed->recorder) return std::unexpected(json(kStopRecording));
    auto shows = state.shows_store.lock();
    if (auto activated = core::activate_show(*shows, id); !activated)
      return std::unexpected(json(core::lossy_utf8(activated.error().message)));
  }
  leave_active_show(state);
  return {};
}

// Adds a show (refused while recording), then makes it the active one.
CommandResult add_and_activate(
    AppState& state, const std::function<std::expected<core::ShowInfo, core::Error>(core::ShowsStore&)>& add) {
  if (recording(state)) return std::unexpected(json(kStopRecording));
  std::string id;
  {
    auto shows = state.shows_store.lock();
    auto added = add(*shows);
    if (!added) return error_text(added.error());
    id = added->id;
  }
  if (auto switched = switch_active_show(state, id); !switched) return std::unexpected(switched.error());
  return status_reply(state);
}

}  // namespace

CommandResult cmd_load_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  auto shows = state->shows_store.lock();
  if (!core::find_show(*shows, id)) return error_text(core::no_show_error(id));
  auto document = core::load_show_file(*shows, id);
  if (!document) return error_text(document.error());
  return document->value_or(json());
}

CommandResult cmd_save_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  LUMIKO_TRY(show, arg<json>(c.call, "show"));
  {
    auto shows = state->shows_store.lock();
    if (!core::find_show(*shows, id)) return error_text(core::no_show_error(id));
    if (auto saved = core::save_show_file(*shows, id, show); !saved) return error_text(saved.error());
  }
  c.app.emit_to("mini", "lumiko://show-saved", id);
  return nullptr;
}

CommandResult cmd_switch_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  if (auto switched = switch_active_show(*state, id); !switched) return std::unexpected(switched.error());
  return status_reply(*state);
}

CommandResult cmd_create_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(name, arg<std::string>(c.call, "name"));
  LUMIKO_TRY(stage, optional_arg<json>(c.call, "stage"));
  return add_and_activate(*state, [&](core::ShowsStore& shows) { return core::create_show(shows, name, stage); });
}

CommandResult cmd_duplicate_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  LUMIKO_TRY(name, arg<std::string>(c.call, "name"));
  return add_and_activate(*state, [&](core::ShowsStore& shows) { return core::duplicate_show(shows, id, name); });
}

CommandResult cmd_rename_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  LUMIKO_TRY(name, arg<std::string>(c.call, "name"));
  {
    auto shows = state->shows_store.lock();
    if (auto renamed = core::rename_show(*shows, id, name); !renamed) return error_text(renamed.error());
  }
  return status_reply(*state);
}

CommandResult cmd_delete_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  LUMIKO_TRY(delete_recordings, arg<bool>(c.call, "deleteRecordings"));
  bool was_active = false;
  {
    auto shows = state->shows_store.lock();
    was_active = shows->index.active == id;
  }
  if (was_active && recording(*state)) return std::unexpected(json(kStopRecording));
  std::expected<void, core::Error> deleted;
  bool still_listed = true;
  {
    auto shows = state->shows_store.lock();
    deleted = core::delete_show(*shows, id, delete_recordings);
  }
  {
    auto shows = state->shows_store.lock();
    still_listed = core::find_show(*shows, id) != nullptr;
  }
  if (was_active && !still_listed) {
    leave_active_show(*state);
    start_node(*state);
  }
  if (!deleted) return error_text(deleted.error());
  return status_reply(*state);
}

CommandResult cmd_count_show_recordings(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  auto shows = state->shows_store.lock();
  auto count = core::count_show_recordings(
      *shows, id, [](const std::filesystem::path& folder) { return core::list_recordings_in(folder).size(); });
  if (!count) return error_text(count.error());
  return *count;
}

}  // namespace lumiko
