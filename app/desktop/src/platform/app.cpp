#include "platform/app.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace lumiko::platform {

using json = nlohmann::json;

App::App(std::unique_ptr<Platform> platform, AppSettings settings)
    : platform_(std::move(platform)),
      settings_(std::move(settings)),
      assets_(*settings_.assets),
      ipc_(platform_->loop()),
      origin_(assets_, ipc_, settings_.csp) {
  ipc_.set_handler([this](InvokeCall& call) { return invoke_handler && invoke_handler(*this, call); });
  ipc_.set_platform_handler([this](InvokeCall& call) { return handle_platform_command(call); });
  platform_->attach(*this);
  platform_->loop().every(std::chrono::seconds(5), [this] { ipc_.sweep(); });
}

App::~App() = default;

void App::exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  if (on_run_event) on_run_event(*this, RunEventKind::Exit);
  platform_->quit(code);
}

void App::dispatch_window_event(const std::string& label, WindowEvent& event) {
  if (on_window_event) on_window_event(*this, label, event);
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
  // may still hold application state.
  std::fflush(nullptr);
  std::cerr.flush();
  ::_exit(exit_code_);
}

namespace {

std::string text_member(const json& payload, const char* key) {
  if (!payload.is_object()) return {};
  auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Platform commands the bridge answers itself: the page's alert and confirm
// replacement and the native file dialogs.
bool App::handle_platform_command(InvokeCall& call) {
  const auto& cmd = call.command;
  if (cmd == "plugin:dialog|message") {
    platform_->message_dialog(text_member(call.payload, "title"), text_member(call.payload, "message"));
    call.reply.resolve(nullptr);
    return true;
  }
  if (cmd == "plugin:dialog|ask") {
    auto reply = call.reply;
    platform_->ask_dialog(text_member(call.payload, "title"), text_member(call.payload, "message"),
                          [reply](bool yes) { reply.resolve(yes); });
    return true;
  }
  if (cmd == "plugin:dialog|open" || cmd == "plugin:dialog|save") {
    FileDialogOptions options;
    const json& p = call.payload.is_object() ? call.payload.value("options", call.payload) : json::object();
    options.save = cmd.ends_with("|save");
    options.title = text_member(p, "title");
    options.default_path = text_member(p, "defaultPath");
    options.multiple = p.is_object() && p.value("multiple", false);
    options.directory = p.is_object() && p.value("directory", false);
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
    platform_->file_dialog(std::move(options), [reply, multiple](std::vector<std::string> paths) {
      if (paths.empty()) return reply.resolve(nullptr);
      if (multiple) return reply.resolve(paths);
      reply.resolve(paths.front());
    });
    return true;
  }
  return false;
}

}  // namespace lumiko::platform
