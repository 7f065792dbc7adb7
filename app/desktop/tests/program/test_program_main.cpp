// The program as tests run it: the real program, with test-only settings from
// the environment that the shipped program does not have.
//   LUMIKO_TEST_REPORT_ADDRESS     crash reports go to this address (a stand-in)
//   LUMIKO_TEST_ANALYTICS_ADDRESS  usage analytics go to this address (a stand-in)
//   LUMIKO_TEST_FAULT=segv         a thread writes through a null pointer once
//                                  the setup step has installed the fault hook
//   LUMIKO_TEST_UPDATE_ENDPOINT    the stand-in update server's manifest address
//   LUMIKO_TEST_UPDATE_CA_FILE     the certificate the stand-in update server uses
//   LUMIKO_TEST_UPDATE_PUBKEY      base64 of the test's minisign public-key file
//   LUMIKO_TEST_INSTALL_TO         the program file an update replaces (and the new start runs)
//   LUMIKO_TEST_RESTART_ARG        one argument for that new start
//   LUMIKO_TEST_GDTF_SHARE_URL     the stand-in GDTF Share proxy's address
//   LUMIKO_TEST_SERVICE_URL        the stand-in maker's service's address
//   LUMIKO_TEST_CA_FILE            the certificate those two stand-ins use
//   LUMIKO_TEST_SEND_HOLD          a folder: the first send or undo, once its first
//                                  copy is in the send folder, writes `held` there
//                                  and waits (at most 2 minutes) until `go` is there
//   LUMIKO_TEST_SEND_HOLD_AT=write the same once its first project file's
//                                  temporary is on disk (its log entry marked started)
//   LUMIKO_TEST_READ_HOLD          a folder: every project read for the page adds a
//                                  line to `held` there and waits likewise until `go` is there
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

#include "lib/analytics.hpp"
#include "lib/reports.hpp"
#include "lib/run.hpp"
#include "lumiko/core/fault_hook.hpp"
#include "platform/loop_record.hpp"
#include "soundswitch/host.hpp"

namespace {

[[gnu::noinline]] void write_through_null(volatile int* p) { *p = 1; }

// Adds a line to `held` in the folder and waits (at most 2 minutes) until `go` is there.
void hold_in(const std::filesystem::path& folder) {
  std::ofstream(folder / "held", std::ios::app).put('\n');
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::error_code ec;
  while (!std::filesystem::exists(folder / "go", ec) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* address = std::getenv("LUMIKO_TEST_REPORT_ADDRESS"))
    lumiko::set_crash_report_address_for_tests(address);
  if (const char* address = env("LUMIKO_TEST_ANALYTICS_ADDRESS")) lumiko::set_analytics_address_for_tests(address);
  if (const char* fault = env("LUMIKO_TEST_FAULT"); fault && std::string_view(fault) == "segv") {
    std::thread([] {
      while (!lumiko::core::crash_store().has_path()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The rest of the setup step (consent, the node, crash reporting) ends meanwhile.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      write_through_null(nullptr);
    }).detach();
  }
  lumiko::RunOptions options;
  options.adjust_updater = [](lumiko::platform::UpdaterConfig& config,
                              std::shared_ptr<lumiko::platform::Installer>& installer,
                              std::vector<std::string>& restart_command) {
    if (const char* endpoint = env("LUMIKO_TEST_UPDATE_ENDPOINT")) config.endpoints = {endpoint};
    if (const char* ca = env("LUMIKO_TEST_UPDATE_CA_FILE"))
      config.manifest_http.ca_file = config.download_http.ca_file = ca;
    if (const char* key = env("LUMIKO_TEST_UPDATE_PUBKEY")) config.pubkey = key;
    if (const char* target = env("LUMIKO_TEST_INSTALL_TO")) {
      installer = std::make_shared<lumiko::platform::ExecutableInstaller>(target);
      restart_command = {target};
      if (const char* arg = env("LUMIKO_TEST_RESTART_ARG")) restart_command.emplace_back(arg);
    }
  };
  options.adjust_services = [](lumiko::OutsideServices& services) {
    if (const char* url = env("LUMIKO_TEST_GDTF_SHARE_URL")) services.gdtf_share_url = url;
    if (const char* url = env("LUMIKO_TEST_SERVICE_URL")) services.service_url = url;
    if (const char* ca = env("LUMIKO_TEST_CA_FILE")) services.ca_file = ca;
  };
  options.adjust_app = [](lumiko::platform::App& app) {
    const char* send_hold = env("LUMIKO_TEST_SEND_HOLD");
    const char* read_hold = env("LUMIKO_TEST_READ_HOLD");
    if (!send_hold && !read_hold) return;
    auto host = std::make_shared<lumiko::SoundSwitchHost>(lumiko::real_soundswitch_host(app.settings().identifier));
    const char* hold_at = env("LUMIKO_TEST_SEND_HOLD_AT");
    const auto hold_step = hold_at && std::string_view(hold_at) == "write" ? lumiko::soundswitch::SendStep::Write
                                                                          : lumiko::soundswitch::SendStep::Backup;
    if (send_hold)
      host->send_hooks.step = [folder = std::filesystem::path(send_hold), held = std::make_shared<std::atomic<bool>>(false),
                               hold_step](lumiko::soundswitch::SendStep step,
                                          const std::filesystem::path&) -> std::expected<void, lumiko::core::Error> {
        if (step == hold_step && !held->exchange(true)) hold_in(folder);
        return {};
      };
    if (read_hold) host->before_read = [folder = std::filesystem::path(read_hold)] { hold_in(folder); };
    app.manage<lumiko::SoundSwitchHost>(host);
  };
  lumiko::run(argc, argv, options);
}
