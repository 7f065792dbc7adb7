// The program with its updater pointed where an end-to-end test says, through
// environment variables that only this test build reads:
//   LUMIKO_TEST_UPDATE_ENDPOINT  the stand-in server's manifest address
//   LUMIKO_TEST_UPDATE_CA_FILE   the certificate the stand-in server uses
//   LUMIKO_TEST_UPDATE_PUBKEY    base64 of the test's minisign public-key file
//   LUMIKO_TEST_INSTALL_TO       the program file an update replaces (and the new start runs)
//   LUMIKO_TEST_RESTART_ARG      one argument for that new start
#include <cstdlib>

#include "lib/run.hpp"

namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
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
  lumiko::run(argc, argv, options);
}
