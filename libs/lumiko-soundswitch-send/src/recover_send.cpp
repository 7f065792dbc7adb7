#include "lumiko/soundswitch_send/recover_send.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <variant>

#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send/undo_send.hpp"

namespace lumiko::soundswitch {

namespace fs = std::filesystem;

namespace {

enum class FileState { Before, After, Other };

FileState state_of(const std::optional<std::vector<std::uint8_t>>& bytes, const FileEntry& file) {
  if (!bytes) {
    if (file.after_sha256.empty()) return FileState::After;
    return file.before_sha256 ? FileState::Other : FileState::Before;
  }
  const std::string sha = sha256_hex(*bytes);
  if (!file.after_sha256.empty() && sha == file.after_sha256) return FileState::After;
  if (file.before_sha256 && sha == *file.before_sha256) return FileState::Before;
  return FileState::Other;
}

// Whether the send's backups record that a file it names without a copy did
// not exist before it: its copies folder was made and holds no such file, and
// for an autoloop file the slot was empty. Only then may going back delete it.
bool absent_before_send(const fs::path& send_folder, const StoredEntry& entry, const FileEntry& file) {
  if (file.backup || file.before_sha256) return false;
  const fs::path copies = send_folder / autoloops_before_name(entry.at_ms);
  struct stat status {};
  if (::lstat(copies.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (::lstat((copies / file.name).c_str(), &status) == 0 || errno != ENOENT) return false;
  for (const auto& autoloop : entry.autoloops)
    if (autoloop_file_name(autoloop.slot) == file.name) return autoloop.replaced.kind == Replaced::Kind::Empty;
  return false;
}

// Every file's content from before the send, last file first (the reverse of
// the send's order); every copy read and checked before anything is written.
std::expected<std::vector<FileChange>, SendError> changes_back(
    const fs::path& send_folder, const StoredEntry& entry, const std::vector<FileEntry>& files,
    const std::vector<std::optional<std::vector<std::uint8_t>>>& current) {
  std::vector<FileChange> changes;
  for (std::size_t i = files.size(); i-- > 0;) {
    const FileEntry& file = files[i];
    FileChange change{file.name, current[i], std::nullopt};
    if (file.backup.has_value() != file.before_sha256.has_value())
      return std::unexpected(SendError{send_errors::BackupMissing{}});
    if (file.backup) {
      auto backup = read_send_backup(send_folder, *file.backup, file.name, *file.before_sha256);
      if (!backup) return std::unexpected(std::move(backup.error()));
      change.after = std::move(*backup);
    } else if (current[i] && !absent_before_send(send_folder, entry, file)) {
      return std::unexpected(SendError{send_errors::BackupMissing{}});
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

// Whether every slot file going back would delete is shown empty by the index
// file that holds its slot, as this same recovery puts that index back from the
// send's backup. The entry's word alone (a damaged or crafted log) never
// deletes a slot file the project's index files still list.
bool deletions_shown_empty(const StoredEntry& entry, const std::vector<FileChange>& changes) {
  const auto shown_empty = [&](std::uint32_t slot) {
    const std::string_view holder = slot <= 32 ? autoloop_index_file_name : autoloop_index_ex_file_name;
    const auto index = std::find_if(changes.begin(), changes.end(), [&](const FileChange& c) { return c.name == holder; });
    if (index == changes.end() || !index->after) return false;
    auto parsed = parse_autoloop_index(*index->after);
    return parsed && find_index_record(*parsed, slot - 1) == nullptr;
  };
  for (const auto& change : changes) {
    if (!change.before || change.after) continue;
    const auto autoloop = std::find_if(entry.autoloops.begin(), entry.autoloops.end(),
                                       [&](const auto& a) { return autoloop_file_name(a.slot) == change.name; });
    if (autoloop == entry.autoloops.end() || !shown_empty(autoloop->slot)) return false;
  }
  return true;
}

}  // namespace

std::vector<FileEntry> entry_files(const StoredEntry& entry) {
  if (entry.autoloops.empty())
    return {FileEntry{std::string(venues_file_name), entry.backup, entry.before_sha256, entry.after_sha256}};
  // Only what the entry's own autoloops imply, each once: never a file its
  // list alone names.
  std::vector<std::string> implied{std::string(venues_file_name), std::string(autoloop_index_file_name),
                                   std::string(autoloop_index_ex_file_name)};
  for (const auto& autoloop : entry.autoloops) implied.push_back(autoloop_file_name(autoloop.slot));
  std::vector<FileEntry> files;
  for (const auto& file : entry.files) {
    const bool named = std::find(implied.begin(), implied.end(), file.name) != implied.end();
    const bool twice = std::any_of(files.begin(), files.end(), [&](const FileEntry& f) { return f.name == file.name; });
    if (named && !twice) files.push_back(file);
  }
  return files;
}

void remove_send_temporaries(const fs::path& project_folder, const std::vector<FileEntry>& files, std::uint64_t pid) {
  for (const auto& file : files) {
    if (!allowed_send_file(project_folder, file.name)) continue;
    for (int n = 0; n < send_temporary_attempts; ++n) {
      const fs::path path = project_folder / send_temporary_name(file.name, static_cast<long>(pid), n);
      struct stat status {};
      if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(path.c_str());
    }
  }
}

std::expected<Recovered, SendError> recover_last_entry(const fs::path& project_folder, const fs::path& send_folder,
                                                       SendLog& log, const SendContext& context, bool& changed,
                                                       std::optional<std::uint64_t> undo_at) {
  changed = false;
  if (log.sends.empty() || log.sends.back().state == EntryState::Completed) return Recovered::Nothing;
  StoredEntry& entry = log.sends.back();
  // Its process still runs: the send may still be running there.
  if (entry.pid && another_live_instance(*entry.pid)) return Recovered::Running;
  const std::uint64_t now = send_now_ms(context);
  const SendStepHooks& hooks = context.hooks;
  const std::vector<FileEntry> files = entry_files(entry);
  if (entry.pid) remove_send_temporaries(project_folder, files, *entry.pid);

  std::vector<std::optional<std::vector<std::uint8_t>>> current;
  bool all_before = true;
  bool all_after = true;
  bool any_other = false;
  for (const auto& file : files) {
    auto bytes = read_back_file(project_folder, file.name);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const FileState state = state_of(*bytes, file);
    all_before = all_before && state == FileState::Before;
    all_after = all_after && state == FileState::After;
    any_other = any_other || state == FileState::Other;
    current.push_back(std::move(*bytes));
  }
  const bool undoing = entry.state == EntryState::UndoStarted;
  const EntryState was = entry.state;
  auto settle = [&](Recovered outcome) -> std::expected<Recovered, SendError> {
    if (auto written = write_send_log(send_folder, log.sends, hooks); !written) return std::unexpected(written.error());
    return outcome;
  };
  auto mark = [&](EntryState state) {
    entry.state = state;
    if (state == EntryState::Completed) {
      entry.pid.reset();
      entry.project.reset();
    }
  };
  auto mark_undone = [&] {
    entry.undone_at_ms = unique_undo_time(send_folder, log.sends, now);
    mark(EntryState::Completed);
  };

  if (all_after) {
    // The send landed whole; an undo had not yet changed a file.
    mark(EntryState::Completed);
    return settle(Recovered::Finished);
  }
  // The undo asked for this very send: going back undoes it.
  const bool undo_asked = undo_at && *undo_at == entry.at_ms;
  if (all_before) {
    if (undoing || undo_asked || was == EntryState::Interrupted) {
      // The undo landed whole (or the project was put back by hand).
      mark_undone();
      return settle(Recovered::Undone);
    }
    log.sends.pop_back();
    return settle(Recovered::RolledBack);
  }
  if (!any_other) {
    // Some files as before, some as after: back to before, from the backups.
    auto changes = changes_back(send_folder, entry, files, current);
    if (!changes) return std::unexpected(std::move(changes.error()));
    if (!deletions_shown_empty(entry, *changes)) {
      // Nothing is written: the DJ decides with Undo Send's force.
      if (was == EntryState::Interrupted) return Recovered::Interrupted;
      mark(EntryState::Interrupted);
      return settle(Recovered::Interrupted);
    }
    // The temporaries of the writes are named after this process: the entry
    // says so first, so a recovery cut off in turn leaves none for good.
    const std::optional<std::uint64_t> crashed = entry.pid;
    entry.pid = static_cast<std::uint64_t>(::getpid());
    entry.project = core::path_text(project_folder);
    if (auto written = write_send_log(send_folder, log.sends, hooks); !written) {
      entry.pid = crashed;
      return std::unexpected(written.error());
    }
    // As a send does: SoundSwitch closed, and the files as read, just before writing.
    auto unchanged = require_soundswitch_closed(context.probe);
    for (std::size_t i = 0; unchanged && i < files.size(); ++i) {
      auto again = read_back_file(project_folder, files[i].name);
      if (!again) unchanged = std::unexpected(std::move(again.error()));
      else if (*again != current[i]) unchanged = std::unexpected(SendError{send_errors::ChangedWhileSending{}});
    }
    if (!unchanged) {
      entry.pid = crashed;
      (void)write_send_log(send_folder, log.sends, hooks);
      return std::unexpected(std::move(unchanged.error()));
    }
    auto back = write_ordered(project_folder, *changes, hooks);
    changed = true;
    if (!back) {
      mark(EntryState::Interrupted);
      (void)write_send_log(send_folder, log.sends, hooks);
      return std::unexpected(std::move(back.error()));
    }
    if (undoing || undo_asked) {
      mark_undone();
      return settle(Recovered::Undone);
    }
    log.sends.pop_back();
    return settle(Recovered::RolledBack);
  }
  if (was == EntryState::Interrupted) return Recovered::Interrupted;
  // A file changed by someone else meanwhile: nothing is decided for the user.
  // An undo that had not changed a file is simply not done.
  bool undo_touched_nothing = undoing;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (state_of(current[i], files[i]) == FileState::Before) undo_touched_nothing = false;
  mark(undo_touched_nothing ? EntryState::Completed : EntryState::Interrupted);
  return settle(undo_touched_nothing ? Recovered::Finished : Recovered::Interrupted);
}

std::vector<std::string> recover_sends_at_start(const SendContext& context) {
  static const std::string running_elsewhere =
      "a send of another lumiko into this project is running; that one settles it";
  std::vector<std::string> unsettled;
  std::error_code ec;
  fs::directory_iterator it(context.backups, ec);
  if (ec) return unsettled;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path folder = it->path();
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    auto log = read_send_log(folder);
    if (!log || log->sends.empty()) continue;
    const StoredEntry& last = log->sends.back();
    if (last.state == EntryState::Completed || last.state == EntryState::Interrupted || !last.project) continue;
    const std::string project_path = *last.project;
    const std::scoped_lock lock(send_lock());
    const SendBusy busy;
    // Another process sending into the project settles its own entry.
    auto locked = SendFolderLock::take(folder, std::chrono::milliseconds(0));
    if (!locked) continue;
    if (!*locked) {
      // Settled by that lumiko, or once the other program lets the folder go.
      const SendError held = send_folder_held_error(folder);
      unsettled.push_back(*last.project + ": " +
                          (std::holds_alternative<send_errors::SendFolderHeld>(held.value) ? send_error_text(held)
                                                                                           : running_elsewhere));
      continue;
    }
    if (!require_soundswitch_closed(context.probe)) {
      unsettled.push_back(project_path + ": SoundSwitch is open; the interrupted send is settled before the next one");
      continue;
    }
    auto project = read_project_to_send(project_path);
    // The log names its own project: a folder whose project is another is left alone.
    if (!project || send_folder_name(*project) != folder.filename().string()) continue;
    auto again = read_send_log(folder);
    if (!again) continue;
    bool changed = false;
    auto recovered = recover_last_entry(project->folder, folder, *again, context, changed);
    if (!recovered)
      unsettled.push_back(project_path + ": " + send_error_text(recovered.error()));
    else if (*recovered == Recovered::Running)
      unsettled.push_back(project_path + ": " + running_elsewhere);
    else if (*recovered == Recovered::Interrupted)
      unsettled.push_back(project_path + ": " + send_error_text(SendError{send_errors::SendInterrupted{}}));
  }
  return unsettled;
}

}  // namespace lumiko::soundswitch
