#include "platform/app.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <iostream>

namespace lumiko::platform {

using json = nlohmann::json;

namespace {
json window_query_answer(std::string_view op, const WindowGeometry& g);
}  // namespace

App::App(std::unique_ptr<Platform> platform, AppSettings settings)
    : platform_(std::move(platform)),
      settings_(std::move(settings)),
      assets_(*settings_.assets),
      ipc_(platform_->loop()),
      origin_(assets_, ipc_, settings_.csp) {
  ipc_.set_handler([this](InvokeCall& call) { return invoke_handler && invoke_handler(*this, call); });
  ipc_.set_platform_handler([this](InvokeCall& call) { return handle_platform_command(call); });
  ipc_.set_offload([this](std::function<void()> work) { runtime_.post_blocking(std::move(work)); });
  platform_->attach(*this);
  platform_->loop().every(std::chrono::seconds(5), [this] { ipc_.sweep(); });
}

App::~App() = default;

void App::exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  if (exit_hold) {
    if (auto text = exit_hold()) {
      std::fprintf(stderr, "lumiko: %s\n", text->c_str());
      platform_->message_dialog("lumiko", *text);
      wait_for_exit_hold();
      return;
    }
  }
  finish_exit();
}

void App::wait_for_exit_hold() {
  loop().after(std::chrono::milliseconds(50), [this] {
    if (exit_hold && exit_hold()) return wait_for_exit_hold();
    finish_exit();
  });
}

void App::finish_exit() {
  if (on_run_event) on_run_event(*this, RunEventKind::Exit);
  platform_->quit(exit_code_);
}

void App::restart() {
  if (exiting_) return;
  restarting_ = !settings_.restart_command.empty();
  exit(0);
}

// A window's page hears of its window's new size (or full-screen state) through `lumiko://resize`, with the inner
// size in physical pixels, or null when the window can't tell. The full-screen state at the event goes with it
// where the window knows it: by the time the page could ask, the window manager may have changed it again.
void App::dispatch_window_event(const std::string& label, WindowEvent& event) {
  if (event.kind == WindowEventKind::Resized) {
    json size = nullptr;
    if (Window* window = platform_->window(label))
      if (const auto geometry = window->geometry()) {
        size = window_query_answer("inner_size", *geometry);
        if (const auto full = window->is_fullscreen()) size["fullscreen"] = *full;
      }
    emit_to(label, "lumiko://resize", size);
  }
  if (on_window_event) on_window_event(*this, label, event);
}

void App::dispatch_menu_event(const std::string& id) {
  if (on_menu_event) on_menu_event(*this, id);
}

void App::dispatch_second_instance(std::vector<std::string> args, std::string cwd) {
  if (on_second_instance) on_second_instance(*this, std::move(args), std::move(cwd));
}

void App::run(RunEventFn on_run) {
  on_run_event = std::move(on_run);
  loop().post([this] {
    if (setup) {
      auto result = setup(*this);
      if (!result) throw std::runtime_error("Failed to setup app: " + result.error());
    }
    if (on_run_event) on_run_event(*this, RunEventKind::Ready);
  });
  platform_->run_loop();
  // The loop has ended: end the process now, without tearing down threads that
  // may still hold application state; its web processes end first.
  platform_->end_children();
  std::fflush(nullptr);
  std::cerr.flush();
  if (restarting_) {
    // The new start replaces this process; our descriptors close on exec.
    std::vector<char*> argv;
    for (auto& a : settings_.restart_command) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::fprintf(stderr, "lumiko: couldn't start again: %s\n", std::strerror(errno));
  }
  ::_exit(exit_code_);
}

namespace {

std::string text_member(const json& payload, const char* key) {
  if (!payload.is_object()) return {};
  auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_member(const json& payload, const char* key) {
  if (!payload.is_object()) return false;
  auto it = payload.find(key);
  return it != payload.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// Platform commands the bridge answers itself: message boxes (the page's alert,
// and its confirm as a message with yes/no buttons), the native file dialogs,
// and what a page may ask of its own window. The access check has passed.
bool App::handle_platform_command(InvokeCall& call) {
  const auto& cmd = call.command;
  if (cmd == "plugin:dialog|message") {
    const std::string title = text_member(call.payload, "title");
    const std::string message = text_member(call.payload, "message");
    if (text_member(call.payload, "buttons") == "YesNo") {
      auto reply = call.reply;
      platform_->ask_dialog(title, message, [reply](bool yes) { reply.resolve(yes); });
      return true;
    }
    platform_->message_dialog(title, message);
    call.reply.resolve(nullptr);
    return true;
  }
  if (cmd.starts_with("plugin:window|")) return handle_window_command(call);
  if (cmd == "plugin:menu|popup") {
    // {"items": [{"id", "text", "enabled"} or {"separator": true}, ...]}
    std::vector<PopupEntry> entries;
    const json& items = call.payload.is_object() ? call.payload.value("items", json()) : json();
    if (!items.is_array()) {
      call.reply.reject("invalid args `items` for command `popup`: expected a list");
      return true;
    }
    for (const auto& item : items) {
      PopupEntry entry;
      if (flag_member(item, "separator")) {
        entry.separator = true;
      } else {
        entry.id = text_member(item, "id");
        entry.text = text_member(item, "text");
        entry.enabled = !item.is_object() || !item.contains("enabled") || flag_member(item, "enabled");
        if (entry.id.empty()) continue;
      }
      entries.push_back(std::move(entry));
    }
    auto reply = call.reply;
    platform_->popup_menu(call.window, std::move(entries), [reply](std::optional<std::string> chosen) {
      if (chosen) return reply.resolve(*chosen);
      reply.resolve(nullptr);
    });
    return true;
  }
  if (cmd == "plugin:dialog|open" || cmd == "plugin:dialog|save") {
    FileDialogOptions options;
    const json& p = call.payload.is_object() ? call.payload.value("options", call.payload) : json::object();
    options.save = cmd.ends_with("|save");
    options.title = text_member(p, "title");
    options.default_path = text_member(p, "defaultPath");
    // A file name alone would open the dialog in the program's working folder: it goes in the save folder.
    if (options.save && !options.default_path.empty() && options.default_path.find('/') == std::string::npos &&
        settings_.save_folder) {
      if (auto folder = settings_.save_folder()) options.default_path = (*folder / options.default_path).string();
    }
    options.multiple = flag_member(p, "multiple");
    options.directory = flag_member(p, "directory");
    if (p.is_object()) {
      const auto create = p.find("canCreateDirectories");
      options.create_folders = create == p.end() || !create->is_boolean() || create->get<bool>();
    }
    if (p.is_object() && p.contains("filters") && p["filters"].is_array()) {
      for (const auto& f : p["filters"]) {
        FileFilter filter;
        filter.name = text_member(f, "name");
        if (f.is_object() && f.contains("extensions") && f["extensions"].is_array()) {
          for (const auto& e : f["extensions"])
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        }
        options.filters.push_back(std::move(filter));
      }
    }
    auto reply = call.reply;
    const bool multiple = options.multiple && !options.save;
    platform_->file_dialog(std::move(options), [this, reply, multiple, window = call.window](std::vector<std::string> paths) {
      if (paths.empty()) return reply.resolve(nullptr);
      // What the user chose, this window may now read or write.
      chosen_paths_.grant(window, paths);
      if (multiple) return reply.resolve(paths);
      reply.resolve(paths.front());
    });
    return true;
  }
  return false;
}

namespace {

// The answers of the window queries, in physical pixels (logical pixels times the scale factor) as the page's side
// of the bridge expects them: {width, height} for the sizes, {x, y} for the position, the scale factor, and the
// monitor {name, position, size, workArea {position, size}, scaleFactor} or null.
json window_query_answer(std::string_view op, const WindowGeometry& g) {
  const double k = g.scale;
  auto size = [k](const Rect& r) { return json{{"width", r.width * k}, {"height", r.height * k}}; };
  auto position = [k](const Rect& r) { return json{{"x", r.x * k}, {"y", r.y * k}}; };
  if (op == "inner_size") return size(g.inner);
  if (op == "outer_size") return size(g.outer);
  if (op == "outer_position") return position(g.outer);
  if (op == "scale_factor") return k;
  if (!g.monitor) return nullptr;
  return json{{"name", nullptr},
              {"position", position(g.monitor->geometry)},
              {"size", size(g.monitor->geometry)},
              {"workArea", {{"position", position(g.monitor->work_area)}, {"size", size(g.monitor->work_area)}}},
              {"scaleFactor", k}};
}

}  // namespace

// Window operations act on the calling window. Arguments: {"value": ...}:
// a text for set_title, a flag for set_fullscreen, {width, height} for set_size,
// {x, y} for set_position; show, start_dragging, title and is_fullscreen take none.
bool App::handle_window_command(InvokeCall& call) {
  const std::string_view op = std::string_view(call.command).substr(std::string_view("plugin:window|").size());
  static constexpr std::string_view kOps[] = {
      "title",      "show",         "set_title",    "set_fullscreen", "set_size",       "set_position",
      "inner_size", "outer_size",   "outer_position", "scale_factor", "current_monitor", "start_dragging",
      "is_fullscreen"};
  if (std::find(std::begin(kOps), std::end(kOps), op) == std::end(kOps)) return false;
  Window* window = platform_->window(call.window);
  if (!window) {
    call.reply.reject("no window labelled “" + call.window + "”");
    return true;
  }
  if (op == "inner_size" || op == "outer_size" || op == "outer_position" || op == "scale_factor" ||
      op == "current_monitor") {
    const auto geometry = window->geometry();
    if (!geometry) {
      call.reply.reject("this window can't tell where it is");
    } else {
      call.reply.resolve(window_query_answer(op, *geometry));
    }
    return true;
  }
  const json value = call.payload.is_object() ? call.payload.value("value", json()) : json();
  auto number = [&](const char* key) -> std::optional<double> {
    if (!value.is_object() || !value.contains(key) || !value[key].is_number()) return std::nullopt;
    return value[key].get<double>();
  };
  auto invalid = [&](const char* what) {
    call.reply.reject("invalid args `value` for command `" + std::string(op) + "`: expected " + what);
    return true;
  };
  std::expected<void, std::string> done;
  if (op == "title") {
    call.reply.resolve(window->title());
    return true;
  } else if (op == "is_fullscreen") {
    const auto full = window->is_fullscreen();
    if (full) {
      call.reply.resolve(*full);
    } else {
      call.reply.reject(full.error());
    }
    return true;
  } else if (op == "show") {
    window->show();
  } else if (op == "set_title") {
    if (!value.is_string()) return invalid("a string");
    done = window->set_title(value.get<std::string>());
  } else if (op == "set_fullscreen") {
    if (!value.is_boolean()) return invalid("a boolean");
    done = window->set_fullscreen(value.get<bool>());
  } else if (op == "set_size") {
    auto w = number("width"), h = number("height");
    if (!w || !h || *w <= 0 || *h <= 0) return invalid("{width, height}");
    done = window->set_size(*w, *h);
  } else if (op == "set_position") {
    auto x = number("x"), y = number("y");
    if (!x || !y) return invalid("{x, y}");
    done = window->set_position(*x, *y);
  } else {
    done = window->start_dragging();
  }
  if (done) {
    call.reply.resolve(nullptr);
  } else {
    call.reply.reject(done.error());
  }
  return true;
}

}  // namespace lumiko::platform
