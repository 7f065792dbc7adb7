#include "lib/run.hpp"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/context.hpp"
#include "lib/build_settings.hpp"
#include "lib/reports.hpp"
#include "lib/setup.hpp"
#include "platform/folders.hpp"
#include "platform/gtk_platform.hpp"
#include "platform/loopback_host.hpp"
#include "platform/single_instance.hpp"

extern const lumiko::platform::EmbeddedTable lumiko_ui_assets;

namespace lumiko {
namespace {

void on_run_event(platform::App& app, platform::RunEventKind kind) {
  if (kind != platform::RunEventKind::Exit) return;
  // Exit steps join here as the recorder, analytics and updater exist.
  // Crash reports still queued get at most 2 s to leave.
  if (auto state = app.state<AppState>()) close_crash_reporting(*state);
}

}  // namespace

void run(int argc, char** argv) {
  // 1. The declared configuration, on a thread with an 8 MiB stack.
  AppContext context = build_context_on_thread([] { return context_thread_entry(lumiko_ui_assets); });
  // 2. Is there an updater entry?
  const bool has_updater = updater_configured(context.config);

  // 3.1 Single instance: a second start hands over and ends here.
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<platform::SingleInstance> instance;
  auto claim = platform::SingleInstance::claim(context.config.identifier, args, instance);
  if (!claim) throw std::runtime_error("error while building lumiko: " + claim.error());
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
  auto app = std::make_unique<platform::App>(std::move(*host), std::move(settings));
  // Every platform call is judged against the calling window's grants.
  app->ipc().set_gate(make_gate(context.authority));

  // 4. Handlers, in order: setup, menu events, window events, the bridge.
  app->on_second_instance = [](platform::App& a, std::vector<std::string>, std::string) { on_second_instance(a); };
  instance->listen([a = app.get()](std::vector<std::string> arguments, std::string cwd) {
    a->dispatch_second_instance(std::move(arguments), std::move(cwd));
  });
  app->setup = [config, has_updater](platform::App& a) { return setup_app(a, config, has_updater); };
  app->on_menu_event = [](platform::App&, const std::string&) {};
  app->on_window_event = &on_window_event;
  app->invoke_handler = &invoke_handler;

  static std::unique_ptr<platform::LoopbackHost> loopback;
  loopback = platform::LoopbackHost::start_from_environment(*app);

  // 6. Run the event loop; the process ends when it does.
  static std::unique_ptr<platform::SingleInstance> kept_instance;
  kept_instance = std::move(instance);
  platform::App* raw = app.release();
  raw->run(&on_run_event);
}

}  // namespace lumiko
