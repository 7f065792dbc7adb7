#pragma once

// The send folder of a project: where the send log and the backups of the
// program's sends into that project lie, under the backups folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"
#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"

namespace lumiko::soundswitch {

inline constexpr std::string_view backups_folder_name = "soundswitch-backups";

// SHA-256 as 64 lowercase hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// "{venue id}-{h}" when the project's id is a GUID text, else "path-{h}"; h
// is the first 12 digits of the SHA-256 of the project folder's path text.
[[nodiscard]] std::string send_folder_name(const Project& project);

// The project's send folder inside `backups`, made (with its parents) when
// missing. Io when the write guard refuses it or it cannot be made.
[[nodiscard]] std::expected<std::filesystem::path, SendError> send_folder(const std::filesystem::path& backups,
                                                                          const Project& project);

// Names inside a send folder.
inline constexpr std::string_view first_copy_name = "first.bin";
inline constexpr std::string_view first_autoloops_name = "first-autoloops";
// "before-{at}.bin": SoundSwitchVenues.bin before the send of that time.
[[nodiscard]] std::string before_copy_name(std::uint64_t at_ms);
// "autoloops-before-{at}": the other files before the send of that time.
[[nodiscard]] std::string autoloops_before_name(std::uint64_t at_ms);
// "undone-{at}.bin" and "autoloops-undone-{at}": what an undo replaced.
[[nodiscard]] std::string undone_copy_name(std::uint64_t at_ms);
[[nodiscard]] std::string autoloops_undone_name(std::uint64_t at_ms);

// The name the log keeps for the backup of a project file of the send at
// `at_ms`: "before-{at}.bin" for SoundSwitchVenues.bin, else
// "autoloops-before-{at}/{file}".
[[nodiscard]] std::string backup_file_name(std::uint64_t at_ms, std::string_view file);

// The path of a backup the log names for a project file, when the name is one
// the engine writes for that file ("before-{n}.bin" for the venues file,
// "autoloops-before-{n}/{file}" for the others, n decimal digits); none for
// any other name, so a log edited by hand can't pull another file in.
[[nodiscard]] std::optional<std::filesystem::path> engine_backup_path(const std::filesystem::path& send_folder,
                                                                      std::string_view backup,
                                                                      std::string_view file);

// The send time: `now`, raised past every time a log entry has and every time
// that names an existing "before-{}.bin" or "autoloops-before-{}".
[[nodiscard]] std::uint64_t unique_send_time(const std::filesystem::path& send_folder,
                                             const std::vector<StoredEntry>& entries, std::uint64_t now);

// The undo time: `now`, raised past every time an entry was undone at and
// every time that names an existing "undone-{}.bin" or "autoloops-undone-{}",
// so no undo ever replaces what an earlier undo kept.
[[nodiscard]] std::uint64_t unique_undo_time(const std::filesystem::path& send_folder,
                                             const std::vector<StoredEntry>& entries, std::uint64_t now);

// Writes a whole file of the send folder through the atomic write; Io {path,
// error} on failure.
[[nodiscard]] std::expected<void, SendError> write_file_or_send_error(const std::filesystem::path& path, Bytes bytes,
                                                                      const SendStepHooks& hooks = {});

// A first copy ("first.bin", a file of "first-autoloops"): written only when
// nothing is at `path`, and never over a file that appears meanwhile; the
// copy from before the program's first write is never replaced. A path that
// can't be looked up for another reason than "not found" ends the send with
// Io {path, error}.
[[nodiscard]] std::expected<void, SendError> write_first_copy(const std::filesystem::path& path, Bytes bytes,
                                                              const SendStepHooks& hooks = {});

// The send folder joined with `name`, made (with its parents) after the write
// guard; Io {path, error} on failure.
[[nodiscard]] std::expected<std::filesystem::path, SendError> backup_path(const std::filesystem::path& send_folder,
                                                                          std::string_view name);

// Removes stale backups: before copies no entry among the newest 20 not
// undone names, and all but the 20 newest undone copies of each kind. Keeps
// log.json, first.bin, first-autoloops and anything else. Never fails.
void tidy_send_folder(const std::filesystem::path& send_folder, const std::vector<StoredEntry>& entries);

// The slot digest of slot `number`: SHA-256 over its slot record followed by
// its look block; the empty text when either is missing.
[[nodiscard]] std::string slot_bytes(Bytes venues, const StaticLookSlots& slots, std::uint32_t number);

// Whether slot `number` holds, unchanged, the look the program last sent
// there: not untouched, and its digest equals the log's newest look for it.
[[nodiscard]] bool slot_is_free_for_look(Bytes venues, const StaticLookSlots& slots, const SendLog& log,
                                         const Guid& venue, std::uint32_t number);

}  // namespace lumiko::soundswitch
