/*
 * Sends a batch of autoloops into a project folder. The requests are checked, the aims are placed
 * in one new venues file, and each slot's new file and index record are built in memory and
 * gathered in a list of file changes. Backups and a log entry come next, and the project's files
 * are written last, after a check that they still hold what was read. If that final stage fails,
 * the log entry is taken back. The whole run happens under the send lock.
 */
#include "lumiko/soundswitch_send/autoloop_send.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "lumiko/soundswitch/autoloop_identity.hpp"
#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/autoloop_build.hpp"
#include "lumiko/soundswitch_send/autoloop_index_update.hpp"
#include "lumiko/soundswitch_send/autoloop_slot_state.hpp"
#include "lumiko/soundswitch_send/look_send.hpp"
#include "lumiko/soundswitch_send/recover_send.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "send_failures.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

using detail::fail;

// Two missing files are the same, while a missing file and an empty one differ.
bool same(const std::optional<std::vector<std::uint8_t>>& a, const std::optional<std::vector<std::uint8_t>>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// An index file as the send holds it: the bytes read, then as updated.
struct HeldIndex {
  // A view, so the text it points to must outlive the struct; the callers pass the index file name
  // constants.
  std::string_view name;
  std::vector<std::uint8_t> before;
  // Starts equal to before and goes through update_index_files once per slot of this file, so the
  // batch's changes add up.
  std::vector<std::uint8_t> after;
  // Not refreshed after an update: slot_holds judges a slot by what was read, not by what earlier
  // autoloops of the batch changed.
  AutoloopIndex parsed;  // as read
};

// A missing index file is an error, unlike a missing autoloop file, which may just mean an empty
// slot.
std::expected<HeldIndex, SendError> read_index(const Project& project, std::string_view name) {
  auto bytes = read_back_file(project.folder, name);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!*bytes) {
    // As the slot list reports it: the path and the system's not-found text.
    return fail({send_errors::Read{{ProjectReadErrorKind::Io, (project.folder / name).string(),
                                    std::error_code(ENOENT, std::generic_category()).message()}}});
  }
  auto parsed = parse_autoloop_index(**bytes);
  if (!parsed) return fail({send_errors::AutoloopFormat{std::string(name), parsed.error()}});
  return HeldIndex{name, **bytes, **bytes, std::move(*parsed)};
}

// Step c: what the slot holds and whether the send may replace it.
std::expected<Replaced, SendError> slot_holds(std::uint32_t slot, const std::optional<std::vector<std::uint8_t>>& file,
                                              const HeldIndex& first, const HeldIndex& second, const SendLog& log,
                                              const FactoryCatalogue& catalogue) {
  // Slots 1 to 32 are looked up in the first index and the rest in the second; record indexes
  // count from 0, slots from 1.
  const IndexRecord* record = find_index_record(slot <= 32 ? first.parsed : second.parsed, slot - 1);
  // With neither file nor record the slot is empty, but it may be filled only if the bank lists
  // are in a state the index update can extend.
  if (!file && !record) {
    if (empty_slot_state(first.parsed.lists, second.parsed.lists, slot) != EmptySlotState::Fillable)
      return fail({send_errors::EmptySlotNotKnown{slot}});
    return Replaced{Replaced::Kind::Empty, 0};
  }
  // A file without a record, or a record without a file, matches nothing that was sent or shipped,
  // so it counts as taken.
  if (!file || !record) return fail({send_errors::AutoloopTaken{slot}});
  const auto held = read_project_autoloops(slot, *file, SlotIndexEntry{record->name, record->bars}, catalogue);
  if (!held) return fail({send_errors::AutoloopFormat{autoloop_file_name(slot), held.error()}});
  // Name, bars and fingerprint must all match a logged send that wasn't undone. Once one of them
  // has changed, the slot is no longer Own and passes only if it holds a factory autoloop.
  if (last_sent_autoloop(log, slot, record->name, record->bars, held->fingerprint))
    return Replaced{Replaced::Kind::Own, 0};
  if (held->factory) return Replaced{Replaced::Kind::Factory, held->shipped};
  return fail({send_errors::AutoloopTaken{slot}});
}

// Steps 13 and 14: the first and before copies of every file of the list that
// existed, then the log entry with one FileEntry per changed file.
std::expected<void, SendError> back_up_and_log(const fs::path& folder, SendLog& log, std::uint64_t now,
                                               const Project& project, const std::vector<FileChange>& files,
                                               Bytes new_venues, const std::vector<AutoloopSent>& sent,
                                               const SendContext& context) {
  auto first = backup_path(folder, first_autoloops_name);
  if (!first) return fail(std::move(first.error()));
  // This time names the folder of before copies, the backups in the log and the entry itself, so
  // it is settled once, ahead of them all.
  const std::uint64_t at_ms = unique_send_time(folder, log.sends, now);
  auto before = backup_path(folder, autoloops_before_name(at_ms));
  if (!before) return fail(std::move(before.error()));
  StoredEntry entry;
  entry.at_ms = at_ms;
  for (const auto& change : files) {
    const bool venues = change.name == venues_file_name;
    // A file that didn't exist has nothing to copy, and its log entry keeps backup and
    // before_sha256 unset.
    if (change.before) {
      // The venues file's copies lie directly in the send folder under their own names, those of
      // the other files in the autoloop folders.
      const fs::path first_copy = venues ? folder / first_copy_name : *first / change.name;
      if (auto written = write_first_copy(first_copy, *change.before, context.hooks); !written) return written;
      const fs::path before_copy = venues ? folder / before_copy_name(at_ms) : *before / change.name;
      if (auto written = write_file_or_send_error(before_copy, *change.before, context.hooks); !written) return written;
    }
    // An unchanged file is backed up all the same but gets no FileEntry. A batch with only slot
    // 40, for example, leaves the first index as it was.
    if (same(change.before, change.after)) continue;
    FileEntry file;
    file.name = change.name;
    if (change.before) {
      file.backup = backup_file_name(at_ms, change.name);
      file.before_sha256 = sha256_hex(*change.before);
    }
    file.after_sha256 = change.after ? sha256_hex(*change.after) : std::string();
    entry.files.push_back(std::move(file));
  }
  entry.autoloops = autoloop_log_entries(sent);
  // These two describe the venues file and are filled in even when no aim changed it; they are
  // then equal.
  entry.before_sha256 = sha256_hex(project.venues);
  entry.after_sha256 = sha256_hex(new_venues);
  entry.project = core::path_text(project.folder);
  // Comes last, so an entry is logged only once all the copies it relies on have been written.
  return append_send_entry(folder, log, std::move(entry), context.hooks);
}

}  // namespace

// Looks among the Positions logged for this venue and slot for one that can carry the aim, and
// asks for a new id only when none fits. Sending the same autoloop again therefore need not add
// Positions.
std::expected<PositionChoice, SendError> position_id_for_aim(Bytes venues, const PositionList& positions,
                                                           const Guid& venue, std::uint32_t slot,
                                                           const AimToSend& aim, const SendLog& log,
                                                           const SendContext& context) {
  const auto candidates = autoloop_position_candidates(log, venue, slot);
  if (const auto reuse = find_reusable_position(candidates, venues, positions, venue, aim))
    return PositionChoice{PositionChoice::Kind::Reuse, reuse->id};
  auto id = next_position_id(context);
  if (!id) return fail(std::move(id.error()));
  return PositionChoice{PositionChoice::Kind::New, *id};
}

// Uses the look placement with an empty list of looks, so only the aims are placed.
std::expected<LooksPlaced, SendError> place_positions(Bytes venues, const std::vector<AimPlacement>& aims) {
  return place_looks_in_venue_file(venues, {}, aims);
}

// Pairs aims and placed Positions by their order. It stops at the first range that doesn't fit in
// venues, so a result shorter than aims means failure; the caller has to compare the sizes.
std::vector<SentPosition> sent_positions(const std::vector<AimToSend>& aims, std::span<const PlacedPosition> placed,
                                         Bytes venues) {
  std::vector<SentPosition> out;
  for (std::size_t n = 0; n < aims.size() && n < placed.size(); ++n) {
    if (placed[n].start > placed[n].end || placed[n].end > venues.size()) break;
    out.push_back(sent_position(venues, placed[n], aims[n].name));
  }
  return out;
}

std::vector<Guid> collect_ids(const std::vector<SentPosition>& positions) {
  std::vector<Guid> ids;
  for (const auto& p : positions) ids.push_back(p.id);
  return ids;
}

std::vector<AutoloopEntry> autoloop_log_entries(const std::vector<AutoloopSent>& sent) {
  std::vector<AutoloopEntry> out;
  for (const auto& s : sent)
    out.push_back({s.venue, s.slot, s.name, s.bars, s.file_sha256, s.content, s.replaced, s.positions, s.fingerprint});
  return out;
}

std::vector<AutoloopSendResult> autoloop_send_results(const std::vector<AutoloopSent>& sent) {
  std::vector<AutoloopSendResult> out;
  for (const auto& s : sent) {
    AutoloopSendResult result{s.slot, s.replaced, {}};
    for (const auto& p : s.positions) result.positions.push_back(guid_text(p.id));
    out.push_back(std::move(result));
  }
  return out;
}

// Reads the files again and compares whole contents with what the send was built from.
std::expected<void, SendError> check_unchanged_before_write(const Project& project,
                                                            const std::vector<FileChange>& files) {
  // Checked apart from the list, which holds the venues file only when an aim changed it; the
  // autoloop files are built from its bytes either way.
  auto venues = read_back_file(project.folder, venues_file_name);
  if (!venues) return fail(std::move(venues.error()));
  if (!*venues || !std::equal(project.venues.begin(), project.venues.end(), (*venues)->begin(), (*venues)->end()))
    return fail({send_errors::ChangedWhileSending{}});
  for (const auto& change : files) {
    auto now = read_back_file(project.folder, change.name);
    if (!now) return fail(std::move(now.error()));
    // Also catches a file that was missing when read and has appeared since, or the reverse.
    if (!same(*now, change.before)) return fail({send_errors::ChangedWhileSending{}});
  }
  return {};
}

std::expected<void, SendError> write_autoloop_send(const Project& project, const std::vector<FileChange>& files,
                                                   const SendStepHooks& hooks) {
  return write_ordered(project.folder, files, hooks);
}

namespace {

// Expects the send lock to be held. The changes to the project are written in the last step that
// can fail, so a refusal before it leaves none of the batch's autoloops behind.
std::expected<std::vector<AutoloopSendResult>, SendError> send_autoloops_locked(
    const SendContext& context, std::string_view path, const std::vector<AutoloopToSend>& autoloops,
    std::uint64_t now) {
  // The request on its own.
  if (autoloops.empty()) return fail({send_errors::Invalid{"no autoloops"}});
  for (std::size_t n = 0; n < autoloops.size(); ++n) {
    if (auto checked = check_autoloop_request(autoloops[n]); !checked) return fail(std::move(checked.error()));
    // Each slot's file is built from what is on disk, so a second autoloop for a slot would ignore
    // the first.
    for (std::size_t m = 0; m < n; ++m)
      if (autoloops[m].slot == autoloops[n].slot) return fail({send_errors::Invalid{"a slot twice"}});
  }

  // The project as it is now, its send folder locked.
  auto start = start_send(context, path);
  if (!start) return fail(std::move(start.error()));
  // These point into start, which has to stay alive and unmoved until the function returns.
  const Project* project = &start->project;
  const fs::path* folder = &start->folder;
  SendLog* log = &start->log;
  const FactoryCatalogue catalogue = build_factory_catalogue(project->venues);
  auto first = read_index(*project, autoloop_index_file_name);
  if (!first) return fail(std::move(first.error()));
  auto second = read_index(*project, autoloop_index_ex_file_name);
  if (!second) return fail(std::move(second.error()));

  // The Positions of the aims, all placed in one new venues file.
  std::vector<std::uint8_t> new_venues = project->venues;
  std::vector<PlacedPosition> placed;
  // Without aims the Positions aren't read at all, and new_venues stays equal to the project's, so
  // no venues change is listed.
  const bool aims = std::any_of(autoloops.begin(), autoloops.end(), [](const AutoloopToSend& a) { return !a.aims.empty(); });
  if (aims) {
    const auto positions = read_positions(project->venues);
    if (!positions) return fail({send_errors::VenueFile{positions.error()}});
    std::vector<AimPlacement> placements;
    // Autoloop by autoloop, aim by aim: the loop over slots below takes the placed Positions back
    // in this same order.
    for (const auto& autoloop : autoloops) {
      for (const auto& aim : autoloop.aims) {
        auto choice = position_id_for_aim(project->venues, *positions, autoloop.venue, autoloop.slot, aim, *log, context);
        if (!choice) return fail(std::move(choice.error()));
        placements.push_back({aim, autoloop.venue, *choice});
      }
    }
    auto result = place_positions(project->venues, placements);
    if (!result) return fail(std::move(result.error()));
    new_venues = std::move(result->venueFile);
    placed = std::move(result->aims);
  }

  std::vector<FileChange> files;
  if (new_venues != project->venues) files.push_back({std::string(venues_file_name), std::optional(project->venues), std::optional(new_venues)});

  // Each slot: what it holds, its new file and its index record.
  std::vector<AutoloopSent> sent;
  // Index of the first placed Position not yet taken. Autoloops with 2, 0 and 1 aims start at 0, 2
  // and 2, and it ends at 3.
  std::size_t next_placed = 0;
  for (const auto& autoloop : autoloops) {
    const std::uint32_t slot = autoloop.slot;
    const std::string file_name = autoloop_file_name(slot);
    auto current = read_back_file(project->folder, file_name);
    if (!current) return fail(std::move(current.error()));
    auto replaced = slot_holds(slot, *current, *first, *second, *log, catalogue);
    if (!replaced) return fail(std::move(replaced.error()));
    // subspan needs an offset no greater than the size, which the min ensures.
    const std::span<const PlacedPosition> mine =
        std::span<const PlacedPosition>(placed).subspan(std::min(next_placed, placed.size()));
    // Read from new_venues, since the placed ranges are offsets in the new file, not in the one on
    // disk.
    auto positions = sent_positions(autoloop.aims, mine, new_venues);
    if (positions.size() != autoloop.aims.size()) return fail({send_errors::Check{"a Position per aim"}});
    next_placed += positions.size();
    // Views the bytes held by current, so current may be moved into the change list only after the
    // build.
    std::optional<Bytes> current_bytes;
    if (*current) current_bytes = Bytes(**current);
    auto built = build_autoloop_file(new_venues, current_bytes, autoloop, collect_ids(positions));
    if (!built) return fail(std::move(built.error()));
    HeldIndex& index = slot <= 32 ? *first : *second;
    // Starts from index.after, not before; otherwise only the last slot of each index file would
    // keep its update.
    auto updated = update_index_files(index.after, autoloop);
    if (!updated) return fail(std::move(updated.error()));
    index.after = std::move(*updated);
    // Reading the built file shows that it parses and gives its fingerprint. That is logged as
    // content, which last_sent_autoloop later compares with the slot to recognise it.
    const auto content = read_project_autoloops(slot, *built, std::nullopt, catalogue);
    if (!content) return fail({send_errors::Check{"autoloop read back"}});
    sent.push_back({autoloop.venue, slot, autoloop.name, autoloop.bars, sha256_hex(*built), content->fingerprint,
                    *replaced, std::move(positions), autoloop.fingerprint});
    files.push_back({file_name, std::move(*current), std::move(*built)});
  }
  // Both index files are listed even if only one changed, so both are backed up and checked again
  // before the write.
  for (const HeldIndex* index : {&*first, &*second})
    files.push_back({std::string(index->name), index->before, index->after});

  // Backups and the log, then the project.
  if (auto logged = back_up_and_log(*folder, *log, now, *project, files, new_venues, sent, context); !logged)
    return fail(std::move(logged.error()));
  // Each step runs only if the one before it passed. The checks stand after the backups and the
  // log to keep the time between them and the write short.
  auto written = require_soundswitch_closed(context.probe);
  if (written) written = check_unchanged_before_write(*project, files);
  if (written) written = write_autoloop_send(*project, files, context.hooks);
  if (!written) {
    // The entry was logged before the write, so it must be taken back here. The error is read
    // first and moved only on the next line.
    take_back_send_entry(*folder, *log, written.error(), context.hooks);
    return fail(std::move(written.error()));
  }
  complete_send_entry(*folder, *log, context.hooks);
  tidy_send_folder(*folder, log->sends);
  return autoloop_send_results(sent);
}

}  // namespace

std::expected<std::vector<AutoloopSendResult>, SendError> send_autoloops(const SendContext& context,
                                                                       std::string_view path,
                                                                       const std::vector<AutoloopToSend>& autoloops) {
  // Taken before waiting for the lock, so it is the time the send was asked for.
  const std::uint64_t now = send_now_ms(context);
  const std::scoped_lock lock(send_lock());
  // Declared after the lock, so it ends before the lock is released.
  const SendBusy busy;
  auto sent = send_autoloops_locked(context, path, autoloops, now);
  // Refusals of the request speak of autoloops, not looks.
  if (!sent)
    if (auto* invalid = std::get_if<send_errors::Invalid>(&sent.error().value)) invalid->autoloop = true;
  return sent;
}

}  // namespace lumiko::soundswitch
