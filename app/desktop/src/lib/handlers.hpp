#pragma once
// Command bodies, grouped by the stores they work on.
#include "lib/command.hpp"

namespace lumiko {

struct AppState;

// Status and live data (status_commands.cpp)
CommandResult cmd_get_status(Cmd& c);
CommandResult cmd_subscribe_dmx(Cmd& c);
CommandResult cmd_set_dmx_every_frame(Cmd& c);
CommandResult cmd_restart_node(Cmd& c);
CommandResult cmd_set_mini_pinned(Cmd& c);
// The window's stage was shown or hidden: its pages that asked for every DMX frame take it, or only the changed
// universes, from now on.
void follow_stage_visible(AppState& state, const std::string& window, bool visible);

// Windows and appearance (windows.cpp)
CommandResult cmd_get_stage_visible(Cmd& c);
CommandResult cmd_open_main_window(Cmd& c);
CommandResult cmd_get_appearance(Cmd& c);
CommandResult cmd_open_settings(Cmd& c);

// The native menu and the main page's actions (native/native_menu.cpp)
CommandResult cmd_set_menu_state(Cmd& c);
CommandResult cmd_editor_command(Cmd& c);

// Preferences and the guide (preference_commands.cpp)
CommandResult cmd_set_keep_in_menu_bar(Cmd& c);
CommandResult cmd_set_record_music(Cmd& c);
CommandResult cmd_set_user_texts(Cmd& c);
CommandResult cmd_set_guide(Cmd& c);
CommandResult cmd_test_panic(Cmd& c);

// Crash reports, problem reports and UI error reports (report_commands.cpp)
CommandResult cmd_set_crash_reports_consent(Cmd& c);
CommandResult cmd_send_pending_crash(Cmd& c);
CommandResult cmd_discard_pending_crash(Cmd& c);
CommandResult cmd_send_problem_report(Cmd& c);
CommandResult cmd_report_ui_error(Cmd& c);
CommandResult cmd_send_ui_crash(Cmd& c);

// Analytics consent, the usage report and usage actions (analytics_commands.cpp)
CommandResult cmd_set_analytics_consent(Cmd& c);
CommandResult cmd_report_usage(Cmd& c);
CommandResult cmd_track_usage(Cmd& c);

// Shows (show_commands.cpp)
CommandResult cmd_load_show(Cmd& c);
CommandResult cmd_save_show(Cmd& c);
CommandResult cmd_switch_show(Cmd& c);
CommandResult cmd_create_show(Cmd& c);
CommandResult cmd_duplicate_show(Cmd& c);
CommandResult cmd_rename_show(Cmd& c);
CommandResult cmd_delete_show(Cmd& c);
CommandResult cmd_count_show_recordings(Cmd& c);

// Recordings (recording_commands.cpp)
CommandResult cmd_list_recordings(Cmd& c);
CommandResult cmd_delete_recording(Cmd& c);
CommandResult cmd_start_recording(Cmd& c);
CommandResult cmd_stop_recording(Cmd& c);
CommandResult cmd_import_capture(Cmd& c);

// Playback (player_commands.cpp)
CommandResult cmd_play_recording(Cmd& c);
CommandResult cmd_stop_playback(Cmd& c);
CommandResult cmd_playback(Cmd& c);
CommandResult cmd_set_music_offset(Cmd& c);

// Fixture library (fixture_commands.cpp)
CommandResult cmd_read_fixture_file(Cmd& c);
CommandResult cmd_list_user_fixtures(Cmd& c);
CommandResult cmd_save_user_fixture(Cmd& c);
CommandResult cmd_delete_user_fixture(Cmd& c);
CommandResult cmd_export_fixture_file(Cmd& c);
CommandResult cmd_export_plan_pdf(Cmd& c);

// SoundSwitch (soundswitch/soundswitch.cpp, soundswitch/looks.cpp)
CommandResult cmd_soundswitch_projects(Cmd& c);
CommandResult cmd_soundswitch_running(Cmd& c);
CommandResult cmd_soundswitch_read(Cmd& c);
CommandResult cmd_soundswitch_venues_saved(Cmd& c);
CommandResult cmd_soundswitch_look_slots(Cmd& c);
CommandResult cmd_soundswitch_autoloop_slots(Cmd& c);  // soundswitch/autoloops.cpp
// soundswitch/sends.cpp
CommandResult cmd_soundswitch_send_looks(Cmd& c);
CommandResult cmd_soundswitch_send_autoloops(Cmd& c);
CommandResult cmd_soundswitch_undo_send(Cmd& c);
CommandResult cmd_soundswitch_sends(Cmd& c);

}  // namespace lumiko
