#include "lib/setup.hpp"

#include "platform/folders.hpp"

namespace lumiko {

std::expected<void, std::string> setup_app(platform::App& app, const ConfigRecord& config, bool updater_configured) {
  (void)updater_configured;
  // 1. The main window from its declared record, maximised, with a dark frame.
  const platform::WindowRecord* declared = config.window("main");
  if (!declared) return std::unexpected(std::string("the declared configuration has no main window"));
  platform::WindowRecord main = *declared;
  main.maximized = true;
  main.dark_theme = true;
  if (auto w = app.create_window(main); !w) return std::unexpected(w.error());

  // 3./4. The data folder.
  auto data = platform::app_data_dir(config.identifier);
  if (!data) return std::unexpected(data.error());
  return {};
}

void on_window_event(platform::App& app, const std::string& label, platform::WindowEvent& event) {
  if (label == "main" && event.kind == platform::WindowEventKind::Destroyed) app.exit(0);
}

void on_second_instance(platform::App& app) {
  if (platform::Window* mini = app.window("mini")) mini->hide();
  if (platform::Window* main = app.window("main")) {
    main->show();
    main->unminimize();
    main->focus();
  }
}

}  // namespace lumiko
