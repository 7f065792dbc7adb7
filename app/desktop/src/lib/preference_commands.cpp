/*
 * Carries out the page's calls that change stored preferences, and the call that replaces the user
 * texts. The preference handlers read their arguments first and then hand a small change function
 * to one shared helper, which saves the result and answers with a fresh status. The texts take a
 * separate path: they are checked into a copy, handed on as a whole, and answered with null.
 */
#include <string>
#include <utility>

#include "lib/app_state.hpp"
#include "lib/handlers.hpp"
#include "menubar/menu_bar.hpp"
#include "lumiko/core/unicode_text.hpp"

namespace lumiko {
namespace {

// Changes a copy of the preferences under their lock and saves it; the copy
// replaces the preferences in force only once the file holds it.
CommandResult change_and_answer(AppState& state,
                                const std::function<std::expected<bool, core::Error>(core::Preferences&)>& change) {
  auto result = core::change_preferences(state.preferences, state.preferences_path, change);
  // By default nlohmann::json throws when it serialises a string that isn't valid UTF-8, so the
  // message is made valid before it becomes the reply.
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
  // The lambda borrows action and item, which works because the change has run by the time this
  // call returns. A missing item stays nullopt, distinct from an empty string.
  return change_and_answer(*state, [&](core::Preferences& p) {
    std::optional<std::string_view> item_view;
    if (item) item_view = *item;
    return core::apply_guide_change(p.guide, action, item_view);
  });
}

// The texts, each a string of 1 to 256 bytes; names the back end doesn't have are left out.
CommandResult cmd_set_user_texts(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(given, arg<nlohmann::json>(c.call, "texts"));
  if (!given.is_object()) return std::unexpected(nlohmann::json("texts must be an object"));
  // Work on a copy: names that aren't given keep their present text, and an early return applies
  // nothing. With a good "open" and an empty "quit", both old texts stay.
  UserTexts texts = *state->user_texts.lock();
  const std::pair<const char*, std::string*> fields[] = {
      {"open", &texts.open}, {"quit", &texts.quit}, {"finishing_send", &texts.finishing_send}};
  for (const auto& [name, text] : fields) {
    auto value = given.find(name);
    if (value == given.end()) continue;
    // get_ptr gives null for a value that isn't a string, so a number is refused here too. The
    // size counts bytes: 100 characters of three bytes each make 300 and are refused.
    const std::string* given_text = value->get_ptr<const std::string*>();
    if (!given_text || given_text->empty() || given_text->size() > 256)
      return std::unexpected(nlohmann::json(std::string("texts.") + name + " must be a text of 1 to 256 bytes"));
    *text = *given_text;
  }
  set_user_texts(c.app, texts);
  return nullptr;
}

CommandResult cmd_test_panic(Cmd&) { return nullptr; }

}  // namespace lumiko
