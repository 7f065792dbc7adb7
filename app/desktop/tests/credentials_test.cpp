// The credential store over a real Secret Service: keyring.sh runs these tests
// in a private session bus with gnome-keyring-daemon (LUMIKO_KEYRING_TEST=session),
// and once without any session bus (LUMIKO_KEYRING_TEST=nobus). Elsewhere they skip.
#include "platform/credentials.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gdtfshare/startup.hpp"

namespace {

namespace fs = std::filesystem;
using CredentialKind = lumiko::platform::CredentialError::Kind;

std::string mode() {
  const char* m = std::getenv("LUMIKO_KEYRING_TEST");
  return m ? m : "";
}

int shell(const std::string& command) {
  return std::system(("(" + command + ") </dev/null >/dev/null 2>&1").c_str());
}

void store(const std::string& service, const std::string& user) {
  ASSERT_EQ(shell("printf secret | secret-tool store --label=test service '" + service + "' username '" + user + "'"),
            0);
}

// Whether an item with these attributes is stored (secret-tool answers 1 for none).
bool stored(const std::string& service, const std::string& user) {
  return shell("secret-tool search --all service '" + service + "' username '" + user + "' | grep -q label") == 0;
}

constexpr const char* kService = "app.lumiko.gdtf-share";

TEST(SecretServiceCredentials, RemovesOnlyTheNamedCredential) {
  if (mode() != "session") GTEST_SKIP() << "runs under keyring.sh";
  store(kService, "alice");
  store(kService, "bob");
  store("another.app", "alice");
  auto credentials = lumiko::platform::secret_service_credentials();
  auto removed = credentials->delete_credential(kService, "alice");
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_FALSE(stored(kService, "alice"));
  EXPECT_TRUE(stored(kService, "bob"));
  EXPECT_TRUE(stored("another.app", "alice"));
  // Nothing stored under the name counts as removed.
  EXPECT_TRUE(credentials->delete_credential(kService, "alice"));
  EXPECT_TRUE(credentials->delete_credential(kService, "nobody"));
}

TEST(SecretServiceCredentials, TheStartUpTaskRemovesTheOldCredentialAndBothFiles) {
  if (mode() != "session") GTEST_SKIP() << "runs under keyring.sh";
  const fs::path folder = fs::temp_directory_path() / ("lumiko-keyring-" + std::to_string(::getpid())) / "gdtf-share";
  fs::create_directories(folder);
  std::ofstream(folder / "account.json") << R"({"user":"dave","remembered":true})";
  std::ofstream(folder / "list.json") << R"({"format":2,"fetchedAt":1,"fixtures":[)";
  store(kService, "dave");
  store(kService, "erin");
  lumiko::forget_old_share_account(folder, kService, *lumiko::platform::secret_service_credentials());
  EXPECT_FALSE(stored(kService, "dave"));
  EXPECT_TRUE(stored(kService, "erin"));
  EXPECT_FALSE(fs::exists(folder / "account.json"));
  EXPECT_FALSE(fs::exists(folder / "list.json"));
  fs::remove_all(folder.parent_path());
}

// Last: it leaves the keyring locked.
TEST(SecretServiceCredentials, ALockedKeyringIsNeverUnlocked) {
  if (mode() != "session") GTEST_SKIP() << "runs under keyring.sh";
  auto credentials = lumiko::platform::secret_service_credentials();
  // A locked keyring is not unlocked (that would ask the user): the removal is refused.
  store(kService, "carol");
  ASSERT_EQ(shell("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                  "--method org.freedesktop.Secret.Service.Lock "
                  "\"[objectpath '/org/freedesktop/secrets/collection/login']\""),
            0);
  auto locked = credentials->delete_credential(kService, "carol");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, CredentialKind::refused);
  EXPECT_TRUE(stored(kService, "carol"));
}

TEST(SecretServiceCredentials, WithoutASessionBusTheStoreIsLeftAlone) {
  if (mode() != "nobus") GTEST_SKIP() << "runs under keyring.sh";
  auto outcome = lumiko::platform::secret_service_credentials()->delete_credential(kService, "alice");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, CredentialKind::unavailable);
}

}  // namespace
