#pragma once
// The GDTF Share start-up task: an earlier version kept a GDTF Share account
// (`account.json` naming the user, the credential in the system's credential
// store). The program keeps no account of its own any more; this removes what
// the old one left behind, once per start, silently.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/credentials.hpp"
#include "platform/runtime.hpp"

namespace lumiko {

// Removes the old account's credential and `account.json`, and a `list.json`
// the list commands can't use. Does nothing without `account.json`; stops
// early (and tries again at the next start) when the credential can't be
// removed. Every failure is swallowed; nothing is written to any log.
void forget_old_share_account(const std::filesystem::path& folder, const std::string& credential_service,
                              platform::CredentialStore& credentials);

// Starts the task on the runtime's blocking pool and returns at once.
void start_gdtf_share(platform::TaskRuntime& runtime, std::filesystem::path folder, std::string credential_service,
                      std::shared_ptr<platform::CredentialStore> credentials);

}  // namespace lumiko
