/*
 * Lists a venue's Static Look slots as JSON for the page and marks those that still hold the
 * program's own look. look_slots reads the project for the records and bank names, then
 * own_look_slots reads it afresh and compares it with the send log; the two results are joined by
 * slot number. The command itself only gathers arguments and runs this on the blocking pool, and a
 * failed step ends it with an error answer.
 */
#include "soundswitch/looks.hpp"

#include "lib/chosen_path.hpp"
#include "lib/handlers.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"
#include "soundswitch/blocking.hpp"

namespace lumiko {
namespace {

namespace ss = soundswitch;
using Reply = platform::Reply;

// The project's bank names: the one list of them in the file; none when the
// file holds no list or more than one.
std::vector<std::string> bank_names(ss::Bytes venues) {
  std::size_t position = 0;
  auto first = ss::read_bank_names(venues, position, venues.size());
  if (!first) return {};
  // `position` carries over from the first call, so this search goes on after the list already
  // found.
  if (ss::read_bank_names(venues, position, venues.size())) return {};
  return std::move(*first);
}

// A project without a version counts as unknown.
bool knows_version(const ss::Project& project) {
  return project.version && project.version->major == 2 && project.version->minor == 11;
}

CommandResult look_slots(const std::string& path, const std::string& venue_text, const std::filesystem::path& backups) {
  // The venue id is checked before any file is touched.
  const auto venue = ss::parse_guid(venue_text);
  if (!venue) return std::unexpected(error_reply({"no-venue", "not a venue id: " + venue_text}));
  auto project = ss::read_project(path);
  if (!project) return std::unexpected(error_reply(ss::command_error_from_read_error(std::move(project.error()))));
  if (!knows_version(*project)) return send_failure({ss::send_errors::UnknownProjectVersion{project->version}});
  auto slots = ss::read_static_look_slots(project->venues, *venue);
  if (!slots) return send_failure({ss::send_errors::VenueFile{slots.error()}});
  const auto banks = bank_names(project->venues);
  // The slots and names are copies: this venues file goes before the second
  // read takes one of its own.
  std::vector<std::uint8_t>().swap(project->venues);
  // own_look_slots does not test the version itself, so the check above has to come first.
  auto own = own_look_slots(path, *venue, backups);
  if (!own) return send_failure(std::move(own.error()));

  Reply answer = Reply::array();
  for (const auto& record : slots->slots) {
    const std::uint32_t n = record.number;
    Reply slot = Reply::object();
    slot["number"] = n;
    slot["name"] = record.name;
    slot["empty"] = ss::slot_is_untouched(*slots, n);
    // Stays null for a slot the program doesn't own; an owned one can still answer a null
    // fingerprint, when its log entry has none.
    const OwnLookSlot* mine = nullptr;
    for (const auto& o : *own)
      if (o.slot == n) {
        mine = &o;
        break;
      }
    slot["own"] = mine != nullptr;
    slot["fingerprint"] = mine && mine->fingerprint ? Reply(*mine->fingerprint) : Reply(nullptr);
    // Slot numbers start at 1: numbers 1 to slots_per_bank give bank 0, the next one bank 1. A
    // bank past the names, or with an empty name, answers null.
    const std::size_t bank = (n - 1) / ss::slots_per_bank;
    slot["bank"] = bank < banks.size() && !banks[bank].empty() ? Reply(banks[bank]) : Reply(nullptr);
    answer.push_back(std::move(slot));
  }
  return answer;
}

}  // namespace

// Errors stay SendError values here, so the caller chooses how to answer them; look_slots passes
// them to send_failure.
std::expected<std::vector<OwnLookSlot>, ss::SendError> own_look_slots(std::string_view path, const ss::Guid& venue,
                                                                      const std::filesystem::path& backups) {
  auto project = ss::read_project(path);
  if (!project) return std::unexpected(ss::SendError{ss::send_errors::Read{std::move(project.error())}});
  auto slots = ss::read_static_look_slots(project->venues, venue);
  if (!slots) return std::unexpected(ss::SendError{ss::send_errors::VenueFile{slots.error()}});
  auto folder = ss::send_folder(backups, *project);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto log = ss::read_send_log(*folder);
  if (!log) return std::unexpected(std::move(log.error()));
  std::vector<OwnLookSlot> own;
  for (const auto& record : slots->slots) {
    if (!ss::slot_is_free_for_look(project->venues, *slots, *log, venue, record.number)) continue;
    // The log entry is used without a test for none: this relies on the check above letting
    // through only slots with a logged look for this venue.
    own.push_back({record.number, ss::last_look_sent(*log, venue, record.number)->fingerprint});
  }
  return own;
}

CommandResult cmd_soundswitch_look_slots(Cmd& c) {
  LUMIKO_TRY(path, path_arg(c.call, "path"));
  LUMIKO_TRY(venue, arg<std::string>(c.call, "venue"));
  auto backups = soundswitch_backups_dir(c.app);
  if (!backups) return std::unexpected(std::move(backups.error()));
  // Everything is captured by value, since the work runs on another thread.
  return run_blocking(c, [path, venue, backups = *backups, before = soundswitch_host(c.app).before_read] {
    if (before) before();
    // Each read holds a venues file of up to 64 MiB: few at once.
    const LargeReadTurn turn;
    // Both project reads, the one here and the one in own_look_slots, fall within this single
    // turn.
    return look_slots(path, venue, backups);
  });
}

}  // namespace lumiko
