#pragma once
// The application as the shell sees it: windows, events, the bridge, managed
// states and the task runtime, over whatever hosts the web views. Nothing here
// names GTK; the desktop backend lives in gtk_platform.cpp and tests use a fake.
#include <any>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/assets.hpp"
#include "platform/chosen_paths.hpp"
#include "platform/event_loop.hpp"
#include "platform/icon.hpp"
#include "platform/ipc.hpp"
#include "platform/origin.hpp"
#include "platform/runtime.hpp"
#include "platform/tray.hpp"

namespace lumiko::platform {

// What a window is built from.
struct WindowRecord {
  std::string label;
  std::string url = "index.html";  // page of our origin
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::string background;  // "#rrggbb", empty for the engine's default
  bool maximized = false;
  bool visible = true;
  bool resizable = true;
  bool minimizable = true;
  bool decorations = true;
  bool dark_theme = false;
  bool always_on_top = false;
  bool all_workspaces = false;  // shown on every virtual desktop
  bool skip_taskbar = false;    // no entry in the task bar or the pager
};

// A window's place on the screen in logical pixels: its inner (content) and outer (with the frame) rectangles, the
// scale factor of its monitor, and that monitor when it is known.
struct WindowGeometry {
  Rect inner;
  Rect outer;
  double scale = 1;
  std::optional<Monitor> monitor;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void unminimize() = 0;
  virtual void close() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  // Whether the window holds the keyboard focus now.
  virtual bool has_focus() const { return false; }
  // Shows or hides the window's web view: a hidden view is not drawn and its page sees its document hidden.
  virtual void set_webview_visible(bool) {}
  // Loads the page the window was made without (see Platform::load_page_later); nothing once it has loaded.
  virtual void load_held_page() {}
  // Operations a page may ask of its own window, when its label is granted them.
  // Sizes and positions are logical pixels. A host without one answers an error.
  virtual std::string title() const { return {}; }
  virtual std::expected<void, std::string> set_title(const std::string&) { return unsupported(); }
  virtual std::expected<void, std::string> set_fullscreen(bool) { return unsupported(); }
  // Whether the window is full screen now, as the window manager last reported it.
  virtual std::expected<bool, std::string> is_fullscreen() const { return std::unexpected(std::string("not supported")); }
  virtual std::expected<void, std::string> set_size(double, double) { return unsupported(); }
  virtual std::expected<void, std::string> set_position(double, double) { return unsupported(); }
  virtual std::expected<void, std::string> start_dragging() { return unsupported(); }
  // The text content of the first element of the page matching a CSS selector
  // (null when none matches), for tests that look at what a page draws.
  using TextAnswer = std::function<void(std::expected<std::optional<std::string>, std::string>)>;
  virtual void page_text(const std::string&, TextAnswer answer) { answer(std::unexpected(std::string("not supported"))); }
  // The first element's box in the window's pixels as JSON {x, y, width, height}, or none.
  virtual void page_box(const std::string&, TextAnswer answer) { answer(std::unexpected(std::string("not supported"))); }
  // Every matching element as a JSON list of its box with its `name` (its accessible name, label or text), whether
  // it is `shown` (inside the window and under no other element at its centre or the middle of a quarter of it), that
  // `point` {x, y} (or null), the `title` the page shows as a tooltip there ("" when none), whether the pointer is
  // over it (`hovered`) and whether it holds the focus (`focused`).
  virtual void page_boxes(const std::string&, TextAnswer answer) { answer(std::unexpected(std::string("not supported"))); }
  // Acts on the page as a user would, for tests of the real window: {"selector", "text"?} clicks the first
  // element matching the selector (with exactly that text, when given); with "drop" {name, type, data (base64)}
  // it drops that file on it instead; {"watchPolicy": true} starts writing the page's policy violations into an
  // element "#test-policy-violations"; {"timing": true} answers the page's performance marks as JSON
  // {origin (ms since the epoch), marks: [{name, start (ms after the origin)}]}, for the start-up benchmark.
  // Answers "done", or null when nothing matched.
  virtual void page_act(const nlohmann::json&, TextAnswer answer) { answer(std::unexpected(std::string("not supported"))); }
  // Where the window stands, for a page that fits its window to its content: none when the host can't tell.
  virtual std::optional<WindowGeometry> geometry() const { return std::nullopt; }
  // What the window did with its web view's tooltip, for tests of the real window: how many times it kept it away
  // (after a press, until the page took a move, or while a list or menu of the window's own lay over the view),
  // whether such a list or menu lies over the view now, and how many moves of the pointer the page told of.
  struct TooltipRecord {
    std::uint64_t refused = 0;
    bool covered = false;
    std::uint64_t moves = 0;
  };
  virtual TooltipRecord tooltips() const { return {}; }

 protected:
  static std::expected<void, std::string> unsupported() { return std::unexpected(std::string("not supported")); }
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Resized, Moved, Minimized, Restored };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;  // for Focused
  // For CloseRequested: set to keep the window open.
  bool* prevent_close = nullptr;
};

enum class RunEventKind { Ready, Exit };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// One entry of a context menu: a separator, or an item with its id and text.
struct PopupEntry {
  bool separator = false;
  std::string id;
  std::string text;
  bool enabled = true;
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;
  bool save = false;
  bool multiple = false;
  bool directory = false;
  // Whether the dialog offers to make a new folder; only a false "canCreateDirectories" turns it off.
  bool create_folders = true;
};

// What the host platform provides.
class App;

class Platform {
 public:
  virtual ~Platform() = default;
  // Called once the app exists; the platform reports events to it.
  virtual void attach(App& app) = 0;
  virtual EventLoop& loop() = 0;
  virtual std::expected<Window*, std::string> create_window(const WindowRecord& record) = 0;
  // A script that every page of the windows made from now on runs before its own.
  virtual void add_page_script(std::string script) { (void)script; }
  // The window with this label, once made, loads its page only when asked (Window::load_held_page): until then
  // it has no page and no web process.
  virtual void load_page_later(std::string label) { (void)label; }
  virtual Window* window(std::string_view label) = 0;
  // Ends the event loop; the process then ends with the code.
  virtual void quit(int code) = 0;
  virtual void run_loop() = 0;
  // After the loop has ended, before the process ends or starts anew: ends what the platform started beside the
  // program (the web views' processes), so nothing of it outlives the program.
  virtual void end_children() {}
  // Native dialogs. Answers arrive on the event-loop thread.
  virtual void message_dialog(std::string title, std::string message) = 0;
  virtual void ask_dialog(std::string title, std::string message, std::function<void(bool)> answer) = 0;
  virtual void file_dialog(FileDialogOptions options, std::function<void(std::vector<std::string>)> answer) = 0;
  // A context menu at the pointer over the window; answers the chosen id, or none when it closed without one.
  virtual void popup_menu(std::string_view window, std::vector<PopupEntry> entries,
                          std::function<void(std::optional<std::string>)> answer) {
    (void)window;
    (void)entries;
    answer(std::nullopt);
  }
  // The screen: its monitors and where the pointer is (none when unknown).
  virtual std::vector<Monitor> monitors() { return {}; }
  virtual std::optional<Point> pointer_position() { return std::nullopt; }
  // The status icon with its menu; the error says why there is none.
  virtual std::expected<std::unique_ptr<Tray>, std::string> create_tray(const TraySpec&, TrayEvents) {
    return std::unexpected(std::string("this desktop has no status icons"));
  }
};

using SetupFn = std::function<std::expected<void, std::string>(App&)>;
using WindowEventFn = std::function<void(App&, const std::string& label, WindowEvent&)>;
using MenuEventFn = std::function<void(App&, const std::string& id)>;
using RunEventFn = std::function<void(App&, RunEventKind)>;
using SecondInstanceFn = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
using InvokeFn = std::function<bool(App&, InvokeCall&)>;

struct AppSettings {
  std::string identifier;                                 // "app.lumiko"
  const EmbeddedTable* assets = nullptr;                  // the embedded UI
  std::function<std::string(std::string_view page)> csp;  // policy of an HTML page
  std::string web_data_dir;                               // persistent web storage
  bool devtools = false;
  std::optional<RgbaImage> default_icon;     // for windows without an icon of their own
  std::vector<std::string> restart_command;  // program and arguments of a new start (restart)
  // Where a save dialog opens when the page offers a bare file name (the user's Documents folder); none leaves
  // the choice to the dialog.
  std::function<std::optional<std::filesystem::path>()> save_folder;
  // Every window the program makes, open or not yet (pages speak only for these).
  std::vector<std::string> window_labels = {"main"};
};

class App {
 public:
  App(std::unique_ptr<Platform> platform, AppSettings settings);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Platform& platform() { return *platform_; }
  EventLoop& loop() { return platform_->loop(); }
  IpcServer& ipc() { return ipc_; }
  OriginServer& origin() { return origin_; }
  TaskRuntime& runtime() { return runtime_; }
  // The paths the file dialogs answered, per window.
  ChosenPaths& chosen_paths() { return chosen_paths_; }
  const AppSettings& settings() const { return settings_; }

  // Managed states, looked up by type; each registered once.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(states_mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(states_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  void emit(std::string_view event, const Reply& payload) { ipc_.emit(event, payload); }
  void emit_to(std::string_view window, std::string_view event, const Reply& payload) {
    ipc_.emit_to(window, event, payload);
  }

  std::expected<Window*, std::string> create_window(const WindowRecord& record) {
    return platform_->create_window(record);
  }
  Window* window(std::string_view label) { return platform_->window(label); }

  // Asks the loop to end: the exit event runs once, then the process ends with
  // code. While exit_hold answers a text, the end waits with the loop running
  // (the text shown once in a message); it is asked again every 50 ms.
  void exit(int code);
  std::function<std::optional<std::string>()> exit_hold;
  // An orderly exit (as exit(0)) followed by a new start of restart_command.
  void restart();

  // Handlers, in the order the builder registered them.
  SetupFn setup;
  MenuEventFn on_menu_event;
  WindowEventFn on_window_event;
  InvokeFn invoke_handler;
  SecondInstanceFn on_second_instance;
  RunEventFn on_run_event;

  // Called by the platform.
  void dispatch_window_event(const std::string& label, WindowEvent& event);
  void dispatch_second_instance(std::vector<std::string> args, std::string cwd);
  void dispatch_menu_event(const std::string& id);

  // Runs the event loop: setup first, then events; never returns.
  [[noreturn]] void run(RunEventFn on_run);

 private:
  bool handle_platform_command(InvokeCall& call);
  void finish_exit();
  void wait_for_exit_hold();
  bool handle_window_command(InvokeCall& call);

  std::unique_ptr<Platform> platform_;
  AppSettings settings_;
  AssetProvider assets_;
  IpcServer ipc_;
  OriginServer origin_;
  TaskRuntime runtime_;
  ChosenPaths chosen_paths_;
  mutable std::mutex states_mutex_;
  std::map<std::type_index, std::any> states_;
  bool exiting_ = false;
  bool restarting_ = false;
  int exit_code_ = 0;
};

}  // namespace lumiko::platform
