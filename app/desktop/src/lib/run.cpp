#include "lib/run.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lib/analytics.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/context.hpp"
#include "lib/memory_trim.hpp"
#include "lib/build_settings.hpp"
#include "lib/capabilities.hpp"
#include "lib/reports.hpp"
#include "lib/setup.hpp"
#include "lib/windows.hpp"
#include "menubar/menu_bar.hpp"
#include "native/native_menu.hpp"
#include "platform/drawing_limits.hpp"
#include "platform/folders.hpp"
#include "platform/gtk_platform.hpp"
#include "platform/loopback_host.hpp"
#include "platform/single_instance.hpp"
#include "soundswitch/host.hpp"
#include "updates/update_state.hpp"
#include "updates/updater_plugin.hpp"

extern const lumiko::platform::EmbeddedTable lumiko_ui_assets;

namespace lumiko {
namespace {

// A fault anywhere (an exception nobody catches, on any thread) ends the
// process with one "lumiko: " line on the error stream and the fault exit
// code, instead of an abort without a word.
[[noreturn]] void on_fault() {
  std::string what = "unknown fault";
  if (const std::exception_ptr fault = std::current_exception()) {
    try {
      std::rethrow_exception(fault);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  } else {
    what = "the program ended by a fault";
  }
  std::fprintf(stderr, "lumiko: %s\n", what.c_str());
  std::fflush(nullptr);
  ::_exit(kFaultExitCode);
}

// Many windows, connections and files at once: the soft limit of open files
// goes up to what the system allows this process.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

void on_run_event(platform::App& app, platform::RunEventKind kind) {
  if (kind == platform::RunEventKind::Ready) {
    // A send into a SoundSwitch project that an earlier run was cut off in.
    recover_interrupted_sends(app);
    return;
  }
  if (kind != platform::RunEventKind::Exit) return;
  // A running recording is finished up to now, with its summary.
  if (auto state = app.state<AppState>()) finish_running_recording(*state);
  // Crash reports still queued get at most 2 s to leave, then the analytics
  // session ends and its last events get at most 2 s; the update is last.
  if (auto state = app.state<AppState>()) close_crash_reporting(*state);
  if (auto state = app.state<AppState>()) flush_analytics_at_exit(*state);
  install_pending_update(app);
}

}  // namespace

void run(int argc, char** argv, const RunOptions& options) {
  std::set_terminate(&on_fault);
  hold_allocator_thresholds();
  raise_open_file_limit();
  // 1. The declared configuration, on a thread with an 8 MiB stack.
  AppContext context = build_context_on_thread([] { return context_thread_entry(lumiko_ui_assets); });
  // 2. Is there an updater entry?
  const bool has_updater = updater_configured(context.config);

  // 3.1 Single instance: a second start hands over and ends here.
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<platform::SingleInstance> instance;
  auto claim = platform::SingleInstance::claim(context.config.identifier, args, instance);
  if (!claim) {
    // Not a fault: a first instance that doesn't answer (stopped, hung) or a
    // folder that can't hold the lock. Say so and end without starting.
    std::fprintf(stderr, "lumiko: not started: %s\n", claim.error().c_str());
    std::fflush(nullptr);
    std::exit(1);
  }
  if (*claim == platform::SingleInstance::Outcome::HandedOver) {
    std::fflush(nullptr);
    std::exit(0);
  }
  // 3.2 Native dialogs (with the page's alert/confirm) and 3.3 window
  // positioning are part of the desktop host; 3.4 the updater joins with
  // update support.

  // 5. Build the application.
  auto data = platform::app_data_dir(context.config.identifier);
  if (!data) throw std::runtime_error("error while building lumiko: " + data.error());
  platform::GtkSettings gtk;
  gtk.web_data_dir = (*data / "webview").string();
  gtk.web_cache_dir = (*data / "webview-cache").string();
  gtk.devtools = build_settings::kDevtools;
  auto host = platform::make_gtk_platform(gtk);
  if (!host) throw std::runtime_error("error while building lumiko: " + host.error());

  platform::AppSettings settings;
  settings.identifier = context.config.identifier;
  settings.assets = context.assets;
  const ConfigRecord config = context.config;
  platform::AssetProvider assets(*context.assets);
  settings.csp = [config, assets](std::string_view page) { return page_policy(config, assets.csp_hashes(page)); };
  settings.default_icon = context.default_window_icon;
  settings.save_folder = [] { return platform::save_folder(); };
  settings.window_labels.clear();
  for (const Capability& capability : declared_capabilities())
    for (std::string_view label : capability.windows)
      if (std::ranges::find(settings.window_labels, label) == settings.window_labels.end())
        settings.window_labels.emplace_back(label);
  // 3.4 The updater, only with its entry in the declaration. An update replaces
  // the program file; the new start after it runs that file.
  std::shared_ptr<platform::UpdaterPlugin> updater;
  if (auto program = platform::running_program_path()) {
    settings.restart_command.push_back(program->string());
    for (int i = 1; i < argc; ++i) settings.restart_command.emplace_back(argv[i]);
  }
  if (has_updater) {
    if (auto declared = updater_settings(context.config)) {
      auto updater_config = updater_config_for(*declared, format_semver(context.package.version));
      std::shared_ptr<platform::Installer> installer;
      if (!settings.restart_command.empty())
        installer = std::make_shared<platform::ExecutableInstaller>(settings.restart_command.front());
      if (options.adjust_updater) options.adjust_updater(updater_config, installer, settings.restart_command);
      updater = make_updater_plugin(std::move(updater_config), std::move(installer));
    }
  }
  auto app = std::make_unique<platform::App>(std::move(*host), std::move(settings));
  // Every platform call is judged against the calling window's grants.
  app->ipc().set_gate(make_gate(context.authority));
  if (updater) app->manage(updater);

  // 4. Handlers, in order: setup, menu events, window events, the bridge.
  app->on_second_instance = [](platform::App& a, std::vector<std::string>, std::string) { on_second_instance(a); };
  instance->listen([a = app.get()](std::vector<std::string> arguments, std::string cwd) {
    a->dispatch_second_instance(std::move(arguments), std::move(cwd));
  });
  SetupEnvironment environment = desktop_environment(config.identifier);
  if (options.adjust_services) options.adjust_services(environment.services);
  app->setup = [config, has_updater, environment](platform::App& a) {
    return setup_app(a, config, has_updater, environment);
  };
  app->on_menu_event = &on_menu_event;
  app->on_window_event = &on_window_event;
  app->invoke_handler = &invoke_handler;
  // A send or undo into a SoundSwitch project is not cut off by the end:
  // up to 20 s for one still checking, and its renames always run to the end.
  app->exit_hold = in_user_language(*app, send_exit_hold(std::chrono::seconds(20), std::chrono::minutes(2)));
  app->ipc().set_body_limit(&call_body_limit);
  if (options.adjust_app) options.adjust_app(*app);

  static std::unique_ptr<platform::LoopbackHost> loopback;
  loopback = platform::LoopbackHost::start_from_environment(*app);
  // Under the test host only: the end-to-end tests' limits on how much the web views draw, and for a test that
  // works in a browser only, a main window without its own page until the test shows it.
  if (loopback) {
    if (auto script = platform::drawing_limits_script(platform::drawing_limits_from_environment()); !script.empty())
      app->platform().add_page_script(std::move(script));
    if (const char* later = std::getenv("LUMIKO_E2E_MAIN_PAGE_LATER"); later && std::string_view(later) == "1")
      app->platform().load_page_later("main");
  }

  // 6. Run the event loop; the process ends when it does.
  static std::unique_ptr<platform::SingleInstance> kept_instance;
  kept_instance = std::move(instance);
  platform::App* raw = app.release();
  raw->run(&on_run_event);
}

}  // namespace lumiko
