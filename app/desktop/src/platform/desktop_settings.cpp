/*
 * Detects a session bus and reads boolean GSettings keys, from which read_desktop_appearance
 * derives its two flags. The reader checks the bus, the schema, the key and the key's type in that
 * order before it opens any settings object, and gives nullopt as soon as one of them is lacking.
 */
#include "platform/desktop_settings.hpp"

#include <gio/gio.h>

#include <string>

namespace lumiko::platform {

// Makes no connection: a non-empty address is enough, and the socket file is looked for only
// without one.
bool session_bus_reachable() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

namespace {

class GSettingsDesktop final : public DesktopSettings {
 public:
  std::optional<bool> boolean(std::string_view schema_id, std::string_view key) const override {
    if (!session_bus_reachable()) return std::nullopt;
    // Opening a schema that is not installed would abort the process: look it up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    const std::string id(schema_id), name(key);
    // TRUE also searches the parent sources, not just the topmost one.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id.c_str(), TRUE);
    if (!schema) return std::nullopt;
    std::optional<bool> value;
    if (g_settings_schema_has_key(schema, name.c_str())) {
      GSettingsSchemaKey* k = g_settings_schema_get_key(schema, name.c_str());
      // GLib treats reading a key as the wrong type as a programming error, so a key of another
      // type yields no value.
      const bool is_boolean = g_variant_type_equal(g_settings_schema_key_get_value_type(k), G_VARIANT_TYPE_BOOLEAN);
      g_settings_schema_key_unref(k);
      if (is_boolean) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        value = g_settings_get_boolean(settings, name.c_str()) != FALSE;
        g_object_unref(settings);
      }
    }
    g_settings_schema_unref(schema);
    return value;
  }
};

}  // namespace

DesktopAppearance read_desktop_appearance(const DesktopSettings& settings) {
  DesktopAppearance out;
  out.reduce_transparency = settings.boolean("org.gnome.desktop.a11y.interface", "high-contrast").value_or(false);
  // The key has the opposite sense: false gives reduce_motion true, and a missing key reads as
  // true and gives false.
  out.reduce_motion = !settings.boolean("org.gnome.desktop.interface", "enable-animations").value_or(true);
  return out;
}

std::shared_ptr<DesktopSettings> gsettings_desktop_settings() { return std::make_shared<GSettingsDesktop>(); }

}  // namespace lumiko::platform
