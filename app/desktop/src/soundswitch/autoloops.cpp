// The autoloop slot list: what each of a project's 128 autoloop slots holds,
// and which of them an autoloop send may fill or replace.
#include <algorithm>

#include "lib/chosen_path.hpp"
#include "lib/handlers.hpp"
#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "lumiko/soundswitch/autoloop_identity.hpp"
#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch_send/autoloop_slot_state.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"
#include "soundswitch/blocking.hpp"

namespace lumiko {
namespace {

namespace ss = soundswitch;
using Reply = platform::Reply;

// Either index file loads through here, and the two kinds of failure stay apart: a file that
// couldn't be read, and one that was read but has a bad format, which is reported with its name.
std::expected<ss::AutoloopIndex, Reply> load_index(const std::filesystem::path& folder, std::string_view name) {
  auto outcome = ss::load_index_file(folder, name);
  if (auto* read = std::get_if<ss::ProjectReadError>(&outcome))
    return send_failure({ss::send_errors::Read{std::move(*read)}});
  if (auto* bad = std::get_if<ss::IndexFileFormatError>(&outcome)) {
    return send_failure({ss::send_errors::AutoloopFormat{bad->file, bad->error}});
  }
  // Both error alternatives have returned by now, so std::get finds the loaded file; a new
  // alternative in the outcome would need its own branch above, or this throws.
  return std::move(std::get<ss::LoadedIndexFile>(outcome).index);
}

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The slot's place in its bank: the place it will take once sent when the
// bank has fillable slots, else its place in the second file's list.
Reply place_of(std::uint32_t index, std::uint32_t bank, const ss::AutoloopIndex& second,
               const std::vector<std::uint32_t>& fillable) {
  // A bank past the end of the second file's lists has no place, and the subscript below relies on
  // this test.
  if (bank >= second.lists.size()) return nullptr;
  const auto& listed = second.lists[bank];
  const bool bank_fillable =
      std::any_of(fillable.begin(), fillable.end(), [&](std::uint32_t i) { return ss::bank_of_index(i) == bank; });
  if (bank_fillable) {
    std::uint32_t count = 0;
    // Walks the bank's default order and counts the slots that are listed or fillable. If that
    // order began 4, 5, 6, with 4 listed, 5 neither and 6 fillable, index 6 would get place 2 and
    // index 5 null.
    for (std::uint32_t i : ss::default_bank_order(bank)) {
      const bool counted = contains(listed, i) || contains(fillable, i);
      if (counted) ++count;
      if (i == index) return counted ? Reply(count) : Reply(nullptr);
    }
    return nullptr;
  }
  // Nothing in the bank can be filled, so the listed order stands; the place counts from 1.
  const auto at = std::find(listed.begin(), listed.end(), index);
  if (at == listed.end()) return nullptr;
  return static_cast<std::uint32_t>(at - listed.begin() + 1);
}

// Reads the project three times: for the version check, for finding the send folder, and, once the
// send log is read, for the slots themselves. A failure of the first read is answered through
// command_error_from_read_error, later ones as send errors.
CommandResult autoloop_slots(const std::string& path, const std::filesystem::path& backups) {
  auto first_read = ss::read_project(path);
  if (!first_read) {
    return std::unexpected(error_reply(ss::command_error_from_read_error(std::move(first_read.error()))));
  }
  const auto& version = first_read->version;
  // A project without a version is refused like any version other than 2.11.
  if (!version || version->major != 2 || version->minor != 11) {
    return send_failure({ss::send_errors::UnknownProjectVersion{version}});
  }
  // Each read's venues file goes before the next read takes one of its own.
  std::vector<std::uint8_t>().swap(first_read->venues);
  auto second_read = ss::read_project(path);
  if (!second_read) return send_failure({ss::send_errors::Read{std::move(second_read.error())}});
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<std::uint8_t>().swap(second_read->venues);
  auto folder = ss::send_folder(backups, *second_read);
  if (!folder) return send_failure(std::move(folder.error()));
  auto log = ss::read_send_log(*folder);
  if (!log) return send_failure(std::move(log.error()));
  auto project = ss::read_project(core::path_text(second_read->folder));
  if (!project) return send_failure({ss::send_errors::Read{std::move(project.error())}});

  const auto catalogue = ss::build_factory_catalogue(project->venues);
  auto first = load_index(project->folder, ss::autoloop_index_file_name);
  if (!first) return std::unexpected(std::move(first.error()));
  auto second = load_index(project->folder, ss::autoloop_index_ex_file_name);
  if (!second) return std::unexpected(std::move(second.error()));
  // The context only points to both indexes and the catalogue, so these locals must outlive it.
  ss::AutoloopSlotContext context{{}, &*first, &*second, project->folder, &catalogue};
  for (std::uint32_t n = 1; n <= ss::autoloop_slot_count; ++n) ss::load_autoloop_slot(n, context);

  // Each slot's state and its extra member.
  std::vector<Reply> states;
  // Holds zero-based indexes, as the index files' lists do, while slot numbers start at 1.
  std::vector<std::uint32_t> fillable;
  for (const auto& slot : context.slots) {
    Reply state = Reply::object();
    const bool absent = std::holds_alternative<ss::AbsentFile>(slot.outcome);
    const auto* analysed = std::get_if<ss::SlotAutoloop>(&slot.outcome);
    // Empty needs both signs: no name and no file. A name without a file, or a file without a
    // name, ends as "other".
    if (!slot.name && absent) {
      const auto empty = ss::empty_slot_state(first->lists, second->lists, slot.number);
      if (empty == ss::EmptySlotState::Fillable) {
        state["state"] = "empty";
        fillable.push_back(slot.number - 1);
      } else {
        state["state"] = "emptyNotFilled";
        state["reason"] = ss::empty_slot_reason_word(empty);
      }
    } else if (!slot.name || !analysed) {
      state["state"] = "other";
    } else if (const auto* own =
                   ss::last_sent_autoloop(*log, slot.number, *slot.name, slot.bars, analysed->fingerprint)) {
      // Tested before the factory case, so a slot that matches the send log is "own" even if its
      // content also counts as factory.
      state["state"] = "own";
      state["fingerprint"] = own->fingerprint ? Reply(*own->fingerprint) : Reply(nullptr);
    } else if (analysed->factory) {
      state["state"] = "factory";
      state["shipped"] = analysed->shipped;
    } else {
      state["state"] = "other";
    }
    states.push_back(std::move(state));
  }

  // A second pass, because place_of needs the complete fillable list: a slot's place may depend on
  // slots that come after it in number.
  Reply answer = Reply::array();
  for (std::size_t k = 0; k < context.slots.size(); ++k) {
    const auto& slot = context.slots[k];
    const std::uint32_t index = slot.number - 1;
    // A named slot carries its own bank; for a nameless one the bank is worked out from its index.
    const std::uint32_t bank = slot.name ? slot.bank : ss::bank_of_index(index);
    Reply element = Reply::object();
    element["number"] = slot.number;
    element["bank"] = bank;
    // The name is given only when both files agree on it. The range test must stay first, since it
    // guards the subscripts.
    element["bankName"] = bank < ss::autoloop_bank_count && first->banks[bank] == second->banks[bank]
                              ? Reply(first->banks[bank])
                              : Reply(nullptr);
    element["place"] = place_of(index, bank, *second, fillable);
    element["name"] = slot.name ? Reply(*slot.name) : Reply(nullptr);
    element["bars"] = slot.name ? Reply(slot.bars) : Reply(nullptr);
    // Adds `state` and whichever of `reason`, `fingerprint` or `shipped` came with it; states[k]
    // belongs to slots[k] because the first pass pushed exactly one entry per slot.
    for (auto& [key, value] : states[k].items()) element[key] = value;
    answer.push_back(std::move(element));
  }
  return answer;
}

}  // namespace

CommandResult cmd_soundswitch_autoloop_slots(Cmd& c) {
  LUMIKO_TRY(path, path_arg(c.call, "path"));
  auto backups = soundswitch_backups_dir(c.app);
  if (!backups) return std::unexpected(std::move(backups.error()));
  // The work captures copies, the hook included, so it needs neither the command nor the host once
  // it runs on the pool.
  return run_blocking(c, [path, backups = *backups, before = soundswitch_host(c.app).before_read] {
    if (before) before();
    // Each read holds a venues file of up to 64 MiB and 128 autoloop files: few at once.
    const LargeReadTurn turn;
    // All three reads happen while the one turn is in scope.
    return autoloop_slots(path, backups);
  });
}

}  // namespace lumiko
