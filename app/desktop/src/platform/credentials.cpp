/*
 * Deletes stored credentials by searching the Secret Service for matching items and calling Delete
 * on each over D-Bus. Every call is synchronous and blocks the calling thread. The first failure
 * ends the deleting and becomes the answer, but items removed before it stay removed. A search
 * without matches leaves outcome at its initial success.
 */
#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <string>

#include "platform/desktop_settings.hpp"
#include "platform/glib_error.hpp"

namespace lumiko::platform {
namespace {

// Matches items by these two attributes whatever schema stored them.
const SecretSchema kCredentialSchema = {
    "app.lumiko.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

template <class T>
struct Unref {
  // May stay null, as when the service can't be reached; otherwise the reference is dropped on
  // every way out of the method.
  T* object = nullptr;
  ~Unref() {
    if (object) g_object_unref(object);
  }
};

class SecretServiceCredentials final : public CredentialStore {
 public:
  std::expected<void, CredentialError> delete_credential(std::string_view service, std::string_view user) override {
    if (!session_bus_reachable())
      return std::unexpected(CredentialError{CredentialError::Kind::unavailable, "there is no session bus"});
    GError* error = nullptr;
    Unref<SecretService> secrets{secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error)};
    if (!secrets.object)
      return std::unexpected(
          CredentialError{CredentialError::Kind::unavailable, take_message(error, "no secret service")});

    // The hash table has no free functions and only borrows its strings, so these null-terminated
    // copies must live until the search is over.
    const std::string service_text(service), user_text(user);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_text.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>(user_text.c_str()));
    // Every match, locked ones included, without unlocking anything or loading a secret.
    GList* items = secret_service_search_sync(secrets.object, &kCredentialSchema, attributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    // The error decides, not the list: a null list is also how GLib represents an empty result.
    if (error)
      return std::unexpected(CredentialError{CredentialError::Kind::refused, take_message(error, "search failed")});

    std::expected<void, CredentialError> outcome;
    for (GList* at = items; at; at = at->next) {
      auto* item = static_cast<SecretItem*>(at->data);
      // After a failure the remaining items are passed over untouched; the whole list is released
      // below.
      if (!outcome) continue;
      if (secret_item_get_locked(item)) {
        outcome = std::unexpected(CredentialError{CredentialError::Kind::refused, "the credential is locked"});
        continue;
      }
      // Called on the item itself rather than through libsecret's delete, which
      // would show the store's confirmation prompt when it asks for one.
      GVariant* answer = g_dbus_proxy_call_sync(G_DBUS_PROXY(item), "Delete", nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                -1, nullptr, &error);
      if (!answer) {
        outcome = std::unexpected(CredentialError{CredentialError::Kind::refused, take_message(error, "delete failed")});
        continue;
      }
      const gchar* prompt = nullptr;
      // "&o" borrows the path from answer, so it has to be examined before the unref. The path "/"
      // means that no prompt is needed; any other names a prompt that would have to be shown, and
      // counts as a refusal.
      g_variant_get(answer, "(&o)", &prompt);
      const bool asks = prompt && std::string_view(prompt) != "/";
      g_variant_unref(answer);
      if (asks)
        outcome = std::unexpected(
            CredentialError{CredentialError::Kind::refused, "the store wants the user to confirm the deletion"});
    }
    g_list_free_full(items, g_object_unref);
    return outcome;
  }
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_credentials() { return std::make_shared<SecretServiceCredentials>(); }

}  // namespace lumiko::platform
