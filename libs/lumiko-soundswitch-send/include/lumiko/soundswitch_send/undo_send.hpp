#pragma once

// Undo Send: puts a project back as it was before the program's last send
// that is not yet undone, from the copies that send kept, after keeping what
// it replaces as an undone copy.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/finding.hpp"
#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_context.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"

namespace lumiko::soundswitch {

// What the undo answers: the undone send's time, looks and autoloops.
struct UndoAnswer {
  std::uint64_t at_ms = 0;
  std::vector<LookEntry> looks;
  std::vector<AutoloopEntry> autoloops;
};

// Undoes an autoloop send file by file, from the last file to the first:
// every file and backup checked, the replaced files kept in
// "autoloops-undone-{now}" ("undone-{now}.bin" for the venues file), the
// probe asked and the files re-read, `before_write` called (the undo marks
// its log entry there), then written in that reversed order.
[[nodiscard]] std::expected<void, SendError> undo_send_files(const std::filesystem::path& project_folder,
                                                             const std::filesystem::path& send_folder,
                                                             const std::vector<FileEntry>& files, std::uint64_t now,
                                                             const std::function<RunningState()>& probe, bool force,
                                                             const SendStepHooks& hooks = {},
                                                             const std::function<std::expected<void, SendError>()>&
                                                                 before_write = {});

// The copy a log entry names for a project file, when it is one the engine
// writes, read whole and with the digest the log recorded; else BackupMissing.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SendError> read_send_backup(
    const std::filesystem::path& send_folder, std::string_view backup, std::string_view file,
    std::string_view sha256);

// A copy of every record, in order, for the answer.
[[nodiscard]] std::vector<LookEntry> undo_results(const std::vector<LookEntry>& looks);

// The whole undo of the send at `at_ms` in the project at `path`, under the
// send lock; `force` undoes even though the project changed since that send.
[[nodiscard]] std::expected<UndoAnswer, SendError> undo_send(const SendContext& context, std::string_view path,
                                                            std::uint64_t at_ms, bool force);

}  // namespace lumiko::soundswitch
