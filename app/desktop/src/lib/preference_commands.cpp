#include "lib/app_state.hpp"
#include "lib/handlers.hpp"
#include "lumiko/core/unicode_text.hpp"

namespace lumiko {
namespace {

// Changes a copy of the preferences under their lock and saves it; the copy
// replaces the preferences in force only once the file holds it.
CommandResult change_and_answer(AppState& state,
                                const std::function<std::expected<bool, core::Error>(core::Preferences&)>& change) {
  auto result = core::change_preferences(state.preferences, state.preferences_path, change);
  if (!result) return std::unexpected(nlohmann::json(core::lossy_utf8(result.error().message)));
  return status_reply(state);
}

}  // namespace

CommandResult cmd_set_keep_in_menu_bar(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(keep, arg<bool>(c.call, "keep"));
  return change_and_answer(*state, [keep](core::Preferences& p) -> std::expected<bool, core::Error> {
    p.keep_in_menu_bar = keep;
    return true;
  });
}

CommandResult cmd_set_record_music(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(on, arg<bool>(c.call, "on"));
  return change_and_answer(*state, [on](core::Preferences& p) -> std::expected<bool, core::Error> {
    p.record_music = on;
    return true;
  });
}

CommandResult cmd_set_guide(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(action, arg<std::string>(c.call, "action"));
  LUMIKO_TRY(item, optional_arg<std::string>(c.call, "item"));
  return change_and_answer(*state, [&](core::Preferences& p) {
    std::optional<std::string_view> item_view;
    if (item) item_view = *item;
    return core::apply_guide_change(p.guide, action, item_view);
  });
}

CommandResult cmd_test_panic(Cmd&) { return nullptr; }

}  // namespace lumiko
