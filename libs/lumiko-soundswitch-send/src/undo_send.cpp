/*
 * Takes back the last send recorded in the send log, putting the copies kept in the send folder
 * back over the project's files. undo_send picks the log entry under the send lock and then takes
 * one of two paths: an entry with autoloops goes through undo_send_files, one without restores the
 * venues file alone. On both paths the present content is copied aside first, then the entry is
 * marked UndoStarted in the log, then the project is written, and last the entry becomes
 * Completed.
 */
#include "lumiko/soundswitch_send/undo_send.hpp"

#include <unistd.h>

#include <mutex>
#include <optional>
#include <utility>

#include "lumiko/core/text_file.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "send_failures.hpp"

namespace lumiko::soundswitch {

namespace {

using detail::fail;

}  // namespace

// A copy that has no valid path, can't be read or doesn't match the logged hash gives the same
// BackupMissing, so a caller only ever gets bytes equal to what the log recorded.
std::expected<std::vector<std::uint8_t>, SendError> read_send_backup(const std::filesystem::path& send_folder,
                                                                     std::string_view backup, std::string_view file,
                                                                     std::string_view sha256) {
  const auto path = engine_backup_path(send_folder, backup, file);
  if (!path) return fail({send_errors::BackupMissing{}});
  auto bytes = core::read_file_bytes(*path, venues_file_cap);
  if (!bytes || sha256_hex(*bytes) != sha256) return fail({send_errors::BackupMissing{}});
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::expected<void, SendError> undo_send_files(const std::filesystem::path& project_folder,
                                               const std::filesystem::path& send_folder,
                                               const std::vector<FileEntry>& files, std::uint64_t now,
                                               const std::function<RunningState()>& probe, bool force,
                                               const SendStepHooks& hooks,
                                               const std::function<std::expected<void, SendError>()>& before_write) {
  // Every file and every copy is checked before anything is written.
  std::vector<FileChange> changes;
  changes.reserve(files.size());
  // Last sent, first undone: entries A, B, C give the changes C, B, A, the order handed to
  // write_ordered.
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    auto current = read_back_file(project_folder, file->name);
    if (!current) return fail(std::move(current.error()));
    // An empty after_sha256 stands for a file that was absent after the send, so a missing file
    // counts as unchanged only then.
    const bool as_sent = *current ? sha256_hex(**current) == file->after_sha256 : file->after_sha256.empty();
    if (!as_sent && !force) return fail({send_errors::ChangedSinceSend{}});
    FileChange change{file->name, std::move(*current), std::nullopt};
    // Copy and hash come as a pair, and before_sha256 is dereferenced below on the strength of
    // this. With neither, `after` stays empty: there is no earlier content to put back. `force`
    // doesn't skip this check.
    if (file->backup.has_value() != file->before_sha256.has_value()) return fail({send_errors::BackupMissing{}});
    if (file->backup) {
      auto backup = read_send_backup(send_folder, *file->backup, file->name, *file->before_sha256);
      if (!backup) return fail(std::move(backup.error()));
      change.after = std::move(*backup);
    }
    changes.push_back(std::move(change));
  }

  auto undone = backup_path(send_folder, autoloops_undone_name(now));
  if (!undone) return fail(std::move(undone.error()));
  for (const auto& change : changes) {
    // A file that is absent now has no content to keep.
    if (!change.before) continue;
    const auto path = change.name == venues_file_name ? send_folder / undone_copy_name(now) : *undone / change.name;
    if (auto written = write_file_or_send_error(path, *change.before, hooks); !written) return written;
  }

  if (auto closed = require_soundswitch_closed(probe); !closed) return closed;
  for (const auto& change : changes) {
    // The copies just written hold `before`. A file changed since that first read would be
    // overwritten with no copy of its newer content, so even `force` doesn't pass this. Comparing
    // the optionals also catches a file that appeared or vanished.
    auto again = read_back_file(project_folder, change.name);
    if (!again) return fail(std::move(again.error()));
    if (*again != change.before) return fail({send_errors::ChangedWhileSending{}});
  }
  // Runs after the last check, so a refused undo leaves no mark, and a failure here leaves the
  // project files unwritten.
  if (before_write)
    if (auto marked = before_write(); !marked) return marked;
  return write_ordered(project_folder, changes, hooks);
}

std::vector<LookEntry> undo_results(const std::vector<LookEntry>& looks) { return looks; }

std::expected<UndoAnswer, SendError> undo_send(const SendContext& context, std::string_view path,
                                               std::uint64_t at_ms, bool force) {
  const std::uint64_t now = send_now_ms(context);
  // Held until the return, because the log is read, changed and written back as a whole.
  const std::scoped_lock lock(send_lock());
  const SendBusy busy;

  auto start = start_send(context, path, at_ms);
  if (!start) return fail(std::move(start.error()));
  const Project& project = start->project;
  const std::filesystem::path& folder = start->folder;
  SendLog& log = start->log;
  if (start->undone_by_recovery) {
    // An earlier cut-off send or undo of this very entry was rolled back.
    const StoredEntry& undone = log.sends.back();
    tidy_send_folder(folder, log.sends);
    return UndoAnswer{undone.at_ms, undo_results(undone.looks), undone.autoloops};
  }

  StoredEntry* entry = send_to_undo(log);
  if (!entry) return fail({send_errors::NothingToUndo{}});
  // Only the entry send_to_undo picks can be undone; at_ms must name that one, and `force` doesn't
  // change this.
  if (entry->at_ms != at_ms) return fail({send_errors::NotLastSend{}});
  if (entry->state == EntryState::Interrupted && !force) return fail({send_errors::SendInterrupted{}});
  // Never the name of a copy an earlier undo kept: that copy may be the only
  // one of what that undo replaced.
  const std::uint64_t undone_at = unique_undo_time(folder, log.sends, now);

  // The entry is marked before the first project file changes; a process
  // cut off after that leaves the mark for the next start to settle.
  const EntryState state_before = entry->state;
  // When the log can't be written, the entry in memory goes back to its earlier state, which also
  // makes a later unmark do nothing.
  auto mark_started = [&]() -> std::expected<void, SendError> {
    entry->state = EntryState::UndoStarted;
    entry->pid = static_cast<std::uint64_t>(::getpid());
    entry->project = core::path_text(project.folder);
    if (auto written = write_send_log(folder, log.sends, context.hooks); !written) {
      entry->state = state_before;
      entry->pid.reset();
      entry->project.reset();
      return written;
    }
    return {};
  };
  // Clears the mark after a failed undo. If the files could not be restored the mark stays, so
  // that the next start still finds the entry unsettled. A failed log write is ignored here, as
  // the caller already returns the first error.
  auto unmark = [&](const SendError& error) {
    if (entry->state != EntryState::UndoStarted ||
        std::holds_alternative<send_errors::WriteFailedNotRestored>(error.value))
      return;
    entry->state = state_before;
    entry->pid.reset();
    entry->project.reset();
    (void)write_send_log(folder, log.sends, context.hooks);
  };

  if (!entry->autoloops.empty()) {
    if (auto undone = undo_send_files(project.folder, folder, entry->files, undone_at, context.probe, force,
                                      context.hooks, mark_started);
        !undone) {
      unmark(undone.error());
      return fail(std::move(undone.error()));
    }
  } else {
    if (sha256_hex(project.venues) != entry->after_sha256 && !force) return fail({send_errors::ChangedSinceSend{}});
    auto backup = read_send_backup(folder, entry->backup, venues_file_name, entry->before_sha256);
    if (!backup) return fail(std::move(backup.error()));
    if (auto kept = write_file_or_send_error(folder / undone_copy_name(undone_at), project.venues, context.hooks);
        !kept)
      return fail(std::move(kept.error()));
    // Comes after the backup is checked and the present file is kept, so those failures need no
    // unmark.
    if (auto marked = mark_started(); !marked) return fail(std::move(marked.error()));
    if (auto written = write_look_send(project, *backup, context.probe, context.hooks); !written) {
      unmark(written.error());
      return fail(std::move(written.error()));
    }
  }

  entry->state = EntryState::Completed;
  entry->pid.reset();
  entry->project.reset();
  // The same time is in the names of the kept copies, so the entry leads to them.
  entry->undone_at_ms = undone_at;
  UndoAnswer answer{entry->at_ms, undo_results(entry->looks), entry->autoloops};
  if (auto written = write_send_log(folder, log.sends, context.hooks); !written)
    return fail(std::move(written.error()));
  tidy_send_folder(folder, log.sends);
  return answer;
}

}  // namespace lumiko::soundswitch
