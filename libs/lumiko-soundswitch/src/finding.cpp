/*
 * Picks the project folders that exist among a few candidates, and turns registry text, process
 * names and states into forms that can be compared or printed. The project open in SoundSwitch is
 * listed first, so it keeps its source when both candidates lead to the same folder.
 */
#include "lumiko/soundswitch/finding.hpp"

#include <system_error>

#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch/project.hpp"

namespace lumiko::soundswitch {
namespace fs = std::filesystem;

std::string_view project_source_word(ProjectSource source) {
  return source == ProjectSource::OpenInSoundSwitch ? "openInSoundSwitch" : "default";
}

std::optional<std::string> tidy_registry_path(std::string_view value) {
  const std::string trimmed = core::trim_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  const bool network = trimmed.size() > 1 && separator(trimmed[0]) && separator(trimmed[1]);
  // The network prefix is put back by hand, since splitting drops empty pieces: //host//share/
  // becomes \\host\share, and C:/Music/ becomes C:\Music.
  std::string out = network ? "\\\\" : "";
  std::string piece;
  bool first = true;
  auto flush = [&] {
    // An empty piece comes from doubled, leading or trailing separators; skipping it collapses
    // them.
    if (piece.empty()) return;
    if (!first) out += '\\';
    out += piece;
    piece.clear();
    first = false;
  };
  for (char c : trimmed) {
    if (separator(c))
      flush();
    else
      piece += c;
  }
  // The last piece usually has no separator after it to trigger the flush.
  flush();
  if (out.empty() || out == "\\\\") return std::nullopt;
  return out;
}

std::vector<FoundProject> find_projects(const ProjectCandidates& candidates) {
  std::vector<std::pair<fs::path, ProjectSource>> list;
  if (candidates.open_in_soundswitch)
    list.emplace_back(*candidates.open_in_soundswitch, ProjectSource::OpenInSoundSwitch);
  if (candidates.music_folder)
    list.emplace_back(*candidates.music_folder / "SoundSwitch" / "default.ssproj", ProjectSource::Default);

  std::vector<FoundProject> kept;
  for (auto& [path, source] : list) {
    std::error_code ec;
    const bool exists = fs::is_regular_file(path / venues_file_name, ec);
    // The default folder is only a guess and is dropped without a venues file. The open project
    // stays in the list with `exists` false, so a caller can report it.
    if (source == ProjectSource::Default && !exists) continue;
    fs::path resolved = fs::canonical(path, ec);
    // A path that can't be resolved is compared and kept as given.
    if (ec) resolved = path;
    bool seen = false;
    for (const auto& k : kept) seen = seen || k.path == resolved;
    if (seen) continue;
    kept.push_back({std::move(resolved), source, exists});
  }
  return kept;
}

bool is_soundswitch_process_name(std::string_view name) {
  if (name.size() != soundswitch_process_name.size()) return false;
  // Folds ASCII letters only, so the result doesn't depend on the locale.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lower(name[i]) != lower(soundswitch_process_name[i])) return false;
  return true;
}

std::string_view running_answer(RunningState state) {
  switch (state) {
    case RunningState::Running:
      return "yes";
    case RunningState::NotRunning:
      return "no";
    // Leaves the switch to share its answer with a value outside the enum.
    case RunningState::CantTell:
      break;
  }
  return "unknown";
}

}  // namespace lumiko::soundswitch
