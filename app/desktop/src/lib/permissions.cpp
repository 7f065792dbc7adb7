/*
 * Builds the catalogue of permissions that access rules can name, and the keys under which
 * commands are called. A static table lists each module's commands; the build turns every command
 * into an allow and a deny permission and derives the module's default set from a separate list.
 * Permission ids are written with dashes, while the commands inside them and in the call keys keep
 * their underscores. The catalogue is built afresh on each call and belongs to the caller.
 */
#include "lib/permissions.hpp"

#include <initializer_list>
#include <iterator>

namespace lumiko {
namespace {

using Names = std::initializer_list<std::string_view>;

// One module: its commands (the permissions follow from them), permissions that
// allow or deny another command under a name of their own, and the commands
// whose allow- permission is in the default set, in the set's order.
struct ModuleTable {
  // The module's name in the catalogue, with its "core:" prefix where it has one; command_key
  // drops that prefix for the call key.
  std::string_view key;
  Names commands;
  // The name shapes only the permission ids. {"ask", "message"} gives "allow-ask" and "deny-ask",
  // and both act on the command "message".
  std::initializer_list<std::pair<std::string_view, std::string_view>> aliases;  // {name, command}
  // Written as command names, with underscores and without "allow-". Each must also stand in
  // commands or be an alias name: the build does not check it, and the set would otherwise name a
  // permission the module does not have.
  Names defaults;
};

// The "core" key carries only a default set naming the core modules' sets.
constexpr std::string_view kCoreDefault[] = {"core:path:default",      "core:event:default", "core:window:default",
                                             "core:webview:default",   "core:app:default",   "core:image:default",
                                             "core:resources:default", "core:menu:default",  "core:tray:default"};

// A command missing from the last list still gets its permissions, but a window has to be granted
// them by name. That is so in core:app, core:webview and core:window: "set_title" of core:window,
// for example, is outside the default set, while "title" is in it. The other rows put all their
// commands in the default set. A new "core:" row also needs its entry in kCoreDefault to be
// reached through the core set.
const std::initializer_list<ModuleTable> kModules = {
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
      "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
      "set_dock_visibility", "supports_multiple_windows", "toolkit_version", "version"},
     {},
     {"version", "name", "toolkit_version", "identifier", "bundle_type", "register_listener", "remove_listener",
      "supports_multiple_windows"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}, {"listen", "unlisten", "emit", "emit_to"}},
    {"core:image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {},
     {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"core:menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     {},
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp",
      "is_checked",
      "set_checked",
      "set_icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {},
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"core:resources", {"close"}, {}, {"close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {},
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_position", "webview_show", "webview_size"},
     {},
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"core:window",
     {"activity_name",
      "available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "scene_identifier",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_fullscreen_on_monitor",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"},
     {},
     {"get_all_windows",    "scale_factor",
      "inner_position",     "outer_position",
      "inner_size",         "outer_size",
      "is_fullscreen",      "is_minimized",
      "is_maximized",       "is_focused",
      "is_decorated",       "is_resizable",
      "is_maximizable",     "is_minimizable",
      "is_closable",        "is_visible",
      "is_enabled",         "title",
      "current_monitor",    "primary_monitor",
      "monitor_from_point", "available_monitors",
      "cursor_position",    "theme",
      "is_always_on_top",   "activity_name",
      "scene_identifier",   "internal_toggle_maximize"}},
    // Asking and confirming are messages with buttons: their permissions name "message".
    {"dialog", {"message", "open", "save"}, {{"ask", "message"}, {"confirm", "message"}}, {"message", "save", "open"}},
    {"positioner",
     {"move_window", "move_window_constrained", "set_tray_icon_state"},
     {},
     {"move_window", "move_window_constrained", "set_tray_icon_state"}},
    {"updater",
     {"check", "download", "download_and_install", "install"},
     {},
     {"check", "download", "install", "download_and_install"}},
};

// "set_as_app_menu" -> "set-as-app-menu"
std::string dashed(std::string_view name) {
  // Meant for permission ids only. A command that went through here would no longer match the name
  // it is called by.
  std::string out(name);
  for (auto& c : out)
    if (c == '_') c = '-';
  return out;
}

// Members are permission ids of the same module, such as "allow-open", or, for the core set,
// references to other modules' sets, such as "core:path:default".
PermissionSet default_set(std::vector<std::string> members) { return {"default", "", std::move(members)}; }

}  // namespace

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  // This entry has no permissions of its own, so it is made apart from the table. The dialog,
  // positioner and updater sets are not among its members and have to be granted separately.
  catalogue.insert_or_assign("core",
                             ModuleManifest{default_set({std::begin(kCoreDefault), std::end(kCoreDefault)}), {}});
  for (const ModuleTable& module : kModules) {
    ModuleManifest manifest;
    std::vector<std::string> members;
    // Keeps the table's order: the dialog row gives "allow-message", "allow-save", "allow-open".
    for (auto command : module.defaults) members.push_back("allow-" + dashed(command));
    manifest.default_set = default_set(std::move(members));
    // Adds the pair of permissions for one name. For add("set_menu", "set_menu") the ids are
    // "allow-set-menu" and "deny-set-menu"; the first carries "set_menu" in its list of allowed
    // commands, the second in its list of denied ones, and the other list stays empty.
    auto add = [&](std::string_view name, std::string_view command) {
      const std::string id = dashed(name);
      // A repeated id replaces the earlier permission instead of failing, so names within a module
      // must still differ once their underscores are dashes.
      manifest.permissions.insert_or_assign("allow-" + id, Permission{"allow-" + id, {std::string(command)}, {}});
      manifest.permissions.insert_or_assign("deny-" + id, Permission{"deny-" + id, {}, {std::string(command)}});
    };
    for (auto command : module.commands) add(command, command);
    // Aliases come after the commands, so an alias spelled like a command of the module would take
    // over that command's permissions.
    for (const auto& [name, command] : module.aliases) add(name, command);
    // The manifest can be moved out here because add, which refers to it, is not used again in
    // this round.
    catalogue.insert_or_assign(std::string(module.key), std::move(manifest));
  }
  return catalogue;
}

// The key a command is called by: ("core:window", "set_title") gives "plugin:window|set_title",
// and ("dialog", "open") gives "plugin:dialog|open". Neither part is looked up in the catalogue,
// so an unknown module or command yields a key as well.
std::string command_key(std::string_view module_key, std::string_view command) {
  constexpr std::string_view core = "core:";
  // The prefix includes the colon, so the bare key "core" stays as it is. Since the prefix is
  // lost, a module "window" beside "core:window" would share its keys; module names must differ
  // without it too.
  if (module_key.starts_with(core)) module_key.remove_prefix(core.size());
  std::string key = "plugin:";
  key += module_key;
  key += '|';
  key += command;
  return key;
}

}  // namespace lumiko
