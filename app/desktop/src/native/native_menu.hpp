#pragma once
// The back end's half of the application menu: the page names the entries'
// texts and enabled states (`set_menu_state`), native menu choices with an
// "app:" id go to the main page (`on_menu_event`), and any page can hand the
// main page one of its actions (`editor_command`).
//
// This desktop gets no native application menu: the main window's top bar
// carries every action, and menu accelerators would fight the page's own keys.
// The map of native entries therefore stays empty for the life of the program.
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/core/poison_mutex.hpp"
#include "platform/app.hpp"

namespace lumiko {

// One native menu entry.
class MenuEntry {
 public:
  enum class Kind { Item, Submenu, Standard };
  virtual ~MenuEntry() = default;
  virtual Kind kind() const = 0;
  virtual std::expected<void, std::string> set_text(const std::string& text) = 0;
  virtual std::expected<void, std::string> set_enabled(bool enabled) = 0;
};

// The entries by id ("app:" plain items, "menu:" submenus, "sys:" standard items).
struct NativeMenu {
  core::PoisonMutex<std::map<std::string, std::shared_ptr<MenuEntry>>> entries;
};

// The argument of set_menu_state, in the order the page sends its pairs.
struct MenuState {
  std::vector<std::pair<std::string, std::string>> labels;
  std::vector<std::pair<std::string, bool>> enabled;
};

// Reads an object {labels?, enabled?} or an array of at most two maps; the
// error describes what is wrong, for the bridge's argument error.
std::expected<MenuState, std::string> read_menu_state(const nlohmann::json& value);

// Texts first, then enabled states (plain items only); ids the map doesn't hold
// are skipped. The first failing change ends it with its message.
std::expected<void, std::string> apply_menu_state(NativeMenu& menu, const MenuState& state);

// Whether an id or command text begins with "app:" (case matters; "app:" alone counts).
bool is_app_id(std::string_view text);

// The handler of every native menu, the tray's included: "app:" choices reach
// the main page while the main window is visible (minimised counts as visible).
void on_menu_event(platform::App& app, const std::string& id);

}  // namespace lumiko
