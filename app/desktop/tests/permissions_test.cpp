/*
 * Pins down the permission catalogue: how many commands, permissions and defaults each module has,
 * in which order they are walked, and which command a permission allows or denies. The tests read
 * one shared catalogue, built on first use and not changed afterwards, so they do not depend on
 * each other's order. Counts and positions are written out as literals, so a new command means
 * updating its module's row, the totals and possibly the indexed checks.
 */
#include <gtest/gtest.h>

#include "lib/permissions.hpp"

namespace {

// The static is built once and lives until the program ends, so references the tests take into it
// stay valid.
const lumiko::PermissionCatalogue& catalogue() {
  static const auto c = lumiko::build_permission_catalogue();
  return c;
}

// Returns the ids in the map's own walking order, without sorting, which is what the byte order
// test relies on.
std::vector<std::string> identifiers(const lumiko::ModuleManifest& m) {
  std::vector<std::string> out;
  for (const auto& [id, p] : m.permissions) out.push_back(id);
  return out;
}

TEST(PermissionCatalogue, ModulesHaveTheirCommandsPermissionsAndDefaultSets) {
  struct Row {
    const char* key;
    std::size_t commands, permissions, defaults;
  };
  // Permissions are normally twice the commands, one to allow and one to deny, as in 16 and 32 for
  // "core:app". "dialog" has 3 commands but 10 permissions, because five names, two of them
  // further names for "message", each come in both forms.
  const Row rows[] = {
      {"core", 0, 0, 9},           {"core:app", 16, 32, 8},      {"core:event", 4, 8, 4},     {"core:image", 5, 10, 5},
      {"core:menu", 22, 44, 22},   {"core:path", 8, 16, 8},      {"core:resources", 1, 2, 1}, {"core:tray", 12, 24, 12},
      {"core:webview", 18, 36, 4}, {"core:window", 79, 158, 28}, {"dialog", 3, 10, 3},        {"positioner", 3, 6, 3},
      {"updater", 4, 8, 4},
  };
  std::size_t permissions = 0, defaults = 0;
  std::vector<std::string> keys;
  for (const auto& [key, m] : catalogue()) keys.push_back(key);
  // This has to stop the test on a mismatch, as the loop below indexes keys by row.
  ASSERT_EQ(keys.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(keys[i], row.key);  // map order is the table's order
    const auto& m = catalogue().at(row.key);
    std::set<std::string> commands;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(p.identifier, id);
      // Each permission names exactly one command, on one side only. The next check ties that side
      // to the id's prefix.
      EXPECT_EQ(p.allow.size() + p.deny.size(), 1u) << id;
      EXPECT_EQ(id.starts_with("allow-") ? p.allow.size() : p.deny.size(), 1u) << id;
      // The set folds the allow and deny forms of a command, and different names for the same
      // command, into one.
      commands.insert(p.allow.empty() ? p.deny[0] : p.allow[0]);
    }
    EXPECT_EQ(commands.size(), row.commands);
    EXPECT_EQ(m.permissions.size(), row.permissions);
    ASSERT_TRUE(m.default_set);
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->permissions.size(), row.defaults);
    // Default sets name allow- permissions of their own module (or, for "core", other modules' sets).
    for (const auto& member : m.default_set->permissions) {
      if (std::string(row.key) == "core") {
        // Cutting at the last colon turns "core:path:default" into "core:path", which must itself
        // be a module in the catalogue.
        EXPECT_TRUE(catalogue().contains(member.substr(0, member.rfind(':')))) << member;
        EXPECT_TRUE(member.ends_with(":default")) << member;
      } else {
        EXPECT_TRUE(member.starts_with("allow-")) << member;
        EXPECT_TRUE(m.permissions.contains(member)) << member;
      }
    }
    permissions += m.permissions.size();
    defaults += m.default_set->permissions.size();
  }
  // These are the sums of the table's last two columns. The 111 defaults include the nine sets
  // that "core" refers to.
  EXPECT_EQ(permissions, 354u);
  EXPECT_EQ(defaults, 111u);
}

TEST(PermissionCatalogue, PermissionsWalkInByteOrder) {
  EXPECT_EQ(identifiers(catalogue().at("core:event")),
            (std::vector<std::string>{"allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten", "deny-emit",
                                      "deny-emit-to", "deny-listen", "deny-unlisten"}));
  EXPECT_EQ(identifiers(catalogue().at("core:resources")), (std::vector<std::string>{"allow-close", "deny-close"}));
  // The framework-version command sorts between supports_multiple_windows and version.
  const auto app = identifiers(catalogue().at("core:app"));
  // The 16 allow- ids fill places 0 to 15 ahead of the deny- ids, so these are the last three of
  // them.
  EXPECT_EQ(app[13], "allow-supports-multiple-windows");
  EXPECT_EQ(app[14], "allow-toolkit-version");
  EXPECT_EQ(app[15], "allow-version");
}

TEST(PermissionCatalogue, DefaultSetsKeepTheirDeclaredOrder) {
  EXPECT_EQ(catalogue().at("core").default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  // Sorted, "allow-version" would come last. Here it is first, which shows that the set keeps its
  // own order, unlike the permission map.
  EXPECT_EQ(catalogue().at("core:app").default_set->permissions,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier",
                                      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                                      "allow-supports-multiple-windows"}));
  EXPECT_EQ(catalogue().at("dialog").default_set->permissions,
            (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
  const auto& window = catalogue().at("core:window").default_set->permissions;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
}

TEST(PermissionCatalogue, AskingAndConfirmingAreMessages) {
  const auto& dialog = catalogue().at("dialog");
  // Allowing any one of these three grants the same command, so a page allowed only to ask may
  // also show a plain message.
  for (const char* id : {"allow-ask", "allow-confirm", "allow-message"}) {
    EXPECT_EQ(dialog.permissions.at(id).allow, std::vector<std::string>{"message"}) << id;
    EXPECT_TRUE(dialog.permissions.at(id).deny.empty()) << id;
  }
  for (const char* id : {"deny-ask", "deny-confirm", "deny-message"})
    EXPECT_EQ(dialog.permissions.at(id).deny, std::vector<std::string>{"message"}) << id;
  for (const auto& [id, p] : dialog.permissions)
    for (const auto& c : p.allow.empty() ? p.deny : p.allow)
      EXPECT_TRUE(c == "message" || c == "open" || c == "save") << id << " names " << c;
}

TEST(PermissionCatalogue, LookupsAreExact) {
  const auto& webview = catalogue().at("core:webview");
  EXPECT_TRUE(webview.permissions.contains("allow-clear-all-browsing-data"));
  // The near misses differ by underscores, a capital letter and a trailing space.
  for (const char* id :
       {"allow-clear_all_browsing_data", "Allow-clear-all-browsing-data", "allow-clear-all-browsing-data "})
    EXPECT_FALSE(webview.permissions.contains(id)) << id;
  EXPECT_TRUE(catalogue().at("core").permissions.empty());
  EXPECT_FALSE(catalogue().contains("window"));
}

TEST(PermissionCatalogue, CommandKeysDropTheCorePrefix) {
  // The command keeps its underscore in the key, although its permission id is written with a
  // hyphen, as in "allow-bundle-type".
  EXPECT_EQ(lumiko::command_key("core:app", "bundle_type"), "plugin:app|bundle_type");
  EXPECT_EQ(lumiko::command_key("dialog", "message"), "plugin:dialog|message");
}

}  // namespace
