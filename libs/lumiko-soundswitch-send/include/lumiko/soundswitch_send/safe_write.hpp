#pragma once

// The only code that changes files inside a SoundSwitch project: a fixed list
// of file names is its guard (the shared write guard refuses every project
// folder). Each file goes to a fresh hidden temporary file beside it, reaches
// the disk, is renamed over the old file and read back; a failed write puts
// back what was already written, in reverse order.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/core/error.hpp"
#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/finding.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

// The steps of a send or an undo at which the step hooks are called.
enum class SendStep {
  Backup,   // a copy in the send folder is on disk, before its rename
  Log,      // the new log.json is on disk, before its rename
  Write,    // a project file's temporary is on disk, before its rename
  Written,  // a project file was renamed into place, before its read-back
  Remove,   // before a project file is removed
};

[[nodiscard]] std::string_view send_step_name(SendStep step);

// Test seam, called between the steps with the file concerned: tests fail a
// step by returning an error (it becomes that step's failure) or stop the
// process there. The program passes none.
struct SendStepHooks {
  std::function<std::expected<void, core::Error>(SendStep step, const std::filesystem::path& file)> step;

  [[nodiscard]] std::expected<void, core::Error> operator()(SendStep s, const std::filesystem::path& file) const {
    if (!step) return {};
    return step(s, file);
  }
};

// One project file of a send: the content it was computed from and the one it
// must have afterwards; absent means the file does not (or must not) exist.
struct FileChange {
  std::string name;
  std::optional<std::vector<std::uint8_t>> before;
  std::optional<std::vector<std::uint8_t>> after;
};

// How many temporary names (n from 0) a write tries before it gives up.
inline constexpr int send_temporary_attempts = 100;

// The temporary name of a project file's write: ".{name}.lumiko-{pid}-{n}.tmp".
[[nodiscard]] std::string send_temporary_name(std::string_view name, long pid, int attempt);

// The folder joined with the name when a send may write that file
// (SoundSwitchVenues.bin, SSAutoLoop1..128.ssfile, the two index files);
// else Check "a file a send doesn't write".
[[nodiscard]] std::expected<std::filesystem::path, SendError> allowed_send_file(const std::filesystem::path& folder,
                                                                                std::string_view name);

// A project file's current content (stable read, 64 MiB cap); absent when the
// file does not exist.
[[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, SendError> read_back_file(
    const std::filesystem::path& folder, std::string_view name);

// Makes the file hold exactly `content` (absent: removes it) and proves it by
// reading it back; WriteDidNotStick when the read-back differs.
[[nodiscard]] std::expected<void, SendError> safe_write(const std::filesystem::path& folder, std::string_view name,
                                                        const std::optional<std::vector<std::uint8_t>>& content,
                                                        const SendStepHooks& hooks = {});

// Writes every change that is not equal, in list order (venues file, autoloop
// files, index files, or exactly the reverse); on a failure puts back what was
// written: the bare error when nothing had been written, WriteFailedRestored
// when all is back, WriteFailedNotRestored when a file could not be put back.
[[nodiscard]] std::expected<void, SendError> write_ordered(const std::filesystem::path& folder,
                                                           const std::vector<FileChange>& changes,
                                                           const SendStepHooks& hooks = {});

// The look send's last step: asks the probe again, re-reads the project
// (ChangedWhileSending when its venues file is no longer the one the looks
// were computed from) and writes the new venues file.
[[nodiscard]] std::expected<void, SendError> write_look_send(const Project& project, Bytes new_venues,
                                                             const std::function<RunningState()>& probe,
                                                             const SendStepHooks& hooks = {});

// The probe's answer as an error: SoundSwitchRunning, CantTellIfRunning.
[[nodiscard]] std::expected<void, SendError> require_soundswitch_closed(const std::function<RunningState()>& probe);

}  // namespace lumiko::soundswitch
