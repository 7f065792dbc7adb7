#include "lib/setup.hpp"

#include <pthread.h>

#include <cstdio>
#include <thread>

#include "lib/analytics.hpp"
#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "lib/reports.hpp"
#include "lib/windows.hpp"
#include "gdtfshare/share_state.hpp"
#include "gdtfshare/startup.hpp"
#include "menubar/menu_bar.hpp"
#include "native/native_menu.hpp"
#include "service/service_requests.hpp"
#include "lumiko/core/consent.hpp"
#include "lumiko/core/fault_hook.hpp"
#include "platform/browser.hpp"
#include "platform/folders.hpp"
#include "updates/update_state.hpp"

namespace lumiko {
namespace {

void spawn_pump_thread(platform::App& app, std::shared_ptr<AppState> state) {
  std::thread pump([&app, state] {
    pthread_setname_np(pthread_self(), "lumiko pump");
    core::PumpHooks hooks;
    hooks.mark_seen_live = [state] {
      // Live DMX was seen: the flag holds from now on; a failed save is dropped
      // (the file catches up with the next preference change).
      auto prefs = state->preferences.lock();
      if (prefs->seen_live) return;
      prefs->seen_live = true;
      (void)core::save_preferences(state->preferences_path, *prefs);
    };
    hooks.record_activity = [state] { record_pump_activity(*state); };
    // A record equal to the last one sent tells the windows nothing, so it is not sent again: a program that
    // receives no DMX stays quiet (a page that starts listening reads the record itself first).
    hooks.emit_status = [&app, state, last = platform::Reply()]() mutable {
      platform::Reply record = status_reply(*state);
      if (record == last) return;
      app.emit("lumiko://status", record);
      last = std::move(record);
    };
    core::Pump p(*state->live_feed, core::steady_clock(), std::move(hooks));
    std::stop_source never;
    core::pump_loop(p, never.get_token());
  });
  pump.detach();
}

}  // namespace

SetupEnvironment desktop_environment(const std::string& identifier) {
  SetupEnvironment environment;
  environment.data_dir = [identifier] { return platform::app_data_dir(identifier); };
  environment.config_dir = [identifier] { return platform::app_config_dir(identifier); };
  environment.documents_dir = [] { return platform::documents_dir(); };
  return environment;
}

std::expected<void, std::string> setup_app(platform::App& app, const ConfigRecord& config, bool updater_configured) {
  return setup_app(app, config, updater_configured, desktop_environment(config.identifier));
}

std::expected<void, std::string> setup_app(platform::App& app, const ConfigRecord& config, bool updater_configured,
                                           const SetupEnvironment& environment) {
  // The desktop settings behind the appearance record (a test may have put a fake in place).
  app.manage(platform::gsettings_desktop_settings());

  // 1. The main window from its declared record, maximised, with a dark frame.
  const platform::WindowRecord* declared = config.window("main");
  if (!declared) return std::unexpected(std::string("the declared configuration has no main window"));
  platform::WindowRecord main = *declared;
  main.maximized = true;
  main.dark_theme = true;
  if (auto w = app.create_window(main); !w) return std::unexpected(w.error());

  // 2. The native menu's entries: none on this desktop (the top bar carries every action).
  app.manage(std::make_shared<NativeMenu>());

  // 3./4. The data folder.
  auto data = environment.data_dir();
  if (!data) return std::unexpected(data.error());
  auto updates = std::make_shared<UpdateState>(*data / "skipped-update.txt", updater_configured);
  updates->open_url = platform::open_url;
  app.manage(updates);

  // 5. Recordings: Documents/<product name>/Recordings, else the configuration folder's recordings.
  std::filesystem::path recordings;
  const std::string product = config.product_name.value_or("lumiko");
  if (auto documents = environment.documents_dir()) {
    recordings = *documents / product / "Recordings";
  } else {
    auto configuration = environment.config_dir();
    if (!configuration) return std::unexpected(configuration.error());
    recordings = *configuration / "recordings";
  }

  // 6. The shows store (creates the default show on a first start).
  auto shows = core::load_shows_index(*data / "shows", recordings);
  if (!shows) return std::unexpected(shows.error().message);
  for (const std::string& note : shows->notes) std::fprintf(stderr, "lumiko: %s\n", note.c_str());

  // 7. Crash reports.
  const auto stats_path = *data / "stats.json";
  const auto crash_report_path = *data / "crash-report.json";
  core::init_crash_store(crash_report_path);
  const bool pending_crash = core::read_pending_crash(crash_report_path).has_value();

  // 8. Preferences (never fails: defaults when the file is missing or damaged;
  // a damaged one is set aside first).
  const auto preferences_path = *data / "preferences.json";
  core::Preferences preferences = core::load_preferences(preferences_path);

  // 9. A first start opens the get-started guide.
  if (shows->fresh) {
    auto changed = core::apply_guide_change(preferences.guide, "open", std::nullopt);
    if (changed && *changed) (void)core::save_preferences(preferences_path, preferences);
  }

  // 10. User fixtures (the folder is made when a fixture is first saved).
  const auto fixtures = *data / "fixtures";

  // 12. The application state.
  auto state = std::make_shared<AppState>(std::make_shared<core::LiveFeed>(), std::move(*shows), fixtures, stats_path,
                                          crash_report_path, std::move(preferences), preferences_path, pending_crash);

  // 11. Analytics: the consent record (unset when stats.json is missing or
  // damaged) and the configured service; no usage report and no session yet.
  {
    auto analytics = state->analytics_state->lock();
    analytics->consent = core::deserialize_consent(stats_path);
    analytics->endpoint = analytics_endpoint();
  }

  // 13. The Art-Net node; a failure shows in the status record.
  if (environment.start_live) start_node(*state);

  // 14. Crash reporting, when the user said yes.
  setup_crash_reporting(*state);

  // 15. Register the state.
  app.manage(state);

  // 16. GDTF Share: the start-up task clears what an old account left behind
  // (nobody waits for it), then the commands' state. The maker's service
  // requests get their address beside it.
  const auto share_folder = *data / "gdtf-share";
  start_gdtf_share(app.runtime(), share_folder, config.identifier + ".gdtf-share", environment.credentials);
  auto share = std::make_shared<GdtfShareState>();
  share->folder = share_folder;
  share->base_url = environment.services.gdtf_share_url;
  share->limits.connection.ca_file = environment.services.ca_file;
  share->open_url = platform::open_url;
  app.manage(share);
  auto service = std::make_shared<ServiceState>();
  service->base_url = environment.services.service_url;
  service->ca_file = environment.services.ca_file;
  app.manage(service);

  // 17. The tray icon; a desktop without one still gets the program.
  build_tray(app);

  // 18. The live feed pump, then the analytics heartbeat.
  if (environment.start_live) {
    spawn_pump_thread(app, state);
    spawn_heartbeat_thread(state);
  }
  return {};
}

void on_second_instance(platform::App& app) { show_main_window(app); }

}  // namespace lumiko
