/*
 * Cleans up the remains of an old account in a background task, with `account.json` serving as the
 * marker that there is still work to do. The marker is checked first and removed last, after the
 * credential and an unusable list cache. An early return therefore leaves it in place, and the
 * next start goes through the same steps again.
 */
#include "gdtfshare/startup.hpp"

#include <optional>
#include <system_error>

#include "gdtfshare/share_list.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/text_file.hpp"

namespace lumiko {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct OldAccount {
  std::string user;
  bool remembered = false;
};

// {user, remembered?} or [user, remembered?]; other members are ignored.
std::optional<OldAccount> parse_old_account(std::string_view text) {
  auto parsed = core::parse_json_strict(text);
  if (!parsed) return std::nullopt;
  const json* user = nullptr;
  const json* remembered = nullptr;
  if (parsed->is_object()) {
    if (auto it = parsed->find("user"); it != parsed->end()) user = &*it;
    if (auto it = parsed->find("remembered"); it != parsed->end()) remembered = &*it;
  } else if (parsed->is_array() && !parsed->empty() && parsed->size() <= 2) {
    user = &(*parsed)[0];
    if (parsed->size() == 2) remembered = &(*parsed)[1];
  } else {
    return std::nullopt;
  }
  if (!user || !user->is_string()) return std::nullopt;
  // A missing `remembered` counts as false, but a null or a number makes the whole account
  // unreadable.
  if (remembered && !remembered->is_boolean()) return std::nullopt;
  return OldAccount{user->get<std::string>(), remembered && remembered->get<bool>()};
}

// Whether the path's metadata can be read.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

}  // namespace

void forget_old_share_account(const fs::path& folder, const std::string& credential_service,
                              platform::CredentialStore& credentials) {
  const fs::path account_path = folder / "account.json";
  if (!metadata_readable(account_path)) return;

  if (auto bytes = core::read_file_bytes(account_path)) {
    // Text that can't be parsed, an empty user or an account not remembered skips the credential
    // store, yet the files below are still cleaned up.
    if (auto account = parse_old_account(*bytes); account && !account->user.empty() && account->remembered) {
      // A store that can't be reached or refuses keeps everything for the next start.
      if (!credentials.delete_credential(credential_service, account->user)) return;
    }
  }

  const fs::path list_path = folder / "list.json";
  if (metadata_readable(list_path) && !read_list_cache(list_path)) {
    std::error_code ignored;
    fs::remove(list_path, ignored);
  }
  std::error_code ignored;
  fs::remove(account_path, ignored);
}

void start_gdtf_share(platform::TaskRuntime& runtime, fs::path folder, std::string credential_service,
                      std::shared_ptr<platform::CredentialStore> credentials) {
  // Without a store the credential couldn't be removed, so the marker file must stay too.
  if (!credentials) return;
  // Nobody waits for it: the future is dropped.
  (void)runtime.spawn_blocking([folder = std::move(folder), service = std::move(credential_service), credentials] {
    forget_old_share_account(folder, service, *credentials);
  });
}

}  // namespace lumiko
