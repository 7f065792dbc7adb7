/*
 * Keeps the history of sends as JSON and answers questions about it. Reading goes through Fields,
 * which throws Malformed with the place of the fault, and parse_send_log turns that into an error
 * result. append_send_entry writes a started entry, then complete_send_entry marks it completed or
 * take_back_send_entry removes it. Those two act on the last entry, so no other may be appended in
 * between. The queries walk from newest to oldest and pass over undone sends.
 */
#include "lumiko/soundswitch_send/send_log.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"

namespace lumiko::soundswitch {

using ordered = nlohmann::ordered_json;

namespace {

using json = nlohmann::json;

// The JSON reader's message as a sentence: "[json.exception.parse_error.101]
// parse error at line 3, column 5: syntax error while parsing value -
// unexpected end of input" becomes "the send log isn't valid JSON at line 3,
// column 5: unexpected end of input".
std::string json_error_sentence(std::string raw) {
  // Each step relies on the one before: the "parse error at" test works only once the bracketed
  // tag is gone, and the "syntax error" test only once the position is cut off.
  if (raw.starts_with("[json.exception.")) {
    const auto close = raw.find("] ");
    if (close != std::string::npos) raw.erase(0, close + 2);
  }
  std::string where;
  if (raw.starts_with("parse error at ")) {
    const auto colon = raw.find(": ");
    where = " " + raw.substr(std::string_view("parse error ").size(), colon - std::string_view("parse error ").size());
    raw = colon == std::string::npos ? std::string() : raw.substr(colon + 2);
  }
  if (const auto dash = raw.find(" - "); dash != std::string::npos && raw.starts_with("syntax error"))
    raw.erase(0, dash + 3);
  // With no reason left, the sentence ends after the position and not with a loose colon.
  if (raw.empty()) return "the send log isn't valid JSON" + where;
  return "the send log isn't valid JSON" + where + ": " + raw;
}

// A malformed log: what is wrong, and where in the document.
struct Malformed {
  // Thrown from any depth of the readers and caught in parse_send_log, so the readers in between
  // need no error handling of their own.
  std::string message;
};

// Reads the members of one JSON object for a record; every problem names the
// member's place in the document ("sends[2].looks[0].slot").
class Fields {
 public:
  // Keeps a pointer to the value, not a copy, so the document must outlive this object. Once
  // built, object_ is never null.
  Fields(const json& value, std::string where) : where_(std::move(where)) {
    if (!value.is_object()) throw Malformed{place() + "expected an object"};
    object_ = &value;
  }

  // Null means the member is missing; a member given as JSON null comes back as a pointer to it.
  // required, optional and list each treat that difference in their own way.
  const json* find(std::string_view key) const {
    const auto it = object_->find(std::string(key));
    return it == object_->end() ? nullptr : &*it;
  }
  // The top object has an empty place, so its members are named alone: "sends", not ".sends".
  std::string at(std::string_view key) const {
    return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
  }

  // A missing member is reported at the object, "sends[2]: missing member `slot`", and a null one
  // at the member itself, "sends[2].slot: expected a value, found null".
  const json& required(std::string_view key) const {
    const json* v = find(key);
    if (!v) throw Malformed{place() + "missing member `" + std::string(key) + "`"};
    if (v->is_null()) throw Malformed{at(key) + ": expected a value, found null"};
    return *v;
  }
  // Absent when missing or null.
  const json* optional(std::string_view key) const {
    const json* v = find(key);
    return v && !v->is_null() ? v : nullptr;
  }

  std::uint64_t u64(std::string_view key) const { return as_u64(required(key), at(key)); }
  std::uint32_t u32(std::string_view key) const { return as_u32(required(key), at(key)); }
  std::string text(std::string_view key) const { return as_text(required(key), at(key)); }
  Guid guid(std::string_view key) const { return as_guid(required(key), at(key)); }
  // Optional means the member may be absent or null. One that is present with the wrong type still
  // throws, here and in the readers below.
  std::optional<std::uint64_t> optional_u64(std::string_view key) const {
    const json* v = optional(key);
    return v ? std::optional(as_u64(*v, at(key))) : std::nullopt;
  }
  std::optional<std::uint32_t> optional_u32(std::string_view key) const {
    const json* v = optional(key);
    return v ? std::optional(as_u32(*v, at(key))) : std::nullopt;
  }
  std::optional<std::string> optional_text(std::string_view key) const {
    const json* v = optional(key);
    return v ? std::optional(as_text(*v, at(key))) : std::nullopt;
  }
  std::optional<Guid> optional_guid(std::string_view key) const {
    const json* v = optional(key);
    return v ? std::optional(as_guid(*v, at(key))) : std::nullopt;
  }
  // A missing list is empty; a list given as null is not a list.
  template <class T, class F>
  std::vector<T> list(std::string_view key, F read) const {
    std::vector<T> out;
    const json* v = find(key);
    if (!v) return out;
    if (!v->is_array()) throw Malformed{at(key) + ": expected a list"};
    // Each item is read with its own place, such as "sends[2].looks[0]", which nested readers
    // extend further.
    for (std::size_t i = 0; i < v->size(); ++i) out.push_back(read((*v)[i], at(key) + "[" + std::to_string(i) + "]"));
    return out;
  }

  static std::uint64_t as_u64(const json& v, const std::string& where) {
    // The parser stores whole numbers without a minus sign as unsigned, so 5 passes while -5 and
    // 5.0 are refused.
    if (!v.is_number_unsigned()) throw Malformed{where + ": expected a non-negative whole number"};
    return v.get<std::uint64_t>();
  }
  static std::uint32_t as_u32(const json& v, const std::string& where) {
    const std::uint64_t n = as_u64(v, where);
    // Checked before the cast, which would otherwise turn 4294967296 into 0 and name a wrong slot.
    if (n > std::numeric_limits<std::uint32_t>::max()) throw Malformed{where + ": number out of range for 32 bits"};
    return static_cast<std::uint32_t>(n);
  }
  static std::string as_text(const json& v, const std::string& where) {
    if (!v.is_string()) throw Malformed{where + ": expected a string"};
    return v.get<std::string>();
  }
  static Guid as_guid(const json& v, const std::string& where) {
    const std::string text = as_text(v, where);
    const auto id = parse_guid(text);
    if (!id) throw Malformed{where + ": not a GUID: " + text};
    return *id;
  }

 private:
  std::string place() const { return where_.empty() ? std::string() : where_ + ": "; }
  const json* object_ = nullptr;
  std::string where_;
};

SentPosition read_position(const json& v, const std::string& where) {
  Fields f(v, where);
  return SentPosition{f.guid("id"), f.text("name"), f.text("sha256")};
}

LookEntry read_look(const json& v, const std::string& where) {
  Fields f(v, where);
  LookEntry look{f.guid("venue"), f.u32("slot"), f.text("name"), f.text("slotSha256"), std::nullopt, std::nullopt};
  if (const json* p = f.optional("position")) look.position = read_position(*p, f.at("position"));
  look.fingerprint = f.optional_text("fingerprint");
  return look;
}

// "shipped" is required for "factory" and not looked at for the other kinds, matching what
// replaced_json writes.
Replaced read_replaced(const json& v, const std::string& where) {
  Fields f(v, where);
  const std::string kind = f.text("kind");
  if (kind == "empty") return {Replaced::Kind::Empty, 0};
  if (kind == "own") return {Replaced::Kind::Own, 0};
  if (kind == "factory") return {Replaced::Kind::Factory, f.u32("shipped")};
  throw Malformed{f.at("kind") + ": unknown kind `" + kind + "`, expected one of `empty`, `factory`, `own`"};
}

AutoloopEntry read_autoloop(const json& v, const std::string& where) {
  Fields f(v, where);
  AutoloopEntry a;
  a.venue = f.guid("venue");
  a.slot = f.u32("slot");
  a.name = f.text("name");
  a.bars = f.u32("bars");
  a.file_sha256 = f.text("fileSha256");
  a.content = f.text("content");
  a.replaced = read_replaced(f.required("replaced"), f.at("replaced"));
  a.positions = f.list<SentPosition>("positions", read_position);
  a.fingerprint = f.optional_text("fingerprint");
  return a;
}

// A null or missing backup or earlier hash is accepted and stays empty, while the hash after the
// send is required.
FileEntry read_file_entry(const json& v, const std::string& where) {
  Fields f(v, where);
  return FileEntry{f.text("name"), f.optional_text("backup"), f.optional_text("beforeSha256"), f.text("afterSha256")};
}

StoredEntry read_entry(const json& v, const std::string& where) {
  Fields f(v, where);
  StoredEntry e;
  e.at_ms = f.u64("atMs");
  e.looks = f.list<LookEntry>("looks", read_look);
  // Logs of one look per entry kept the look in the entry itself.
  const auto venue = f.optional_guid("venue");
  // These old members are read even when a looks list exists, so a wrong type in them fails the
  // log in either case.
  const auto slot = f.optional_u32("slot");
  const auto name = f.optional_text("name");
  const auto slot_sha256 = f.optional_text("slotSha256");
  std::optional<SentPosition> position;
  if (const json* p = f.optional("position")) position = read_position(*p, f.at("position"));
  e.backup = f.text("backup");
  e.before_sha256 = f.text("beforeSha256");
  e.after_sha256 = f.text("afterSha256");
  e.undone_at_ms = f.optional_u64("undoneAtMs");
  e.autoloops = f.list<AutoloopEntry>("autoloops", read_autoloop);
  e.files = f.list<FileEntry>("files", read_file_entry);
  // A missing state leaves the entry's initial one, just as "completed" does; entry_json writes no
  // state for a completed entry. An unknown word is an error, not a guess.
  if (const auto state = f.optional_text("state")) {
    if (*state == "started") e.state = EntryState::Started;
    else if (*state == "undoStarted") e.state = EntryState::UndoStarted;
    else if (*state == "interrupted") e.state = EntryState::Interrupted;
    else if (*state != "completed")
      throw Malformed{f.at("state") + ": expected one of `completed`, `started`, `undoStarted`, `interrupted`"};
  }
  e.pid = f.optional_u64("pid");
  e.project = f.optional_text("project");
  // The old form counts only if the list is empty and all four members are there. The look then
  // lives in the list, so the next write of the log stores it in the new form.
  if (e.looks.empty() && venue && slot && name && slot_sha256)
    e.looks.push_back(LookEntry{*venue, *slot, *name, *slot_sha256, std::move(position), std::nullopt});
  return e;
}

template <class T, class F>
ordered list_json(const std::vector<T>& items, F to_json) {
  // Starts as an array so that no items give [] and not null, which Fields::list would refuse on
  // the next read.
  ordered list = ordered::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

}  // namespace

// ordered_json keeps members in the order they are set, so the log's layout follows these lines.
ordered position_json(const SentPosition& p) {
  ordered o = ordered::object();
  o["id"] = guid_text(p.id);
  o["name"] = p.name;
  o["sha256"] = p.sha256;
  return o;
}

ordered look_entry_json(const LookEntry& look) {
  ordered o = ordered::object();
  o["venue"] = guid_text(look.venue);
  o["slot"] = look.slot;
  o["name"] = look.name;
  o["slotSha256"] = look.slot_sha256;
  // An absent position is written as null, while an absent fingerprint is left out; read_look
  // treats both as absent.
  o["position"] = look.position ? position_json(*look.position) : ordered(nullptr);
  if (look.fingerprint) o["fingerprint"] = *look.fingerprint;
  return o;
}

ordered replaced_json(const Replaced& r) {
  ordered o = ordered::object();
  switch (r.kind) {
    case Replaced::Kind::Empty: o["kind"] = "empty"; break;
    case Replaced::Kind::Factory:
      o["kind"] = "factory";
      o["shipped"] = r.shipped;
      break;
    case Replaced::Kind::Own: o["kind"] = "own"; break;
  }
  return o;
}

namespace {

ordered autoloop_json(const AutoloopEntry& a) {
  ordered o = ordered::object();
  o["venue"] = guid_text(a.venue);
  o["slot"] = a.slot;
  o["name"] = a.name;
  o["bars"] = a.bars;
  o["fileSha256"] = a.file_sha256;
  o["content"] = a.content;
  o["replaced"] = replaced_json(a.replaced);
  // An empty list is left out, which reads back as empty because Fields::list takes a missing list
  // that way.
  if (!a.positions.empty()) o["positions"] = list_json(a.positions, position_json);
  if (a.fingerprint) o["fingerprint"] = *a.fingerprint;
  return o;
}

ordered file_json(const FileEntry& f) {
  ordered o = ordered::object();
  o["name"] = f.name;
  o["backup"] = f.backup ? ordered(*f.backup) : ordered(nullptr);
  o["beforeSha256"] = f.before_sha256 ? ordered(*f.before_sha256) : ordered(nullptr);
  o["afterSha256"] = f.after_sha256;
  return o;
}

ordered entry_json(const StoredEntry& e) {
  ordered o = ordered::object();
  o["atMs"] = e.at_ms;
  o["looks"] = list_json(e.looks, look_entry_json);
  o["backup"] = e.backup;
  o["beforeSha256"] = e.before_sha256;
  o["afterSha256"] = e.after_sha256;
  o["undoneAtMs"] = e.undone_at_ms ? ordered(*e.undone_at_ms) : ordered(nullptr);
  if (!e.autoloops.empty()) o["autoloops"] = list_json(e.autoloops, autoloop_json);
  if (!e.files.empty()) o["files"] = list_json(e.files, file_json);
  // State, process id and project are written only for an entry that isn't completed, so a
  // finished send carries none of them even if they are still set in memory.
  if (e.state != EntryState::Completed) {
    o["state"] = e.state == EntryState::Started       ? "started"
                 : e.state == EntryState::UndoStarted ? "undoStarted"
                                                      : "interrupted";
    if (e.pid) o["pid"] = *e.pid;
    if (e.project) o["project"] = *e.project;
  }
  return o;
}

}  // namespace

// The path is used only to label errors; nothing is read from it. One malformed entry fails the
// whole log, so a caller never works with a history that has gaps.
std::expected<SendLog, SendError> parse_send_log(std::string_view text, const std::filesystem::path& path) {
  auto io = [&](std::string message) {
    return std::unexpected(
        SendError{send_errors::Io{path, core::make_error(std::move(message), core::ErrorKind::invalid_data)}});
  };
  auto document = core::parse_json_strict(text);
  if (!document) return io(json_error_sentence(document.error().message));
  try {
    // The empty place makes messages start at the member, as in "sends[2].atMs: expected a
    // non-negative whole number".
    Fields top(*document, "");
    SendLog log;
    const json& sends = top.required("sends");
    if (!sends.is_array()) return io("sends: expected a list");
    for (std::size_t i = 0; i < sends.size(); ++i)
      log.sends.push_back(read_entry(sends[i], "sends[" + std::to_string(i) + "]"));
    return log;
  } catch (const Malformed& m) {
    return io(m.message);
  }
}


std::expected<SendLog, SendError> read_send_log(const std::filesystem::path& send_folder, std::uint64_t cap) {
  const auto path = send_folder / send_log_file_name;
  auto bytes = core::read_file_bytes(path, cap);
  if (!bytes) {
    // No log yet is an empty history, not an error, which is how a project's first send begins.
    // Every other failure is reported, since treating it as empty would lose the earlier entries
    // at the next write.
    if (bytes.error().kind == core::ErrorKind::not_found) return SendLog{};
    if (bytes.error() == core::too_big_error(cap))
      return std::unexpected(SendError{send_errors::Io{
          path, core::make_error("the send log is larger than " + core::size_text(cap) + ", more than lumiko ever writes",
                                 core::ErrorKind::invalid_data)}});
    return std::unexpected(SendError{send_errors::Io{path, bytes.error()}});
  }
  return parse_send_log(*bytes, path);
}

// Builds the whole text in memory, so write_send_log can measure it before touching the file.
std::expected<std::string, SendError> send_log_text(const std::vector<StoredEntry>& entries,
                                                    const std::filesystem::path& path) {
  ordered top = ordered::object();
  top["sends"] = list_json(entries, entry_json);
  try {
    return core::to_json_text(top);
  } catch (const nlohmann::json::exception& e) {
    // Only text that is not UTF-8 gets here; every text of a send was checked.
    return std::unexpected(
        SendError{send_errors::Io{path, core::make_error(e.what(), core::ErrorKind::invalid_data)}});
  }
}

// Writes the complete list each time through an atomic replace. Entries dropped for size are
// missing from the file only: the caller's list is not changed.
std::expected<void, SendError> write_send_log(const std::filesystem::path& send_folder,
                                              const std::vector<StoredEntry>& entries, const SendStepHooks& hooks,
                                              std::uint64_t cap) {
  const auto path = send_folder / send_log_file_name;
  auto text = send_log_text(entries, path);
  if (!text) return std::unexpected(std::move(text.error()));
  // Over the cap: the oldest entries whose backups are no longer kept go
  // first (they can't be undone); the newest stay.
  if (text->size() > cap) {
    // An index, and so also the number of entries that may go: those before it.
    const std::size_t keep_from = oldest_kept_entry(entries);
    std::size_t dropped = 0;
    while (text->size() > cap && dropped < keep_from) {
      // Halves what may still go, at least one at a time, because each round builds the text
      // again. With 100 droppable entries, dropped runs 50, 75, 87, 93, 96, 98, 99, 100: eight
      // rounds at most, at the price of sometimes dropping more than needed. It can't pass
      // keep_from.
      dropped += std::max<std::size_t>(1, (keep_from - dropped) / 2);
      const std::vector<StoredEntry> kept(entries.begin() + static_cast<std::ptrdiff_t>(dropped), entries.end());
      text = send_log_text(kept, path);
      if (!text) return std::unexpected(std::move(text.error()));
    }
    // Everything that may go is gone and the text is still too large. The log on disk is left as
    // it was.
    if (text->size() > cap)
      return std::unexpected(SendError{send_errors::Io{
          path, core::make_error("the send log would be larger than " + core::size_text(cap), core::ErrorKind::invalid_data)}});
  }
  core::AtomicWriteHooks atomic;
  if (hooks.step) atomic.before_rename = [&](const std::filesystem::path&) { return hooks(SendStep::Log, path); };
  if (auto written = core::write_atomic(path, *text, atomic); !written)
    return std::unexpected(SendError{send_errors::Io{path, written.error()}});
  return {};
}

// Puts the entry on disk as started, with this process's id, whatever state the caller gave it. If
// the program stops during the send, the log still shows that one was under way.
std::expected<void, SendError> append_send_entry(const std::filesystem::path& send_folder, SendLog& log,
                                                 StoredEntry entry, const SendStepHooks& hooks) {
  entry.state = EntryState::Started;
  entry.pid = static_cast<std::uint64_t>(::getpid());
  log.sends.push_back(std::move(entry));
  if (auto written = write_send_log(send_folder, log.sends, hooks); !written) {
    // The entry didn't reach the disk, so it leaves the list in memory too and the caller can't
    // complete a send that was never logged.
    log.sends.pop_back();
    return written;
  }
  return {};
}

// The write's result is dropped, as the send itself is done by now. If the write fails, the file
// still says "started" while the list in memory says completed.
void complete_send_entry(const std::filesystem::path& send_folder, SendLog& log, const SendStepHooks& hooks) {
  if (log.sends.empty()) return;
  StoredEntry& entry = log.sends.back();
  entry.state = EntryState::Completed;
  entry.pid.reset();
  entry.project.reset();
  (void)write_send_log(send_folder, log.sends, hooks);
}

// Removes the entry of a send whose files are back as they were. After WriteFailedNotRestored it
// stays, because Undo Send needs its backup names to repair the files.
void take_back_send_entry(const std::filesystem::path& send_folder, SendLog& log, const SendError& error,
                          const SendStepHooks& hooks) {
  if (std::holds_alternative<send_errors::WriteFailedNotRestored>(error.value) || log.sends.empty()) return;
  log.sends.pop_back();
  (void)write_send_log(send_folder, log.sends, hooks);
}

// Counts back from the newest entry, passing over those that are undone and completed, until
// kept_sends are found. With 25 entries, none undone, and 20 kept, the result is 5, so entries 0
// to 4 may be dropped. With fewer than that the result is 0 and nothing may go.
std::size_t oldest_kept_entry(const std::vector<StoredEntry>& entries) {
  std::size_t taken = 0;
  // The test reads i before lowering it, so the unsigned index goes down to 0 without wrapping.
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].undone_at_ms && entries[i].state == EntryState::Completed) continue;
    if (++taken == kept_sends) return i;
  }
  return 0;
}

// Finds the newest autoloop, not undone, that matches in slot, name, bars and content; the venue
// isn't compared. The pointer leads into the log and is invalid once its sends are changed.
const AutoloopEntry* last_autoloop_sent(const SendLog& log, std::uint32_t slot, std::string_view name,
                                        std::uint32_t bars, std::string_view content) {
  for (auto entry = log.sends.rbegin(); entry != log.sends.rend(); ++entry) {
    if (entry->undone_at_ms) continue;
    for (const auto& a : entry->autoloops)
      if (a.slot == slot && a.name == name && a.bars == bars && a.content == content) return &a;
  }
  return nullptr;
}

// Collects the positions of every matching autoloop, newest send first. Repeats stay in, so a
// caller that tries them in order meets the latest version of a position first.
std::vector<SentPosition> autoloop_position_candidates(const SendLog& log, const Guid& venue, std::uint32_t slot) {
  std::vector<SentPosition> out;
  for (auto entry = log.sends.rbegin(); entry != log.sends.rend(); ++entry) {
    if (entry->undone_at_ms) continue;
    for (const auto& a : entry->autoloops)
      if (a.venue == venue && a.slot == slot) out.insert(out.end(), a.positions.begin(), a.positions.end());
  }
  return out;
}

// The newest entry without an undo time, whatever its state, so an interrupted send can be found
// too. With A, B and C sent and C undone, the result is B; with nothing left it is null.
StoredEntry* send_to_undo(SendLog& log) {
  for (auto entry = log.sends.rbegin(); entry != log.sends.rend(); ++entry)
    if (!entry->undone_at_ms) return &*entry;
  return nullptr;
}

// The other overload only reads the log, so casting const away changes nothing, and the result is
// const again.
const StoredEntry* send_to_undo(const SendLog& log) { return send_to_undo(const_cast<SendLog&>(log)); }

// Undone entries count as well, since their times may still be part of names in the send folder.
bool send_time_used(const std::vector<StoredEntry>& entries, std::uint64_t at_ms) {
  return std::any_of(entries.begin(), entries.end(), [&](const StoredEntry& e) { return e.at_ms == at_ms; });
}

// Names the backups of the newest kept_sends entries that aren't undone; tidy_send_folder deletes
// the before-copies missing from it. Undone sends use up no place in that number, so older sends
// stay undoable after an undo.
KeptBackups kept_backups(const std::vector<StoredEntry>& entries) {
  KeptBackups kept;
  std::size_t taken = 0;
  for (auto entry = entries.rbegin(); entry != entries.rend() && taken < kept_sends; ++entry) {
    if (entry->undone_at_ms) continue;
    ++taken;
    kept.files.push_back(entry->backup);
    for (const auto& f : entry->files)
      if (f.backup) kept.files.push_back(*f.backup);
    // Added even if the send wrote no autoloops: a name without a folder matches nothing during
    // tidying.
    kept.folders.push_back(autoloops_before_name(entry->at_ms));
  }
  return kept;
}

// Passing over undone sends means that after an undo the previous look for the slot counts again,
// which is the one slot_is_free_for_look compares with.
const LookEntry* last_look_sent(const SendLog& log, const Guid& venue, std::uint32_t slot) {
  for (auto entry = log.sends.rbegin(); entry != log.sends.rend(); ++entry) {
    if (entry->undone_at_ms) continue;
    for (const auto& look : entry->looks)
      if (look.venue == venue && look.slot == slot) return &look;
  }
  return nullptr;
}

}  // namespace lumiko::soundswitch
