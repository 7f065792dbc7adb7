/*
 * Sends looks into a project's venue file, from the checks to the final write. look_send runs the
 * chain: decide_looks settles slots and Positions, place_looks builds the new file in memory, and
 * record_looks describes the result for the send log. Backups and the log entry are written before
 * the project, and the entry goes to take_back_send_entry if the project write fails. Later sends
 * consult the log to judge a slot that is in use and to find a Position to reuse.
 */
#include "lumiko/soundswitch_send/look_send.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/look_encoding.hpp"
#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"

namespace lumiko::soundswitch {

namespace {

// The range is half-open. Testing start > end first keeps end - start from wrapping; a range that
// does not fit gives an empty view.
Bytes range(Bytes bytes, std::size_t start, std::size_t end) {
  if (start > end || end > bytes.size()) return {};
  return bytes.subspan(start, end - start);
}

// Each venue's Static Look slots, read once per file. A venue the file lacks
// is told apart from a venue without a slot run.
class SlotRuns {
 public:
  explicit SlotRuns(Bytes file) : file_(file) {}

  // The pointer stays valid while further venues are added, because std::map does not move its
  // elements, but it ends with this object. A failed read is not stored, so asking again reads
  // again.
  std::expected<const StaticLookSlots*, SendError> of(const Guid& venue) {
    auto found = runs_.find(venue);
    if (found == runs_.end()) {
      if (!venues_) venues_ = find_venues(file_, scan_strings(file_));
      if (auto known = require_venue(*venues_, venue); !known)
        return std::unexpected(SendError{send_errors::VenueFile{std::move(known.error())}});
      auto run = read_static_look_slots(file_, venue);
      if (!run) return std::unexpected(SendError{send_errors::VenueFile{std::move(run.error())}});
      found = runs_.emplace(venue, std::move(*run)).first;
    }
    return &found->second;
  }

 private:
  Bytes file_;
  std::optional<std::vector<Venue>> venues_;
  std::map<Guid, StaticLookSlots> runs_;
};

}  // namespace

// The hash covers the record as it lies in the new file, so that find_reusable_position can later
// tell whether it has changed.
SentPosition sent_position(Bytes new_venues, const PlacedPosition& placed, std::string name) {
  return SentPosition{placed.id, std::move(name), sha256_hex(range(new_venues, placed.start, placed.end))};
}

// A candidate is reused when a record with its id exists, the record still has the logged hash,
// and this aim encodes to the same bytes. The hash shows that the record is unchanged since the
// send; the encoding shows that the aim asks for the same thing.
std::optional<SentPosition> find_reusable_position(const std::vector<SentPosition>& candidates, Bytes venues,
                                                   const PositionList& positions, const Guid& venue,
                                                   const AimToSend& aim) {
  for (const auto& candidate : candidates) {
    for (const auto& record : positions.records) {
      if (record.id != candidate.id) continue;
      const Bytes bytes = range(venues, record.start, record.end);
      if (sha256_hex(bytes) != candidate.sha256) continue;
      // Uses the index the record already has, since another index would make equal aims differ in
      // their first field.
      const auto encoded = encode_position_record(record.index, venue, aim, candidate.id);
      if (std::equal(encoded.begin(), encoded.end(), bytes.begin(), bytes.end())) return candidate;
    }
  }
  return std::nullopt;
}

std::expected<std::vector<LookPlacement>, SendError> decide_looks(Bytes venues, const SendLog& log,
                                                                  const std::vector<LookToSend>& looks,
                                                                  const SendContext& context) {
  SlotRuns runs(venues);
  std::optional<PositionList> positions;
  std::vector<LookPlacement> placements;
  placements.reserve(looks.size());
  for (const auto& look : looks) {
    auto slots = runs.of(look.venue);
    if (!slots) return std::unexpected(std::move(slots.error()));
    LookPlacement placement{look, false, {}};
    // A slot that is not untouched needs the consent of slot_is_free_for_look, which also sees the
    // log. The look is then marked as replaced, and place_looks skips its own untouched test for
    // it.
    if (!slot_is_untouched(**slots, look.slot)) {
      if (!slot_is_free_for_look(venues, **slots, log, look.venue, look.slot))
        return std::unexpected(SendError{send_errors::SlotTaken{look.slot}});
      placement.replaced = true;
    }
    if (look.aim) {
      std::vector<SentPosition> candidates;
      // The one candidate is the Position of the last look sent to this venue and slot, so an
      // equal aim in another slot is not found here.
      if (const LookEntry* last = last_look_sent(log, look.venue, look.slot); last && last->position)
        candidates.push_back(*last->position);
      std::optional<SentPosition> reuse;
      if (!candidates.empty()) {
        // Read for the first look that has a candidate and kept for the rest.
        if (!positions) {
          auto list = read_positions(venues);
          if (!list) return std::unexpected(SendError{send_errors::VenueFile{std::move(list.error())}});
          positions = std::move(*list);
        }
        reuse = find_reusable_position(candidates, venues, *positions, look.venue, *look.aim);
      }
      if (reuse) {
        placement.position = {PositionChoice::Kind::Reuse, reuse->id};
      } else {
        // Two looks with equal aims get separate ids here, and place_looks refuses an id that is
        // already taken.
        auto id = next_position_id(context);
        if (!id) return std::unexpected(std::move(id.error()));
        placement.position = {PositionChoice::Kind::New, *id};
      }
    }
    placements.push_back(std::move(placement));
  }
  return placements;
}

std::expected<std::vector<LookEntry>, SendError> record_looks(Bytes new_venues,
                                                              const std::vector<LookPlacement>& placements,
                                                              const std::vector<PlacedLook>& placed) {
  // Reads the slots from the new file and not from the request, so the log holds the bytes as they
  // will lie in the project. Entry i of placed must belong to placement i.
  SlotRuns runs(new_venues);
  std::vector<LookEntry> entries;
  entries.reserve(placements.size());
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const LookToSend& look = placements[i].look;
    auto slots = runs.of(look.venue);
    if (!slots) return std::unexpected(std::move(slots.error()));
    LookEntry entry{look.venue, look.slot, look.name, slot_bytes(new_venues, **slots, look.slot), std::nullopt,
                    look.fingerprint};
    if (look.aim && i < placed.size() && placed[i].position)
      entry.position = sent_position(new_venues, *placed[i].position, look.aim->name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<LookSendResult> look_send_results(const std::vector<LookPlacement>& placements,
                                              const std::vector<PlacedLook>& placed) {
  std::vector<LookSendResult> results;
  // Entries are paired by index, and the shorter list sets the length so that neither is read past
  // its end.
  const std::size_t n = std::min(placements.size(), placed.size());
  results.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<Guid> position;
    if (placed[i].position) position = placed[i].position->id;
    results.push_back(LookSendResult{placements[i].look.slot, placements[i].replaced, position});
  }
  return results;
}

std::expected<std::vector<LookSendResult>, SendError> look_send(const SendContext& context, std::string_view path,
                                                               const std::vector<LookToSend>& looks) {
  // Just a starting value; the stamp that is used comes from unique_send_time, once the folder and
  // the log are known.
  const std::uint64_t now = send_now_ms(context);
  // Held until the function returns, so that the log and venue file read below are the ones this
  // send goes on to change, with no other holder of the lock in between.
  const std::scoped_lock lock(send_lock());
  const SendBusy busy;
  auto fail = [](SendError error) { return std::unexpected(std::move(error)); };

  // Checks: nothing is written until all of them pass.
  if (looks.empty()) return fail({send_errors::Invalid{"no looks"}});
  for (const auto& look : looks)
    if (auto checked = check_look_request(look); !checked) return fail(std::move(checked.error()));
  auto start = start_send(context, path);
  if (!start) return fail(std::move(start.error()));
  const Project& project = start->project;
  const std::filesystem::path& folder = start->folder;
  SendLog& log = start->log;
  auto placements = decide_looks(project.venues, log, looks, context);
  if (!placements) return fail(std::move(placements.error()));
  auto placed = place_looks(project.venues, *placements);
  if (!placed) return fail(std::move(placed.error()));
  // Comes before the backups because reading the slots of the new file can still fail, and the log
  // entry needs the result.
  auto recorded = record_looks(placed->venueFile, *placements, placed->looks);
  if (!recorded) return fail(std::move(recorded.error()));

  // Backups, then the log, then the project.
  if (auto written = write_first_copy(folder / first_copy_name, project.venues, context.hooks); !written)
    return fail(std::move(written.error()));
  const std::uint64_t at_ms = unique_send_time(folder, log.sends, now);
  const std::string backup = before_copy_name(at_ms);
  if (auto written = write_file_or_send_error(folder / backup, project.venues, context.hooks); !written)
    return fail(std::move(written.error()));
  StoredEntry entry;
  entry.at_ms = at_ms;
  entry.looks = std::move(*recorded);
  entry.backup = backup;
  // Hashes the same bytes that went into the backup, so the two can be matched.
  entry.before_sha256 = sha256_hex(project.venues);
  entry.after_sha256 = sha256_hex(placed->venueFile);
  entry.project = core::path_text(project.folder);
  // Logged before the project changes: if the send is cut off in between, the entry already names
  // the backup and both hashes, and the venue file can be compared with them.
  if (auto appended = append_send_entry(folder, log, std::move(entry), context.hooks); !appended)
    return fail(std::move(appended.error()));

  if (auto written = write_look_send(project, placed->venueFile, context.probe, context.hooks); !written) {
    // Has to run before the return below, which moves the error away.
    take_back_send_entry(folder, log, written.error(), context.hooks);
    return fail(std::move(written.error()));
  }
  // The project is written by now, so nothing from here on turns the send into a failure.
  complete_send_entry(folder, log, context.hooks);
  tidy_send_folder(folder, log.sends);
  return look_send_results(*placements, placed->looks);
}

}  // namespace lumiko::soundswitch
