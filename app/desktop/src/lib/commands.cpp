#include "lib/commands.hpp"

#include <array>

#include "lib/command.hpp"
#include "lib/handlers.hpp"

namespace lumiko {
namespace {

// Every command the UI may call: name, where it runs, its body. Adding a
// command is one line here and its body in handlers.
constexpr CommandSpec kCommands[] = {
    // Status and live data
    {"get_status", Run::Sync, &cmd_get_status},
    {"subscribe_dmx", Run::Sync, &cmd_subscribe_dmx},
    {"restart_node", Run::Sync, &cmd_restart_node},
    // Windows, menu and appearance
    {"set_mini_pinned", Run::Sync, &cmd_set_mini_pinned},
    // Preferences and the guide
    {"set_keep_in_menu_bar", Run::Sync, &cmd_set_keep_in_menu_bar},
    {"set_record_music", Run::Sync, &cmd_set_record_music},
    {"set_guide", Run::Sync, &cmd_set_guide},
    // Consent, reports and usage
    {"test_panic", Run::Sync, &cmd_test_panic},
    // Shows
    {"load_show", Run::Sync, &cmd_load_show},
    {"save_show", Run::Sync, &cmd_save_show},
    {"switch_show", Run::Sync, &cmd_switch_show},
    {"create_show", Run::Sync, &cmd_create_show},
    {"duplicate_show", Run::Sync, &cmd_duplicate_show},
    {"rename_show", Run::Sync, &cmd_rename_show},
    {"delete_show", Run::Sync, &cmd_delete_show},
    {"count_show_recordings", Run::Sync, &cmd_count_show_recordings},
    // Recordings
    {"list_recordings", Run::Sync, &cmd_list_recordings},
    {"delete_recording", Run::Sync, &cmd_delete_recording},
    // SoundSwitch
    {"soundswitch_projects", Run::Sync, &cmd_soundswitch_projects},
    {"soundswitch_running", Run::Sync, &cmd_soundswitch_running},
    {"soundswitch_read", Run::Async, &cmd_soundswitch_read},
    {"soundswitch_venues_saved", Run::Sync, &cmd_soundswitch_venues_saved},
    {"soundswitch_look_slots", Run::Async, &cmd_soundswitch_look_slots},
    {"soundswitch_autoloop_slots", Run::Async, &cmd_soundswitch_autoloop_slots},
};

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

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> out;
  for (const auto& c : kCommands) out.push_back(c.name);
  return out;
}

bool invoke_handler(platform::App& app, platform::InvokeCall& call) {
  const CommandSpec* spec = find(call.command);
  if (!spec) return false;
  if (spec->run == Run::Sync) {
    Cmd cmd{app, call};
    answer(call, spec->body(cmd));
    return true;
  }
  app.runtime().spawn([&app, call, body = spec->body]() mutable {
    Cmd cmd{app, call};
    answer(call, body(cmd));
  });
  return true;
}

}  // namespace lumiko
