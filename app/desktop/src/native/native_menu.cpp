/*
 * Passes menu actions between pages and native entries. Towards the menu, cmd_set_menu_state reads
 * the page's JSON into a MenuState and apply_menu_state sets it on the entries; towards the main
 * page, on_menu_event and cmd_editor_command forward "app:" ids as events. The JSON is read
 * completely before an entry is touched, so a malformed argument changes nothing.
 */
#include "native/native_menu.hpp"

#include "lib/command.hpp"
#include "lib/handlers.hpp"
#include "lib/windows.hpp"

namespace lumiko {

using json = nlohmann::json;

namespace {

template <class T>
std::expected<std::vector<std::pair<std::string, T>>, std::string> read_map(const json& value, const char* expected) {
  if (!value.is_object()) return std::unexpected("invalid type: " + describe_json(value) + ", expected " + expected);
  std::vector<std::pair<std::string, T>> out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // The first value of the wrong type ends the reading with its error, and the pairs read so far
    // are dropped.
    auto item = ArgReader<T>::read(it.value());
    if (!item) return std::unexpected(item.error());
    out.emplace_back(it.key(), std::move(*item));
  }
  return out;
}

}  // namespace

std::expected<MenuState, std::string> read_menu_state(const json& value) {
  MenuState state;
  const json* labels = nullptr;
  const json* enabled = nullptr;
  if (value.is_object()) {
    // A missing key leaves its list empty, which changes nothing later. A key present with null is
    // not the same: read_map refuses it as no object.
    if (auto it = value.find("labels"); it != value.end()) labels = &*it;
    if (auto it = value.find("enabled"); it != value.end()) enabled = &*it;
  } else if (value.is_array()) {
    if (value.size() > 2)
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct MenuState with at most 2 elements");
    // By position, labels come first and enabled states second; an empty array is a valid state
    // without changes.
    if (value.size() > 0) labels = &value[0];
    if (value.size() > 1) enabled = &value[1];
  } else {
    return std::unexpected("invalid type: " + describe_json(value) + ", expected struct MenuState");
  }
  if (labels) {
    auto read = read_map<std::string>(*labels, "a map of texts");
    if (!read) return std::unexpected(read.error());
    state.labels = std::move(*read);
  }
  if (enabled) {
    auto read = read_map<bool>(*enabled, "a map of booleans");
    if (!read) return std::unexpected(read.error());
    state.enabled = std::move(*read);
  }
  return state;
}

std::expected<void, std::string> apply_menu_state(NativeMenu& menu, const MenuState& state) {
  // Held until the return, so the map can't change between the lookup of an entry and its use.
  auto entries = menu.entries.lock();
  if (entries->empty()) return {};
  for (const auto& [id, text] : state.labels) {
    auto it = entries->find(id);
    if (it == entries->end()) continue;
    // Changes made before a failure stay in place; nothing is rolled back.
    if (auto done = it->second->set_text(text); !done) return done;
  }
  for (const auto& [id, on] : state.enabled) {
    auto it = entries->find(id);
    if (it == entries->end() || it->second->kind() != MenuEntry::Kind::Item) continue;
    if (auto done = it->second->set_enabled(on); !done) return done;
  }
  return {};
}

bool is_app_id(std::string_view text) { return text.starts_with("app:"); }

void on_menu_event(platform::App& app, const std::string& id) {
  platform::Window* main = app.window("main");
  if (!main) return;
  // A choice made while the main window is hidden is dropped, not kept for later.
  if (is_app_id(id) && main->is_visible()) app.emit_to("main", "lumiko://menu", id);
}

CommandResult cmd_set_menu_state(Cmd& c) {
  LUMIKO_TRY(menu, c.state<NativeMenu>("menu"));
  LUMIKO_TRY(value, arg<json>(c.call, "state"));
  auto state = read_menu_state(value);
  // A malformed argument is reported with the argument's and command's names, while a failed
  // change below gives just the entry's own message.
  if (!state) return std::unexpected(json(invalid_args("state", c.call.command, state.error())));
  if (auto done = apply_menu_state(*menu, *state); !done) return std::unexpected(json(done.error()));
  return nullptr;
}

CommandResult cmd_editor_command(Cmd& c) {
  LUMIKO_TRY(command, arg<std::string>(c.call, "command"));
  // Refused before any window is touched, so a wrong command doesn't bring the main window
  // forward.
  if (!is_app_id(command)) return std::unexpected(json("not an editor command: " + command));
  // Unlike on_menu_event, this shows a hidden main window first, so the action isn't lost.
  show_main_window(c.app);
  c.app.emit_to("main", "lumiko://editor-command", command);
  return nullptr;
}

}  // namespace lumiko
