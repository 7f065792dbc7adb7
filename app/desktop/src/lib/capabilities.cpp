/*
 * Declares which windows hold which permissions and turns that table into maps from a command key
 * to the window patterns it is allowed or denied for. build_window_capabilities follows each
 * permission reference through the catalogue with resolve, collects the commands, and adds one
 * entry per command and capability. Window labels are compiled into patterns on the way, and a
 * wrong name or pattern in the table throws instead of being left out.
 */
#include "lib/capabilities.hpp"

#include <fnmatch.h>

#include <functional>
#include <set>
#include <stdexcept>

namespace lumiko {

std::expected<LabelPattern, PatternError> LabelPattern::compile(std::string_view text) {
  if (text.empty()) return std::unexpected(PatternError{0, "empty pattern"});
  // This pass only checks the syntax; the text itself is kept for fnmatch. A zero character is
  // refused because fnmatch reads a C string and would see only the part before it.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return std::unexpected(PatternError{i, "NUL in pattern"});
    if (text[i] == '\\') {
      // The step past the backslash also skips the escaped character, so "\[" opens no class. For
      // "ab\" the index reaches 3, the size, and the error names position 2, the backslash.
      if (++i == text.size()) return std::unexpected(PatternError{i - 1, "dangling '\\'"});
    } else if (text[i] == '[') {
      // A class ends at the first ']' after its optional '!' and first member.
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '!') ++j;
      // A ']' in first place is a member, not the end: "[]a]" closes at index 3, while "[]" is
      // unclosed and reported at position 0.
      if (j < text.size() && text[j] == ']') ++j;
      while (j < text.size() && text[j] != ']') ++j;
      if (j == text.size()) return std::unexpected(PatternError{i, "unclosed character class"});
      i = j;
    }
  }
  return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view label) const {
  // fnmatch needs terminated strings, which a view doesn't promise, hence the copy of the label.
  // With no flags set, '*' also matches a slash or a leading dot.
  return ::fnmatch(text_.c_str(), std::string(label).c_str(), 0) == 0;
}

namespace {

constexpr std::string_view kAllWindows[] = {"main", "mini", "settings"};
constexpr std::string_view kMainOnly[] = {"main"};
constexpr std::string_view kMiniOnly[] = {"mini"};
constexpr std::string_view kSettingsOnly[] = {"settings"};

// Every window: the core modules' default sets and the dialogs.
constexpr std::string_view kDefaultGrants[] = {"core:default", "dialog:default"};
// The main window may go full screen and be dragged by its page.
constexpr std::string_view kMainGrants[] = {"core:window:allow-set-fullscreen", "core:window:allow-start-dragging"};
// The mini stage is dragged by its drag strip.
constexpr std::string_view kMiniGrants[] = {"core:window:allow-start-dragging"};
// The settings page places, sizes and titles its window and shows it when ready.
constexpr std::string_view kSettingsGrants[] = {"core:window:allow-set-position", "core:window:allow-set-size",
                                                "core:window:allow-set-title", "core:window:allow-show"};

// Grants add up over the entries a label matches: "main" is in the first and the second, so it
// gets the default sets and its own two permissions.
constexpr Capability kCapabilities[] = {
    {kAllWindows, kDefaultGrants},
    {kMainOnly, kMainGrants},
    {kMiniOnly, kMiniGrants},
    {kSettingsOnly, kSettingsGrants},
};

// Calls fn(module key, permission) for every permission a reference stands for,
// following permission sets into their members.
void resolve(const PermissionCatalogue& catalogue, std::string_view reference,
             const std::function<void(std::string_view, const Permission&)>& fn) {
  // The last colon splits the reference, since module keys may hold colons themselves:
  // "core:window:allow-show" gives module "core:window" and permission "allow-show".
  const auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) throw std::logic_error("unqualified permission " + std::string(reference));
  const std::string_view module_key = reference.substr(0, colon);
  const std::string_view id = reference.substr(colon + 1);
  auto module = catalogue.find(module_key);
  if (module == catalogue.end()) throw std::logic_error("unknown permission module " + std::string(module_key));
  const ModuleManifest& manifest = module->second;
  // The default set is looked at before the single permissions, so its identifier wins if a
  // permission has the same one.
  if (manifest.default_set && manifest.default_set->identifier == id) {
    for (const auto& member : manifest.default_set->permissions) {
      if (member.find(':') != std::string::npos) {
        resolve(catalogue, member, fn);
      } else {
        // A member without a colon belongs to the set's own module and is qualified with its key,
        // as resolve refuses a bare name.
        resolve(catalogue, std::string(module_key) + ":" + member, fn);
      }
    }
    return;
  }
  auto permission = manifest.permissions.find(id);
  if (permission == manifest.permissions.end()) throw std::logic_error("unknown permission " + std::string(reference));
  fn(module_key, permission->second);
}

GrantEntry grant_entry(std::span<const std::string_view> windows) {
  GrantEntry entry;
  for (auto label : windows) {
    auto pattern = LabelPattern::compile(label);
    if (!pattern) {
      // The position is the index in the label that compile reports, counted from 0.
      throw std::logic_error("label pattern “" + std::string(label) + "” at " +
                             std::to_string(pattern.error().position) + ": " + pattern.error().message);
    }
    entry.windows.push_back(std::move(*pattern));
  }
  return entry;
}

}  // namespace

std::span<const Capability> declared_capabilities() { return kCapabilities; }

WindowCapabilities build_window_capabilities(const PermissionCatalogue& catalogue,
                                             std::span<const Capability> capabilities) {
  WindowCapabilities out;
  for (const Capability& capability : capabilities) {
    // One entry per command and capability, however many of its permissions name it.
    std::set<std::string, std::less<>> allowed, denied;
    // The sets gather over all permissions of one capability, so a command named twice within it
    // is kept once. Across capabilities it gets an entry each: what allow-start-dragging allows is
    // listed once for "main" and once for "mini".
    for (auto reference : capability.permissions) {
      resolve(catalogue, reference, [&](std::string_view module_key, const Permission& permission) {
        for (const auto& command : permission.allow) allowed.insert(command_key(module_key, command));
        for (const auto& command : permission.deny) denied.insert(command_key(module_key, command));
      });
    }
    // Allowed and denied commands go into separate maps, and a command in both sets lands in both;
    // which one wins is not settled here.
    for (const auto& key : allowed) out.allowed[key].push_back(grant_entry(capability.windows));
    for (const auto& key : denied) out.denied[key].push_back(grant_entry(capability.windows));
  }
  return out;
}

}  // namespace lumiko
