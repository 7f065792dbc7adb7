#pragma once
// The system credential store, as far as the program uses it: removing a
// credential that an earlier version may have stored, found by its service
// name and user name. The secret itself is never read, and nothing here ever
// asks the user anything (no unlock prompt, no confirmation).
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace lumiko::platform {

struct CredentialError {
  enum class Kind {
    unavailable,  // no store to talk to (no session bus, no secret service)
    refused,      // the store answered, but the credential wasn't removed
  };
  Kind kind = Kind::refused;
  std::string message;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Removes every credential stored under this service and user name. Nothing
  // stored under them counts as removed.
  virtual std::expected<void, CredentialError> delete_credential(std::string_view service,
                                                                 std::string_view user) = 0;
};

// The desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC …) through
// libsecret, reached only when a session bus is there. Items are matched by
// their "service" and "username" attributes, whatever their schema.
std::shared_ptr<CredentialStore> secret_service_credentials();

}  // namespace lumiko::platform
