#pragma once
// The window capabilities: which platform commands each window may call, by its
// label. Declared as a few grants of catalogue permissions to window labels and
// expanded once at start-up into a map from command key to grant entries.
#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/permissions.hpp"

namespace lumiko {

struct PatternError {
  std::size_t position;
  std::string message;
};

// A glob pattern over window labels ("main", "settings-*"), checked once when
// it is made. A plain label matches exactly itself.
class LabelPattern {
 public:
  static std::expected<LabelPattern, PatternError> compile(std::string_view text);
  const std::string& text() const { return text_; }
  bool matches(std::string_view label) const;

 private:
  explicit LabelPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// One grant of a command. Every entry is for calls from our own pages (the
// bridge refuses any other origin before it asks), has no webview patterns of
// its own (each window hosts one web view under its label) and names no scope.
struct GrantEntry {
  std::vector<LabelPattern> windows;
};

// Command key ("plugin:window|title") -> its grant entries, in byte order of the key.
using CommandGrants = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct WindowCapabilities {
  CommandGrants allowed;
  CommandGrants denied;
  bool app_command_check = false;  // our own commands pass unjudged from our pages
};

// A capability: permissions ("core:default", "core:window:allow-show") granted
// to windows by label pattern.
struct Capability {
  std::span<const std::string_view> windows;
  std::span<const std::string_view> permissions;
};

// The program's own grants.
std::span<const Capability> declared_capabilities();

// Expands capabilities against the catalogue. A label pattern that does not
// compile, or a permission the catalogue lacks, is a fault (std::logic_error).
WindowCapabilities build_window_capabilities(const PermissionCatalogue& catalogue,
                                             std::span<const Capability> capabilities = declared_capabilities());

}  // namespace lumiko
