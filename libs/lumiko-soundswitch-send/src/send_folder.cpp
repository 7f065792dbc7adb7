/*
 * Names, creates, fills and tidies the folder that holds a project's send backups, and tells
 * whether a look slot still holds what was last sent to it. A send's time is the key:
 * unique_send_time picks a number free in both log and folder, and the name functions build every
 * backup name from it. engine_backup_path goes the other way, from a name in the log to a path,
 * and accepts only the shapes those functions make. tidy_send_folder deletes by the same prefixes,
 * so a changed prefix affects naming, look-up and deletion together.
 */
#include "lumiko/soundswitch_send/send_folder.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <cerrno>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/remove_folder.hpp"
#include "lumiko/core/write_guard.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"

namespace lumiko::soundswitch {

// Gives 64 lower-case hex digits. A failure of the hash itself is thrown, not returned as a
// SendError, so callers get no empty hash to compare by mistake.
std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // EVP_Digest returns 1 on success and sets length to the digest's real size, 32 bytes here; the
  // array has room for the largest digest.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, then low: byte 0xa7 gives index 10, 'a', then index 7, '7'.
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

// Views the same characters as bytes without copying, so text and bytes with equal content hash
// alike.
std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The path hash is in the name even when the project has an id, so two copies of one project in
// different folders don't share backups. It also means that a moved project gets a new send
// folder. An id that is missing or isn't a GUID falls back to "path-" and the hash.
std::string send_folder_name(const Project& project) {
  const std::string h = sha256_hex(core::path_text(project.folder)).substr(0, 12);
  if (project.id) {
    if (const auto id = parse_guid(*project.id)) return guid_text(*id) + "-" + h;
  }
  return "path-" + h;
}

// Creates the folder when it is missing, as backup_path does, so asking for the path already
// touches the disk.
std::expected<std::filesystem::path, SendError> send_folder(const std::filesystem::path& backups,
                                                            const Project& project) {
  return backup_path(backups, send_folder_name(project));
}

namespace {

// No prefix is the start of another: "autoloops-before-" doesn't begin with "before-".
// tidy_send_folder relies on this to sort names by their start alone.
constexpr std::string_view kBeforePrefix = "before-";
constexpr std::string_view kAutoloopsBeforePrefix = "autoloops-before-";
constexpr std::string_view kUndonePrefix = "undone-";
constexpr std::string_view kAutoloopsUndonePrefix = "autoloops-undone-";
constexpr std::string_view kBin = ".bin";

// Whether a name can be looked up in the folder; a failed look-up counts as
// missing.
bool exists_in(const std::filesystem::path& folder, const std::string& name) {
  // symlink_status looks at the link itself, so a link to nothing still counts as a taken name.
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec));
}

// Empty text is refused, which rules out a name such as "before-.bin".
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of an undone copy's name: what is left after taking away the
// prefix and ".bin" (each as often as it repeats), or 0.
std::uint64_t copy_number(std::string_view name, std::string_view prefix) {
  while (name.starts_with(prefix)) name.remove_prefix(prefix.size());
  while (name.ends_with(kBin)) name.remove_suffix(kBin.size());
  // Text that isn't wholly a number, or a number too large for 64 bits, gives 0. "undone-1700.bin"
  // gives 1700 and "undone-12x.bin" gives 0, which sorts as oldest and is removed first.
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (ec != std::errc() || end != name.data() + name.size()) return 0;
  return n;
}

// Failures are ignored: a copy that can't be deleted now is met again at the next tidying.
void remove_any(const std::filesystem::path& path, bool folder) {
  if (folder) {
    (void)core::remove_folder(path);
  } else {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

// Keeps the copies with the 20 highest numbers, removes the others.
void keep_newest(const std::filesystem::path& send_folder, std::vector<std::string> names, std::string_view prefix,
                 bool folder) {
  if (names.size() <= kept_sends) return;
  std::vector<std::pair<std::uint64_t, std::string>> numbered;
  numbered.reserve(names.size());
  for (auto& name : names) numbered.emplace_back(copy_number(name, prefix), std::move(name));
  // Sorted by number first, so 999 comes before 1000; sorting by name would put them the other way
  // round.
  std::sort(numbered.begin(), numbered.end());
  // The addition on the left avoids an unsigned subtraction. With 23 names and 20 kept, i runs
  // over 0, 1 and 2, the three oldest.
  for (std::size_t i = 0; i + kept_sends < numbered.size(); ++i) remove_any(send_folder / numbered[i].second, folder);
}

}  // namespace

std::string before_copy_name(std::uint64_t at_ms) {
  return std::string(kBeforePrefix) + std::to_string(at_ms) + std::string(kBin);
}
std::string autoloops_before_name(std::uint64_t at_ms) {
  return std::string(kAutoloopsBeforePrefix) + std::to_string(at_ms);
}
std::string undone_copy_name(std::uint64_t at_ms) {
  return std::string(kUndonePrefix) + std::to_string(at_ms) + std::string(kBin);
}
std::string autoloops_undone_name(std::uint64_t at_ms) {
  return std::string(kAutoloopsUndonePrefix) + std::to_string(at_ms);
}

// The form stored in the log. At time 1700 the venues file becomes "before-1700.bin", and any
// other file keeps its name inside "autoloops-before-1700/". engine_backup_path splits at that
// slash, so the two must change together.
std::string backup_file_name(std::uint64_t at_ms, std::string_view file) {
  if (file == venues_file_name) return before_copy_name(at_ms);
  return autoloops_before_name(at_ms) + "/" + std::string(file);
}

// Turns a logged backup name back into a path, or gives nullopt unless the name has the exact
// shape backup_file_name makes for this file. The log is a file that can be edited, so its text is
// not used as a path as it stands.
std::optional<std::filesystem::path> engine_backup_path(const std::filesystem::path& send_folder,
                                                        std::string_view backup, std::string_view file) {
  if (file == venues_file_name) {
    if (!backup.starts_with(kBeforePrefix) || !backup.ends_with(kBin)) return std::nullopt;
    // Prefix and ending can't overlap, as one ends in '-' and the other begins with '.', so the
    // name has at least 11 characters and the subtraction can't wrap.
    const auto number = backup.substr(kBeforePrefix.size(), backup.size() - kBeforePrefix.size() - kBin.size());
    if (!all_digits(number)) return std::nullopt;
    return send_folder / std::string(backup);
  }
  if (!allowed_send_file(send_folder, file)) return std::nullopt;
  if (!backup.starts_with(kAutoloopsBeforePrefix)) return std::nullopt;
  const auto rest = backup.substr(kAutoloopsBeforePrefix.size());
  const auto slash = rest.find('/');
  // For "autoloops-before-1700/" and a file name, slash is 4, the digits are "1700", and the rest
  // must equal the file exactly. A name that leads to another file's backup is refused.
  if (slash == std::string_view::npos || !all_digits(rest.substr(0, slash)) || rest.substr(slash + 1) != file)
    return std::nullopt;
  return send_folder / std::string(backup.substr(0, kAutoloopsBeforePrefix.size() + slash)) / std::string(file);
}

// Counts up from now until neither a log entry nor a copy on disk uses the time. If 1700 is logged
// and "before-1701.bin" exists, the result is 1702. Two sends in one millisecond therefore don't
// overwrite each other's backups. The loop ends at the largest value, so the count can't wrap to
// 0.
std::uint64_t unique_send_time(const std::filesystem::path& send_folder, const std::vector<StoredEntry>& entries,
                               std::uint64_t now) {
  std::uint64_t t = now;
  while (t != std::numeric_limits<std::uint64_t>::max() &&
         (send_time_used(entries, t) || exists_in(send_folder, before_copy_name(t)) ||
          exists_in(send_folder, autoloops_before_name(t))))
    ++t;
  return t;
}

// Undo copies have their own prefixes, so this looks at undo times and undone copies only; an undo
// may carry the same number as a send.
std::uint64_t unique_undo_time(const std::filesystem::path& send_folder, const std::vector<StoredEntry>& entries,
                               std::uint64_t now) {
  auto undone_at = [&](std::uint64_t t) {
    return std::any_of(entries.begin(), entries.end(), [&](const StoredEntry& e) { return e.undone_at_ms == t; });
  };
  std::uint64_t t = now;
  while (t != std::numeric_limits<std::uint64_t>::max() &&
         (undone_at(t) || exists_in(send_folder, undone_copy_name(t)) ||
          exists_in(send_folder, autoloops_undone_name(t))))
    ++t;
  return t;
}

std::expected<void, SendError> write_file_or_send_error(const std::filesystem::path& path, Bytes bytes,
                                                        const SendStepHooks& hooks) {
  core::AtomicWriteHooks atomic;
  // The hook is told the final path, not the one write_atomic passes in. The lambda holds
  // references, which is enough because it runs only during this call.
  if (hooks.step) atomic.before_rename = [&](const std::filesystem::path&) { return hooks(SendStep::Backup, path); };
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = core::write_atomic(path, text, atomic); !written)
    return std::unexpected(SendError{send_errors::Io{path, written.error()}});
  return {};
}

// Keeps whatever is already at the path, unread, and reports success, so a repeated call can't
// replace the first copy with later content.
std::expected<void, SendError> write_first_copy(const std::filesystem::path& path, Bytes bytes,
                                                const SendStepHooks& hooks) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return {};
  // Only "no such file" means the copy is still to be made; any other failure leaves that unknown
  // and is reported.
  if (errno != ENOENT) return std::unexpected(SendError{send_errors::Io{path, core::last_os_error()}});
  core::ReplaceOptions options;
  // The test above and the write are two steps. Refusing to replace covers a file that appears
  // between them.
  options.replace = false;
  if (hooks.step)
    options.hooks.before_rename = [&](const std::filesystem::path&) { return hooks(SendStep::Backup, path); };
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = core::write_replacing(path, text, options); !written) {
    // One made meanwhile is the first copy: it stays.
    if (written.error().kind == core::ErrorKind::already_exists && ::lstat(path.c_str(), &status) == 0) return {};
    return std::unexpected(SendError{send_errors::Io{path, written.error()}});
  }
  return {};
}

std::expected<std::filesystem::path, SendError> backup_path(const std::filesystem::path& send_folder,
                                                            std::string_view name) {
  const auto path = send_folder / std::string(name);
  if (auto guarded = core::guard_write_path(path); !guarded)
    return std::unexpected(SendError{send_errors::Io{path, guarded.error()}});
  auto io = [](const std::filesystem::path& p, core::Error error) {
    return std::unexpected(SendError{send_errors::Io{p, std::move(error)}});
  };
  // The folders that are missing, from the outermost; each new one reaches
  // the disk in its parent before the next is made, so a power cut can't
  // lose a send folder (with its log and backups) that a send went on to use.
  std::vector<std::filesystem::path> missing;
  // Climbs until something exists. If "/b" exists and "/b/s/x" is asked for, missing holds
  // "/b/s/x" and "/b/s", and the next loop makes them in reverse. An empty path ends a relative
  // climb, and a path that is its own parent ends it at the root.
  for (std::filesystem::path p = path; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    struct stat status {};
    if (::lstat(p.c_str(), &status) == 0) break;
    if (errno != ENOENT) return io(p, core::last_os_error());
    missing.push_back(p);
  }
  for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
    // Another process may have made the folder since the look-up, so "already exists" is no error;
    // what stands at the full path is examined below.
    if (::mkdir(p->c_str(), 0755) != 0 && errno != EEXIST) return io(*p, core::last_os_error());
    if (auto synced = core::sync_folder(p->parent_path()); !synced) return io(*p, synced.error());
  }
  // The send folder and its subfolders hold the log and the backups, and
  // tidying deletes in them: a link (or anything but a folder) standing
  // there could send both elsewhere, so it is refused, never followed.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return io(path, core::last_os_error());
  if (!S_ISDIR(status.st_mode))
    return io(path, core::make_error(S_ISLNK(status.st_mode) ? "a link where a folder must be; it isn't followed"
                                                             : "not a folder",
                                     core::ErrorKind::invalid_data));
  return path;
}

// Before-copies stay only if kept_backups names them, so the entries passed in must already
// include the newest send, or its backups are deleted. Names with none of the four prefixes, such
// as the log, are left alone.
void tidy_send_folder(const std::filesystem::path& send_folder, const std::vector<StoredEntry>& entries) {
  const KeptBackups kept = kept_backups(entries);
  auto among = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::vector<std::string> undone_files;
  std::vector<std::string> undone_folders;
  std::error_code ec;
  std::filesystem::directory_iterator it(send_folder, ec);
  if (ec) return;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::string_view n = name;
    if (n.starts_with(kBeforePrefix) && n.ends_with(kBin)) {
      if (!among(kept.files, name)) remove_any(it->path(), false);
    } else if (n.starts_with(kUndonePrefix) && n.ends_with(kBin)) {
      // Undone copies are only collected here: which ones are newest is known once the whole
      // folder has been read.
      undone_files.push_back(name);
    } else if (n.starts_with(kAutoloopsBeforePrefix)) {
      if (!among(kept.folders, name)) remove_any(it->path(), true);
    } else if (n.starts_with(kAutoloopsUndonePrefix)) {
      undone_folders.push_back(name);
    }
  }
  keep_newest(send_folder, std::move(undone_files), kUndonePrefix, false);
  keep_newest(send_folder, std::move(undone_folders), kAutoloopsUndonePrefix, true);
}

// Returns a hash, not the bytes: the hex SHA-256 of the slot's record followed by its look block.
// An unknown number or a range outside the file gives an empty string.
std::string slot_bytes(Bytes venues, const StaticLookSlots& slots, std::uint32_t number) {
  // Slot numbers start at 1 and the table at 0, so slot 1 is table[0], and 0 would wrap to a huge
  // index.
  if (number == 0 || slots.table.size() < number) return {};
  const SlotRecord* record = nullptr;
  for (const auto& s : slots.slots) {
    if (s.number == number) {
      record = &s;
      break;
    }
  }
  if (!record) return {};
  const LookBlock& block = slots.table[number - 1];
  // With start at most end and end at most the file size, the iterators below stay inside venues.
  if (record->end > venues.size() || block.end > venues.size() || record->start > record->end ||
      block.start > block.end)
    return {};
  std::vector<std::uint8_t> bytes(venues.begin() + static_cast<std::ptrdiff_t>(record->start),
                                  venues.begin() + static_cast<std::ptrdiff_t>(record->end));
  // Logged hashes were made in this order, record then block; swapping them would make every sent
  // slot look changed.
  bytes.insert(bytes.end(), venues.begin() + static_cast<std::ptrdiff_t>(block.start),
               venues.begin() + static_cast<std::ptrdiff_t>(block.end));
  return sha256_hex(bytes);
}

// True only while the slot holds the bytes of the newest look sent there and not undone. A change
// to either part gives another hash, so a look edited since the send isn't overwritten.
bool slot_is_free_for_look(Bytes venues, const StaticLookSlots& slots, const SendLog& log, const Guid& venue,
                           std::uint32_t number) {
  // An untouched slot gives false here, before the log is asked, so callers have to test for it
  // separately.
  if (slot_is_untouched(slots, number)) return false;
  const LookEntry* look = last_look_sent(log, venue, number);
  return look && slot_bytes(venues, slots, number) == look->slot_sha256;
}

}  // namespace lumiko::soundswitch
