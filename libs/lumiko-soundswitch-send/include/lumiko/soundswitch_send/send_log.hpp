#pragma once

// The send log: `log.json` in a project's send folder, the program's memory of
// every look and autoloop send it made into that project.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

inline constexpr std::string_view send_log_file_name = "log.json";

// A Position a send placed in SoundSwitchVenues.bin.
struct SentPosition {
  Guid id{};
  std::string name;
  std::string sha256;  // of the Position's record bytes
  friend bool operator==(const SentPosition&, const SentPosition&) = default;
};

// One Static Look slot written by a look send.
struct LookEntry {
  Guid venue{};
  std::uint32_t slot = 0;
  std::string name;
  std::string slot_sha256;  // slot record followed by its look block
  std::optional<SentPosition> position;
  std::optional<std::string> fingerprint;
  friend bool operator==(const LookEntry&, const LookEntry&) = default;
};

// What an autoloop slot held before a send.
struct Replaced {
  enum class Kind { Empty, Factory, Own };
  Kind kind = Kind::Empty;
  std::uint32_t shipped = 0;  // Factory only: the slot SoundSwitch ships that autoloop in
  friend bool operator==(const Replaced&, const Replaced&) = default;
};

// One autoloop slot written by an autoloop send.
struct AutoloopEntry {
  Guid venue{};
  std::uint32_t slot = 0;
  std::string name;
  std::uint32_t bars = 0;
  std::string file_sha256;
  std::string content;  // the autoloop fingerprint of the new file
  Replaced replaced;
  std::vector<SentPosition> positions;
  std::optional<std::string> fingerprint;
  friend bool operator==(const AutoloopEntry&, const AutoloopEntry&) = default;
};

// One project file an autoloop send changed.
struct FileEntry {
  std::string name;
  std::optional<std::string> backup;  // relative to the send folder; none when the file was new
  std::optional<std::string> before_sha256;
  std::string after_sha256;  // empty when the send leaves no such file
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// Where a send or an undo of an entry stands. A log entry is marked Started
// before the send touches the project and Completed (the mark is dropped)
// once every file is written; an undo marks it UndoStarted the same way.
// Interrupted: a send or undo was cut off and its files are neither all as
// before nor all as after it, so it could be neither finished nor rolled back.
// Entries of logs without the mark are Completed.
enum class EntryState { Completed, Started, UndoStarted, Interrupted };

// One send, look or autoloop (an autoloop send has `autoloops`).
struct StoredEntry {
  std::uint64_t at_ms = 0;
  std::vector<LookEntry> looks;
  std::string backup;
  std::string before_sha256;
  std::string after_sha256;
  std::optional<std::uint64_t> undone_at_ms;
  std::vector<AutoloopEntry> autoloops;
  std::vector<FileEntry> files;
  EntryState state = EntryState::Completed;
  // While not Completed: the process that wrote the mark (its temporaries in
  // the project are named after it) and the project folder.
  std::optional<std::uint64_t> pid;
  std::optional<std::string> project;
  friend bool operator==(const StoredEntry&, const StoredEntry&) = default;
};

struct SendLog {
  std::vector<StoredEntry> sends;  // oldest first
};

// The log's size cap: a larger log.json is not read, and a write trims the
// oldest entries whose backups are no longer kept to stay below it. The reads
// and writes take it as a parameter (the program's is this default) so tests
// can hold a log at a cap of their own.
inline constexpr std::uint64_t send_log_cap = 64ull * 1024 * 1024;

// Reads `log.json` of a send folder. A missing file (or folder) is an empty
// log; anything unreadable or malformed is Io {path of log.json, what is wrong
// and where}: a damaged log is never taken as empty.
[[nodiscard]] std::expected<SendLog, SendError> read_send_log(const std::filesystem::path& send_folder,
                                                              std::uint64_t cap = send_log_cap);

// The same over a log's text; `path` names the file in errors.
[[nodiscard]] std::expected<SendLog, SendError> parse_send_log(std::string_view text,
                                                               const std::filesystem::path& path);

// The log's text: two-space indentation, members in their declared order,
// no line feed after the final brace.
// The log's JSON of a look record ({venue, slot, name, slotSha256, position,
// fingerprint when it has one}), of a sent Position ({id, name, sha256}) and
// of what an autoloop slot held ({kind, shipped for a factory autoloop}); the
// commands answer them in the same form.
[[nodiscard]] nlohmann::ordered_json look_entry_json(const LookEntry& look);
[[nodiscard]] nlohmann::ordered_json position_json(const SentPosition& position);
[[nodiscard]] nlohmann::ordered_json replaced_json(const Replaced& replaced);

[[nodiscard]] std::expected<std::string, SendError> send_log_text(const std::vector<StoredEntry>& entries,
                                                                  const std::filesystem::path& path);

// Writes the whole log to `log.json` of the send folder through the atomic
// write; Io {path of log.json, error} on failure, the old file then stands.
[[nodiscard]] std::expected<void, SendError> write_send_log(const std::filesystem::path& send_folder,
                                                            const std::vector<StoredEntry>& entries,
                                                            const SendStepHooks& hooks = {},
                                                            std::uint64_t cap = send_log_cap);

// The entry rules. A send appends its entry, marked Started with this
// process's id (the caller sets its `project`), and writes the log before it
// touches the project; a failure of that write takes the entry out again.
[[nodiscard]] std::expected<void, SendError> append_send_entry(const std::filesystem::path& send_folder,
                                                               SendLog& log, StoredEntry entry,
                                                               const SendStepHooks& hooks = {});
// After the project was written: the last entry's mark becomes Completed and
// the log is written; an error of that write is dropped (the next start
// finds the files as the entry says and completes it then).
void complete_send_entry(const std::filesystem::path& send_folder, SendLog& log, const SendStepHooks& hooks = {});

// After a later step of the send failed with `error`: the send's entry (the
// last one) is taken out and the log written again, unless the error is
// WriteFailedNotRestored (Undo Send then needs the entry). An error of that
// write is dropped: the send answers its first error.
void take_back_send_entry(const std::filesystem::path& send_folder, SendLog& log, const SendError& error,
                          const SendStepHooks& hooks = {});

// The look the log last sent to a venue's slot and that is not undone, or none.
[[nodiscard]] const LookEntry* last_look_sent(const SendLog& log, const Guid& venue, std::uint32_t slot);

// The autoloop last sent (not undone) with this slot, name, bars and content
// fingerprint, whatever its venue; or none.
[[nodiscard]] const AutoloopEntry* last_autoloop_sent(const SendLog& log, std::uint32_t slot, std::string_view name,
                                                      std::uint32_t bars, std::string_view content);

// The Positions placed for autoloop aims of a venue's slot, newest send
// first, each send's in order: the candidates for reuse.
[[nodiscard]] std::vector<SentPosition> autoloop_position_candidates(const SendLog& log, const Guid& venue,
                                                                     std::uint32_t slot);

// The last entry not undone: the one Undo Send acts on; or none.
[[nodiscard]] StoredEntry* send_to_undo(SendLog& log);
[[nodiscard]] const StoredEntry* send_to_undo(const SendLog& log);

// Whether any entry, undone or not, has this send time.
[[nodiscard]] bool send_time_used(const std::vector<StoredEntry>& entries, std::uint64_t at_ms);

// How many of the newest entries not undone keep their backups.
inline constexpr std::size_t kept_sends = 20;

// The index of the oldest entry whose backups are kept (the 20th newest not
// undone, counting every entry not Completed); entries before it can't be
// undone any more.
[[nodiscard]] std::size_t oldest_kept_entry(const std::vector<StoredEntry>& entries);

// The backups of the newest 20 entries not undone: each one's `backup`, the
// `backup` of its files, and its "autoloops-before-{atMs}" folder.
struct KeptBackups {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};
[[nodiscard]] KeptBackups kept_backups(const std::vector<StoredEntry>& entries);

}  // namespace lumiko::soundswitch
