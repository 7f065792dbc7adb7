#include "lib/commands.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/chosen_path.hpp"
#include "lib/command.hpp"
#include "lumiko/core/text_file.hpp"
#include "lib/handlers.hpp"
#include "lib/memory_trim.hpp"
#include "gdtfshare/share_commands.hpp"
#include "service/service_requests.hpp"
#include "updates/update_commands.hpp"

namespace lumiko {
namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;
// A show document as the page sends it, with room for the call's other members.
constexpr std::size_t kShowCallLimit = core::kShowFileMaxBytes + 64 * 1024;

// Every command the UI may call: name, where it runs, its body. Adding a
// command is one line here and its body in handlers.
constexpr CommandSpec kCommands[] = {
    // Status and live data
    {"get_status", Run::Sync, &cmd_get_status},
    {"subscribe_dmx", Run::Sync, &cmd_subscribe_dmx},
    {"set_dmx_every_frame", Run::Sync, &cmd_set_dmx_every_frame},
    {"restart_node", Run::Sync, &cmd_restart_node},
    // Windows, menu and appearance
    {"set_mini_pinned", Run::Sync, &cmd_set_mini_pinned},
    {"get_stage_visible", Run::Sync, &cmd_get_stage_visible},
    {"open_main_window", Run::Sync, &cmd_open_main_window},
    {"get_appearance", Run::Sync, &cmd_get_appearance},
    {"open_settings", Run::Async, &cmd_open_settings},
    {"set_menu_state", Run::Sync, &cmd_set_menu_state},
    {"editor_command", Run::Sync, &cmd_editor_command},
    // Preferences and the guide
    {"set_keep_in_menu_bar", Run::Sync, &cmd_set_keep_in_menu_bar},
    {"set_record_music", Run::Sync, &cmd_set_record_music},
    {"set_guide", Run::Sync, &cmd_set_guide},
    {"set_user_texts", Run::Sync, &cmd_set_user_texts},
    // Updates
    {"updates_enabled", Run::Sync, &cmd_updates_enabled},
    {"skip_update_version", Run::Sync, &cmd_skip_update_version},
    {"open_whats_new_page", Run::Async, &cmd_open_whats_new_page},
    {"check_for_update", Run::Network, &cmd_check_for_update, Lane::updates},
    // One download at a time: a second one is refused at once while one runs.
    {"download_update", Run::Blocking, &cmd_download_update},
    {"restart_to_update", Run::Async, &cmd_restart_to_update},
    // Consent, reports and usage
    {"test_panic", Run::Sync, &cmd_test_panic},
    {"set_crash_reports_consent", Run::Network, &cmd_set_crash_reports_consent, Lane::reports},
    {"send_pending_crash", Run::Network, &cmd_send_pending_crash, Lane::reports},
    {"discard_pending_crash", Run::Sync, &cmd_discard_pending_crash},
    {"send_problem_report", Run::Network, &cmd_send_problem_report, Lane::reports},
    {"report_ui_error", Run::Sync, &cmd_report_ui_error},
    {"send_ui_crash", Run::Network, &cmd_send_ui_crash, Lane::reports},
    {"set_analytics_consent", Run::Sync, &cmd_set_analytics_consent},
    {"report_usage", Run::Sync, &cmd_report_usage},
    {"track_usage", Run::Sync, &cmd_track_usage},
    // Shows
    {"load_show", Run::Blocking, &cmd_load_show, Lane::none, kCallBodyLimit, shared_by("id")},
    // A show of up to 16 MiB is written beside the event loop, one save after the other.
    {"save_show", Run::Blocking, &cmd_save_show, Lane::show_save, kShowCallLimit},
    {"switch_show", Run::Sync, &cmd_switch_show},
    {"create_show", Run::Blocking, &cmd_create_show},
    {"duplicate_show", Run::Blocking, &cmd_duplicate_show},
    {"rename_show", Run::Sync, &cmd_rename_show},
    {"delete_show", Run::Blocking, &cmd_delete_show},
    {"count_show_recordings", Run::Blocking, &cmd_count_show_recordings, Lane::none, kCallBodyLimit, shared_by("id")},
    // The maker's service
    {"describe_plan", Run::Network, &cmd_describe_plan, Lane::describe, 4 * kMiB},
    {"read_manual", Run::Network, &cmd_read_manual, Lane::manual, 12 * kMiB},
    // Recordings
    {"list_recordings", Run::Blocking, &cmd_list_recordings, Lane::none, kCallBodyLimit, shared_by()},
    {"delete_recording", Run::Blocking, &cmd_delete_recording},
    {"start_recording", Run::Sync, &cmd_start_recording},
    {"stop_recording", Run::Sync, &cmd_stop_recording},
    {"import_capture", Run::Blocking, &cmd_import_capture},
    // Playback
    {"play_recording", Run::Blocking, &cmd_play_recording, Lane::playback},
    {"stop_playback", Run::Sync, &cmd_stop_playback},
    {"playback", Run::Sync, &cmd_playback},
    {"set_music_offset", Run::Sync, &cmd_set_music_offset},
    // Fixture library
    {"list_user_fixtures", Run::Blocking, &cmd_list_user_fixtures, Lane::none, kCallBodyLimit, shared_by()},
    {"save_user_fixture", Run::Blocking, &cmd_save_user_fixture},
    {"delete_user_fixture", Run::Blocking, &cmd_delete_user_fixture},
    {"export_fixture_file", Run::Blocking, &cmd_export_fixture_file, Lane::none, 4 * kMiB},
    {"export_plan_pdf", Run::Blocking, &cmd_export_plan_pdf, Lane::none, 64 * kMiB},
    {"read_fixture_file", Run::Blocking, &cmd_read_fixture_file, Lane::none, kCallBodyLimit, shared_by("path")},
    // GDTF Share
    {"gdtf_share_status", Run::Blocking, &cmd_gdtf_share_status, Lane::none, kCallBodyLimit, shared_by()},
    {"gdtf_share_list", Run::Network, &cmd_gdtf_share_list, Lane::share_list},
    // One download at a time (each may hold 128 MiB); one whose page or dialog has gone ends at once, so it holds
    // no later one.
    {"gdtf_share_download", Run::Network, &cmd_gdtf_share_download, Lane::share_download, kCallBodyLimit, {}, false,
     true},
    {"gdtf_share_open_site", Run::Async, &cmd_gdtf_share_open_site},
    // SoundSwitch
    {"soundswitch_projects", Run::Blocking, &cmd_soundswitch_projects, Lane::none, kCallBodyLimit, shared_by()},
    {"soundswitch_running", Run::Sync, &cmd_soundswitch_running},
    {"soundswitch_read", Run::Blocking, &cmd_soundswitch_read, Lane::soundswitch_read, kCallBodyLimit, {}, true},
    {"soundswitch_venues_saved", Run::Sync, &cmd_soundswitch_venues_saved},
    {"soundswitch_look_slots", Run::Blocking, &cmd_soundswitch_look_slots, Lane::none, kCallBodyLimit,
     shared_by("path", "venue")},
    {"soundswitch_autoloop_slots", Run::Blocking, &cmd_soundswitch_autoloop_slots, Lane::none, kCallBodyLimit,
     shared_by("path")},
    // Sends and undos run one at a time in a lane of their own: however many
    // reads wait, a send never waits behind them.
    {"soundswitch_send_looks", Run::Blocking, &cmd_soundswitch_send_looks, Lane::soundswitch_send, 8 * kMiB},
    {"soundswitch_send_autoloops", Run::Blocking, &cmd_soundswitch_send_autoloops, Lane::soundswitch_send, 8 * kMiB},
    {"soundswitch_undo_send", Run::Blocking, &cmd_soundswitch_undo_send, Lane::soundswitch_send},
    {"soundswitch_sends", Run::Blocking, &cmd_soundswitch_sends, Lane::none, kCallBodyLimit, shared_by("path")},
};

// How many calls a lane keeps waiting behind its running one. A call to the
// maker's service may take a minute or two: a page never needs more than a
// couple of those queued, and one that sends more is told to try again.
std::size_t lane_queue(Lane lane) {
  return lane == Lane::describe || lane == Lane::manual ? 2 : platform::TaskRuntime::kLaneQueue;
}

const CommandSpec* find(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

void answer(platform::InvokeCall& call, CommandResult result) {
  if (result)
    call.reply.resolve(std::move(*result));
  else
    call.reply.reject(std::move(result.error()));
}

// The lane of the blocking commands that have none: a few threads of the pool.
constexpr int kFileWorkLane = -1;

// The bounded blocking calls each window has waiting or running, per
// command, and the calls that share the answer of a call not yet begun.
class BlockingCalls {
 public:
  // A call's place: false when its window has too many calls of its command.
  // `shared` is set when an identical call waits to run and this one waits for its answer.
  bool admit(const std::string& counted, const std::string* same, const platform::Responder& reply, bool& shared) {
    std::lock_guard lock(mutex_);
    auto& count = counts_[counted];
    if (count >= kBlockingCallsPerWindow) return false;
    ++count;
    shared = false;
    if (same) {
      auto [it, fresh] = sharing_.try_emplace(*same);
      if (!fresh) {
        it->second.push_back(reply);
        shared = true;
      }
    }
    return true;
  }

  // The call's body starts: identical calls made from now on run anew, since
  // this run may have read before their change. Answers the sharers until now.
  std::vector<platform::Responder> start(const std::string& same) {
    std::vector<platform::Responder> sharers;
    std::lock_guard lock(mutex_);
    if (auto it = sharing_.find(same); it != sharing_.end()) {
      sharers = std::move(it->second);
      sharing_.erase(it);
    }
    return sharers;
  }

  // The call and its `sharers` ended: their places are given back.
  void finish(const std::string& counted, std::size_t sharers) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(counted);
    if (it != counts_.end() && (it->second -= std::min(it->second, 1 + sharers)) == 0) counts_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::size_t> counts_;
  std::map<std::string, std::vector<platform::Responder>> sharing_;
};

// The page a call comes from, for the places of large answers: its session,
// or for a call that has none (the shell's own tests) its window.
std::shared_ptr<const void> calling_page(const platform::InvokeCall& call) {
  if (call.session) return call.session;
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const std::string>> windows;
  std::lock_guard lock(mutex);
  auto& window = windows[call.window];
  if (!window) window = std::make_shared<const std::string>(call.window);
  return window;
}

BlockingCalls& blocking_calls() {
  static BlockingCalls calls;
  return calls;
}

// Whether a window's calls of the command are bounded (kBlockingCallsPerWindow):
// the blocking commands without a lane, and the SoundSwitch sends; the other
// lanes bound the calls they keep waiting from every window together.
bool bounded_per_window(const CommandSpec& spec) {
  return spec.run == Run::Blocking && (spec.lane == Lane::none || spec.lane == Lane::soundswitch_send);
}

// What makes two reads one: `counted` (the command and the window) and the
// values of the arguments the command shares by, as parsed. A missing member
// and null stay apart (their refusals differ). None for a call whose
// arguments are no object: its command refuses it.
std::optional<std::string> share_key(const CommandSpec& spec, const platform::InvokeCall& call,
                                     const std::string& counted) {
  if (!spec.share.same_calls || call.bytes_payload || !call.payload.is_object()) return std::nullopt;
  std::string key = counted;
  for (const std::string_view name : spec.share.by) {
    if (name.empty()) continue;
    key += '\n';
    // A value written without indentation holds no line feed of its own.
    const auto it = call.payload.find(std::string(name));
    if (it != call.payload.end()) key += it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return key;
}

// One answer for a call and those that share it: a success is written as text
// once, and each gets the bytes (an answer with byte members, a copy of it).
void answer_all(platform::InvokeCall& call, CommandResult result, const std::vector<platform::Responder>& sharers) {
  if (sharers.empty()) return answer(call, std::move(result));
  if (!result || platform::has_byte_members(*result)) {
    for (const auto& sharer : sharers) {
      if (result)
        sharer.resolve(*result);
      else
        sharer.reject(result.error());
    }
    return answer(call, std::move(result));
  }
  const std::string text = result->dump(-1, ' ', false, platform::Reply::error_handler_t::replace);
  result = platform::Reply();
  for (const auto& sharer : sharers)
    sharer.resolve(platform::json_text_reply(std::vector<std::uint8_t>(text.begin(), text.end())));
  call.reply.resolve(platform::json_text_reply(std::vector<std::uint8_t>(text.begin(), text.end())));
}

}  // namespace

std::size_t call_body_limit(std::string_view command) {
  const CommandSpec* spec = find(command);
  return spec ? spec->max_body : kCallBodyLimit;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> out;
  for (const auto& c : kCommands) out.push_back(c.name);
  return out;
}

bool invoke_handler(platform::App& app, platform::InvokeCall& call) {
  const CommandSpec* spec = find(call.command);
  if (!spec) return false;
  run_command(app, call, *spec);
  return true;
}

void run_command(platform::App& app, platform::InvokeCall& call, const CommandSpec& spec) {
  const bool trim = trims_memory_after(spec.name);
  if (spec.run == Run::Sync) {
    Cmd cmd{app, call};
    answer(call, spec.body(cmd));
    if (trim) trim_memory_soon(app.runtime());
    return;
  }
  // The call moves into the task: its arguments may be large, and neither a
  // copy nor their release belongs on the event loop.
  auto reply = call.reply;
  if (bounded_per_window(spec)) {
    // A window's calls of one command are bounded, identical reads share one
    // answer, and those without a lane together take only some of the pool's
    // threads.
    std::string counted = std::string(spec.name) + '\n' + call.window;
    const std::optional<std::string> same = share_key(spec, call, counted);
    bool shared = false;
    if (!blocking_calls().admit(counted, same ? &*same : nullptr, reply, shared)) {
      reply.reject(platform::kTooManyWaiting);
      return;
    }
    if (shared) return;
    auto task = [&app, call = std::move(call), body = spec.body, counted, same, trim]() mutable {
      {
        const auto sharers = same ? blocking_calls().start(*same) : std::vector<platform::Responder>{};
        // A read whose callers have all gone while it waited is never begun.
        if (same && call.reply.abandoned() && std::ranges::all_of(sharers, &platform::Responder::abandoned)) {
          blocking_calls().finish(counted, sharers.size());
          for (const auto& sharer : sharers) sharer.reject(kCallerGone);
          return call.reply.reject(kCallerGone);
        }
        Cmd cmd{app, call};
        CommandResult result;
        try {
          result = body(cmd);
        } catch (...) {
          // The fault stays a fault; the places it took are given back first.
          blocking_calls().finish(counted, sharers.size());
          for (const auto& sharer : sharers) sharer.reject("the background task failed");
          throw;
        }
        blocking_calls().finish(counted, sharers.size());
        answer_all(call, std::move(result), sharers);
        call.payload = nullptr;
      }
      if (trim) trim_memory_soon(app.runtime());
    };
    const bool posted =
        spec.lane == Lane::none
            ? app.runtime().post_in_lane(kFileWorkLane, std::move(task), kFileWorkThreads, kFileWorkQueue)
            : app.runtime().post_in_lane(static_cast<int>(spec.lane), std::move(task), 1, lane_queue(spec.lane));
    if (!posted) {
      const auto sharers = same ? blocking_calls().start(*same) : std::vector<platform::Responder>{};
      blocking_calls().finish(counted, sharers.size());
      for (const auto& sharer : sharers) sharer.reject(platform::kTooManyWaiting);
      reply.reject(platform::kTooManyWaiting);
    }
    return;
  }
  std::shared_ptr<const void> page = spec.large_answer ? calling_page(call) : nullptr;
  auto task = [&app, call = std::move(call), body = spec.body, trim,
               for_caller = spec.large_answer || spec.ends_with_caller]() mutable {
    {
      // A read or fetch whose caller has gone while it waited is never begun.
      if (for_caller && call.reply.abandoned()) return call.reply.reject(kCallerGone);
      Cmd cmd{app, call};
      answer(call, body(cmd));
      call.payload = nullptr;
    }
    if (trim) trim_memory_soon(app.runtime());
  };
  if (spec.lane != Lane::none) {
    // A lane with many calls waiting refuses more rather than hold them all.
    auto post = [&app, lane = spec.lane, task = std::move(task), reply]() mutable {
      if (!app.runtime().post_in_lane(static_cast<int>(lane), std::move(task), 1, lane_queue(lane)))
        reply.reject(platform::kTooManyWaiting);
    };
    if (!spec.large_answer) return post();
    const bool asked = large_answer_places().ask(
        std::move(page), reply, [post = std::move(post), reply](LargeAnswerPlaces::Place place) mutable {
          reply.deliver_through(std::move(place));
          post();
        });
    if (!asked) reply.reject(platform::kTooManyWaiting);
  } else {
    app.runtime().spawn(std::move(task));
  }
}

}  // namespace lumiko
