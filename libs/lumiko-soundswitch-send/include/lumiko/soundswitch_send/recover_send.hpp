#pragma once

// A send or an undo cut off by the end of the process (a crash, a kill, a
// power cut): its log entry still carries the mark it was given before the
// project changed. Before the next send or undo of the project, and when the
// program starts, such an entry is finished or rolled back from its backups,
// and the temporaries its process left in the project are removed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_context.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"

namespace lumiko::soundswitch {

// What became of the log's last entry.
enum class Recovered {
  Nothing,      // it was completed: nothing to do
  Finished,     // the send (or undo) had landed whole: now marked completed
  RolledBack,   // the project is back as before the send: the entry is gone
  Undone,       // the undo is finished: the entry is marked undone
  Interrupted,  // the files are neither as before nor as after: left marked
  Running,      // marked by another live instance of the program: left to it
};

// The project files an entry changed: the venues file of a look send; of an
// autoloop send's `files` only those its autoloops imply (the venues file,
// the two index files, the slots' autoloop files), each once.
[[nodiscard]] std::vector<FileEntry> entry_files(const StoredEntry& entry);

// Removes ".{name}.lumiko-{pid}-{n}.tmp" for each name and every n the
// writer tries: regular files only, never a link or anything else.
void remove_send_temporaries(const std::filesystem::path& project_folder, const std::vector<FileEntry>& files,
                             std::uint64_t pid);

// Recovers the log's last entry when it is not completed, writing the project
// files and the log as needed; an entry whose process is another live
// instance of the program is left alone (Running). Before writing a file back
// the entry takes this process's id, then the probe is asked and the files
// read again. A file without a copy is deleted only where the send's backups
// record that it did not exist before. The caller holds the send lock and the
// send folder's lock and asked the probe. `changed` tells whether a project
// file was written. `undo_at`: the send an Undo Send names; rolling that very
// send back marks it undone (Undone) instead of dropping it.
[[nodiscard]] std::expected<Recovered, SendError> recover_last_entry(const std::filesystem::path& project_folder,
                                                                    const std::filesystem::path& send_folder,
                                                                    SendLog& log, const SendContext& context,
                                                                    bool& changed,
                                                                    std::optional<std::uint64_t> undo_at = std::nullopt);

// At the program's start: every send folder under the context's backups whose
// log ends in an entry that is not completed is recovered with the project it
// names, under the send lock and the send folder's lock (a folder another
// process holds is left to it), when SoundSwitch is closed. Returns one line per
// entry it could not settle, for the error stream.
[[nodiscard]] std::vector<std::string> recover_sends_at_start(const SendContext& context);

}  // namespace lumiko::soundswitch
