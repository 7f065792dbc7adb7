#include <filesystem>
#include <future>
#include <optional>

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
CommandResult lossy_error_text(const core::Error& e) { return std::unexpected(json(core::lossy_utf8(e.message))); }

bool recording(AppState& state) {
  std::lock_guard lock(state.live_feed->recorderMutex);
  return state.live_feed->recorder != nullptr;
}

// After the active show changed: playback stops, and the frame store goes back
// to live DMX, emptied (what the stopped player still sends is replay, so it
// lands nowhere).
void leave_active_show(AppState& state, platform::TaskRuntime& runtime) {
  state.active_player.unload(runtime);
  core::reset_frame_store(*state.live_feed, core::FrameSource::live);
}

// Makes a listed show the active one. The recorder slot stays locked across the
// index save so no recording can start in between.
std::expected<void, json> switch_active_show(AppState& state, platform::TaskRuntime& runtime, std::string_view id) {
  {
    std::lock_guard recorder(state.live_feed->recorderMutex);
    if (state.live_feed->recorder) return std::unexpected(json(kStopRecording));
    auto shows = state.shows_store.lock();
    if (auto activated = core::activate_show(*shows, id); !activated)
      return std::unexpected(json(core::lossy_utf8(activated.error().message)));
  }
  leave_active_show(state, runtime);
  return {};
}

// Makes a new show, or a copy of `source` (refused while recording), then
// makes it the active one. Runs on the blocking pool: its first document may
// be many megabytes, so the store is held only to reserve the show's id and
// folder and to list it, and the document is written in between, without it.
CommandResult make_and_activate(Cmd& c, AppState& state, std::string_view name,
                                std::optional<std::string_view> source, const std::optional<json>& stage) {
  if (recording(state)) return std::unexpected(json(kStopRecording));
  std::expected<core::NewShow, core::Error> show;
  {
    auto shows = state.shows_store.lock();
    show = core::reserve_new_show(*shows, name, source);
  }
  if (!show) return lossy_error_text(show.error());
  if (auto written = core::write_new_show(*show, stage); !written) {
    core::release_new_show(*state.shows_store.lock());
    return lossy_error_text(written.error());
  }
  {
    auto shows = state.shows_store.lock();
    if (auto listed = core::list_new_show(*shows, *show); !listed) return lossy_error_text(listed.error());
  }
  if (auto switched = switch_active_show(state, c.app.runtime(), show->info.id); !switched)
    return std::unexpected(switched.error());
  return status_reply(state);
}

}  // namespace

// The store is held only to find the show's folder: reading and parsing a
// show of many megabytes run without it, so the status record, the other
// show commands and other shows' loads never wait for them. A show.json that
// doesn't parse is read once more and set aside while no save of the show runs:
// a save meanwhile has replaced it, another load may have set it aside already.
CommandResult cmd_load_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  std::expected<core::ShowFile, core::Error> file;
  {
    auto shows = state->shows_store.lock();
    file = core::show_file(*shows, id);
  }
  if (!file) return lossy_error_text(file.error());
  auto document = core::load_show_document(*file, core::BrokenShow::report);
  if (!document && document.error().kind == core::ErrorKind::invalid_data) {
    const auto writing = state->show_writes.hold(id);
    document = core::load_show_document(*file);
  }
  if (!document) return lossy_error_text(document.error());
  return document->value_or(json());
}

// Likewise for a save: one save of a show at a time, the file work without the
// store; a show removed meanwhile waits for the save to end (see delete_show).
CommandResult cmd_save_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  LUMIKO_TRY(show, arg<json>(c.call, "show"));
  {
    const auto writing = state->show_writes.hold(id);
    std::expected<core::ShowFile, core::Error> file;
    {
      auto shows = state->shows_store.lock();
      file = core::show_file(*shows, id);
    }
    if (!file) return lossy_error_text(file.error());
    if (auto saved = core::save_show_document(*file, show); !saved) return lossy_error_text(saved.error());
  }
  c.app.emit_to("mini", "lumiko://show-saved", id);
  return nullptr;
}

CommandResult cmd_switch_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  if (auto switched = switch_active_show(*state, c.app.runtime(), id); !switched)
    return std::unexpected(switched.error());
  return status_reply(*state);
}

CommandResult cmd_create_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(name, arg<std::string>(c.call, "name"));
  LUMIKO_TRY(stage, optional_arg<json>(c.call, "stage"));
  return make_and_activate(c, *state, name, std::nullopt, stage);
}

CommandResult cmd_duplicate_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  LUMIKO_TRY(name, arg<std::string>(c.call, "name"));
  return make_and_activate(c, *state, name, id, std::nullopt);
}

CommandResult cmd_rename_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  LUMIKO_TRY(name, arg<std::string>(c.call, "name"));
  {
    auto shows = state->shows_store.lock();
    if (auto renamed = core::rename_show(*shows, id, name); !renamed) return lossy_error_text(renamed.error());
  }
  return status_reply(*state);
}

// Runs on the blocking pool: the folders of a show may hold many thousands of
// files, so the store is held only for the quick steps, and what changes the
// active show runs on the event loop, as a switch does.
CommandResult cmd_delete_show(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  LUMIKO_TRY(delete_recordings, arg<bool>(c.call, "deleteRecordings"));
  std::expected<core::ShowRemoval, core::Error> removal;
  bool was_active = false;
  {
    auto shows = state->shows_store.lock();
    was_active = shows->index.active == id;
    removal = core::plan_show_removal(*shows, id, delete_recordings);
  }
  if (was_active && recording(*state)) return std::unexpected(json(kStopRecording));
  if (!removal) return lossy_error_text(removal.error());
  if (auto checked = core::check_show_removal(*removal); !checked) return lossy_error_text(checked.error());

  // A save of this show running now ends before the show is unlisted; a later
  // one finds it gone.
  auto writing = std::optional(state->show_writes.hold(id));
  std::promise<std::expected<void, core::Error>> unlisted_promise;
  auto unlisted_future = unlisted_promise.get_future();
  c.app.loop().post([&] {
    std::expected<void, core::Error> unlisted;
    bool still_listed = true;
    {
      std::lock_guard recorder(state->live_feed->recorderMutex);
      auto shows = state->shows_store.lock();
      const bool active_now = shows->index.active == id;
      if (active_now && state->live_feed->recorder) {
        unlisted = std::unexpected(core::make_error(kStopRecording));
      } else {
        unlisted = core::unlist_show(*shows, *removal);
      }
      still_listed = core::find_show(*shows, id) != nullptr;
      if (!active_now) was_active = false;
    }
    if (was_active && !still_listed) {
      leave_active_show(*state, c.app.runtime());
      start_node(*state);
    }
    unlisted_promise.set_value(std::move(unlisted));
  });
  auto unlisted = unlisted_future.get();
  writing.reset();
  if (!unlisted) return lossy_error_text(unlisted.error());
  if (auto removed = core::remove_show_folders(*removal); !removed) return lossy_error_text(removed.error());
  return status_reply(*state);
}

CommandResult cmd_count_show_recordings(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  std::filesystem::path folder;
  {
    auto shows = state->shows_store.lock();
    if (!core::find_show(*shows, id)) return lossy_error_text(core::no_show_error(id));
    folder = core::show_recordings_folder(*shows, id);
  }
  // Counted without the store: the folder may hold many thousands of files.
  return core::list_recordings_in(folder).size();
}

}  // namespace lumiko
