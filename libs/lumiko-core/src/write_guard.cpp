#include "lumiko/core/write_guard.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace lumiko::core {

namespace fs = std::filesystem;

namespace {

enum class Part { root, current, parent, name };

struct Component {
  Part part;
  fs::path text;
};

// The path's components: the root, a leading ".", "..", and names. Repeated
// separators, a trailing separator and inner "." components are dropped.
std::vector<Component> components_of(const fs::path& path) {
  std::vector<Component> out;
  for (const fs::path& element : path) {
    const std::string& s = element.native();
    if (s.empty()) continue;
    if (s == "/" && out.empty()) {
      out.push_back({Part::root, element});
    } else if (s == ".") {
      if (out.empty()) out.push_back({Part::current, element});
    } else if (s == "..") {
      out.push_back({Part::parent, element});
    } else {
      out.push_back({Part::name, element});
    }
  }
  return out;
}

fs::path join(const std::vector<Component>& parts) {
  fs::path out;
  for (const Component& c : parts) out /= c.text;
  return out;
}

bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// The path leads, links followed, to an existing file that is not a folder.
bool is_plain_file(const fs::path& path) {
  if (has_nul(path)) return false;
  std::error_code ec;
  const bool plain = fs::is_regular_file(path, ec);
  return !ec && plain;
}

bool is_ssproj_name(const std::string& name) {
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  constexpr std::string_view wanted = "ssproj";
  if (ext.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != wanted[i]) return false;
  }
  return true;
}

fs::path absolute_form(const fs::path& path) {
  if (path.empty() || has_nul(path)) return path;
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec || abs.empty()) return path;
  return abs;
}

// The canonical form of the longest existing ancestor with the remaining
// components appended in order; the absolute form when no ancestor resolves.
// The absolute form keeps "..", so a ".." may follow a folder that does not
// exist yet; the walk goes past it, and the appended rest is normalised: its
// folders will be made as plain folders, so each ".." in it climbs back to
// its parent, and above the canonical ancestor, which holds no link.
fs::path resolved_form(const fs::path& absolute) {
  if (absolute.empty() || has_nul(absolute)) return absolute;
  std::vector<Component> parts = components_of(absolute);
  std::vector<fs::path> tail;
  for (;;) {
    std::error_code ec;
    fs::path canonical = fs::canonical(join(parts), ec);
    if (!ec) {
      if (tail.empty()) return canonical;
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) canonical /= *it;
      return canonical.lexically_normal();
    }
    if (parts.empty() || (parts.back().part != Part::name && parts.back().part != Part::parent)) return absolute;
    tail.push_back(parts.back().text);
    parts.pop_back();
    if (parts.empty()) return absolute;
  }
}

// The project folder that `candidate` passes through, if any.
std::optional<fs::path> project_on(const fs::path& candidate) {
  fs::path built;
  for (const Component& c : components_of(candidate)) {
    built /= c.text;
    if (c.part != Part::name) continue;
    if (is_ssproj_name(c.text.native())) return built;
    if (is_plain_file(built / "SoundSwitchVenues.bin") && is_plain_file(built / ".ssproj")) return built;
  }
  return std::nullopt;
}

// Refuses a target that lies in a SoundSwitch project as given or in its resolved form.
std::expected<void, Error> refuse_in_project(const fs::path& target, const fs::path& resolved) {
  for (const fs::path* candidate : {&target, &resolved}) {
    if (auto project = project_on(*candidate)) {
      return std::unexpected(make_error("lumiko never writes in a SoundSwitch project (" + project->string() + ")",
                                        ErrorKind::permission_denied));
    }
  }
  return {};
}

}  // namespace

std::expected<void, Error> guard_write_path(const fs::path& target) {
  return refuse_in_project(target, resolved_form(absolute_form(target)));
}

std::expected<void, Error> guard_replace_path(const fs::path& target) {
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == ".." || has_nul(target)) return guard_write_path(target);
  const fs::path absolute = absolute_form(target);
  return refuse_in_project(target, resolved_form(absolute.parent_path()) / name);
}

}  // namespace lumiko::core
