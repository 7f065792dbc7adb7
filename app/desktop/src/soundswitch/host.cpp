/*
 * Supplies the SoundSwitch commands with what they need from the system and shapes their error
 * answers. The questions are function members of a host, which soundswitch_host takes from the
 * app's managed states or else from one real host; soundswitch_backups_dir goes through it, so a
 * managed host moves the backups too. send_exit_hold is separate: it holds back the program's end
 * while the send engine is active.
 */
#include "soundswitch/host.hpp"

#include "lib/user_texts.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "platform/folders.hpp"
#include "platform/processes.hpp"
#include "platform/wine.hpp"

namespace lumiko {

std::optional<std::filesystem::path> registry_project(const std::filesystem::path& wine_prefix) {
  const auto value =
      platform::read_user_registry_value(wine_prefix, "Software\\SoundSwitch\\SoundSwitch", "SoundSwitchPath");
  if (!value || !value->text) return std::nullopt;
  // Other registry types may also come with text, but only the two string types are taken as a
  // path.
  if (value->type != platform::RegistryType::String && value->type != platform::RegistryType::ExpandString)
    return std::nullopt;
  const auto tidy = soundswitch::tidy_registry_path(*value->text);
  // No Windows program can name a longer path: it is no project.
  if (!tidy || !platform::within_path_bounds(*tidy)) return std::nullopt;
  if (auto local = platform::wine_local_path(wine_prefix, *tidy)) return local;
  return std::filesystem::path(*tidy);
}

SoundSwitchHost real_soundswitch_host(std::string identifier) {
  SoundSwitchHost host;
  // The prefix is looked up at each call, so a change while the program runs is noticed.
  host.open_project = []() -> std::optional<std::filesystem::path> {
    const auto prefix = platform::wine_prefix();
    if (!prefix) return std::nullopt;
    return registry_project(*prefix);
  };
  host.music_folder = []() -> std::optional<std::filesystem::path> {
    auto music = platform::music_dir();
    if (!music) return std::nullopt;
    return *music;
  };
  host.is_running = [] { return platform::soundswitch_is_running(); };
  host.app_data_dir = [identifier = std::move(identifier)] { return platform::app_data_dir(identifier); };
  return host;
}

const SoundSwitchHost& soundswitch_host(platform::App& app) {
  if (auto managed = app.state<SoundSwitchHost>()) {
    // Managed states live as long as the app.
    return *managed;
  }
  // Built once, on the first call that finds no managed host, with that app's identifier; later
  // calls share it.
  static const SoundSwitchHost real = real_soundswitch_host(app.settings().identifier);
  return real;
}

platform::Reply error_reply(const soundswitch::SendErrorReply& reply) {
  platform::Reply out = platform::Reply::object();
  out["kind"] = reply.kind;
  // JSON strings must be UTF-8, and a message may carry bytes that aren't.
  out["message"] = core::lossy_utf8(reply.message);
  return out;
}

std::unexpected<platform::Reply> send_failure(soundswitch::SendError error) {
  return std::unexpected(error_reply(soundswitch::send_error_reply(std::move(error))));
}

std::function<std::optional<std::string>()> send_exit_hold(std::chrono::milliseconds bound,
                                                           std::chrono::milliseconds writing_bound,
                                                           std::function<soundswitch::SendActivity()> activity,
                                                           std::function<std::chrono::steady_clock::time_point()> clock) {
  // Shared, because a std::function can be copied and each copy must count from the same first
  // ask.
  auto first = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
  return [=]() -> std::optional<std::string> {
    const soundswitch::SendActivity now = activity();
    if (!now.busy && !now.writing) return std::nullopt;
    const auto at = clock();
    if (!*first) *first = at;
    const auto waited = at - **first;
    // With a bound of 10 s and a writing bound of 60 s, an ask after 20 s is still held while
    // files are being renamed, but let go if the engine is merely busy.
    if (waited < bound || (now.writing && waited < writing_bound))
      return UserTexts{}.finishing_send;
    return std::nullopt;
  };
}

std::expected<std::filesystem::path, platform::Reply> soundswitch_backups_dir(platform::App& app) {
  auto data = soundswitch_host(app).app_data_dir();
  if (!data) return std::unexpected(error_reply({"io", data.error()}));
  return *data / soundswitch::backups_folder_name;
}

}  // namespace lumiko
