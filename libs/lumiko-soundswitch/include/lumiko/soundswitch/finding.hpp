#pragma once

// Where SoundSwitch's projects are, and whether SoundSwitch is running: the
// rules over what the platform reports (the path SoundSwitch keeps of the
// project it has open, the Music folder, the names of running programs).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumiko::soundswitch {

enum class ProjectSource { OpenInSoundSwitch, Default };

// "openInSoundSwitch" or "default".
[[nodiscard]] std::string_view project_source_word(ProjectSource source);

struct FoundProject {
  std::filesystem::path path;
  ProjectSource source = ProjectSource::Default;
  bool exists = false;  // the folder holds SoundSwitchVenues.bin as a file (links followed)
  friend bool operator==(const FoundProject&, const FoundProject&) = default;
};

// SoundSwitch's stored project path made tidy: white space trimmed, every run
// of slashes and backslashes one backslash, no leading or trailing separator
// except the two of a network path. None when nothing is left.
[[nodiscard]] std::optional<std::string> tidy_registry_path(std::string_view value);

struct ProjectCandidates {
  // The project SoundSwitch names as open, as a path of this system.
  std::optional<std::filesystem::path> open_in_soundswitch;
  // The user's Music folder; its SoundSwitch/default.ssproj is the default project.
  std::optional<std::filesystem::path> music_folder;
};

// The registry's project first (kept even when it does not exist), then the
// default project when it exists; each in canonical form when it resolves,
// and a path met twice listed once.
[[nodiscard]] std::vector<FoundProject> find_projects(const ProjectCandidates& candidates);

inline constexpr std::string_view soundswitch_process_name = "SoundSwitch.exe";

// Whether a program's file name is SoundSwitch's: "SoundSwitch.exe" in any
// ASCII case, nothing more and nothing less.
[[nodiscard]] bool is_soundswitch_process_name(std::string_view name);

enum class RunningState { NotRunning, Running, CantTell };

// "no", "yes" or "unknown".
[[nodiscard]] std::string_view running_answer(RunningState state);

}  // namespace lumiko::soundswitch
