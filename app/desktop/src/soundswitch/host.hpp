#pragma once
// What the SoundSwitch commands ask of the system: where SoundSwitch's open
// project is, the Music folder, whether SoundSwitch runs, the application data
// folder. The program uses the real one; tests manage their own.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lumiko/soundswitch/finding.hpp"
#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_context.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"
#include "platform/app.hpp"

namespace lumiko {

struct SoundSwitchHost {
  std::function<std::optional<std::filesystem::path>()> open_project;
  std::function<std::optional<std::filesystem::path>()> music_folder;
  std::function<soundswitch::RunningState()> is_running;
  std::function<std::expected<std::filesystem::path, std::string>()> app_data_dir;
  // Sends and undos: new Position ids (random when empty) and the writer's
  // step hooks (none in the program).
  std::function<std::expected<soundswitch::Guid, soundswitch::SendError>()> new_position_id;
  soundswitch::SendStepHooks send_hooks;
  // Runs on the blocking pool before a project is read for the page (none in
  // the program).
  std::function<void()> before_read;
};

// SoundSwitch under Wine: the registry of the Wine prefix, XDG Music, /proc.
SoundSwitchHost real_soundswitch_host(std::string identifier);

// The project SoundSwitch names as open in the registry of a Wine prefix
// (`Software\SoundSwitch\SoundSwitch`, value `SoundSwitchPath`), as a path of
// this system; the tidied Windows text itself when no drive of the prefix
// holds it. None without such a string value.
std::optional<std::filesystem::path> registry_project(const std::filesystem::path& wine_prefix);

// The host the app manages, else the real one.
const SoundSwitchHost& soundswitch_host(platform::App& app);

// The error answer of every SoundSwitch command: {kind, message}.
platform::Reply error_reply(const soundswitch::SendErrorReply& reply);

// A send engine's or project reader's error as the command's error answer.
std::unexpected<platform::Reply> send_failure(soundswitch::SendError error);

// The program's end waits for the send engine (App::exit_hold): the text
// "Finishing the send to SoundSwitch…" while a send, an undo or a recovery
// runs, for at most `bound` after the first ask, and for as long as it is
// renaming project files (up to `writing_bound`): cut there, a project would
// be left half written.
std::function<std::optional<std::string>()> send_exit_hold(
    std::chrono::milliseconds bound, std::chrono::milliseconds writing_bound,
    std::function<soundswitch::SendActivity()> activity = soundswitch::send_activity,
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now);

// At the program's start, on the blocking pool: a send or undo cut off by the
// end of an earlier run is finished or rolled back (what can't be settled is
// told on the error stream).
void recover_interrupted_sends(platform::App& app);

// The backups folder (not made here), or the "io" answer when the
// application data folder can't be found.
std::expected<std::filesystem::path, platform::Reply> soundswitch_backups_dir(platform::App& app);

}  // namespace lumiko
