/*
 * Answers two questions about a slot: whether an empty one can be filled, judged from the bank
 * lists of both index files, and whether what a slot holds is something the log says was sent.
 */
#include "lumiko/soundswitch_send/autoloop_slot_state.hpp"

#include <algorithm>

#include "lumiko/soundswitch/autoloop_identity.hpp"

namespace lumiko::soundswitch {
namespace {

bool listed(const BankLists& lists, std::uint32_t index) {
  return std::any_of(lists.begin(), lists.end(), [&](const std::vector<std::uint32_t>& list) {
    return std::find(list.begin(), list.end(), index) != list.end();
  });
}

}  // namespace

// True when list is order with entries left out. The search goes on behind the last match: for
// order {1, 2, 3}, {1, 3} passes and {3, 1} fails.
bool follows_order(const std::vector<std::uint32_t>& list, const std::vector<std::uint32_t>& order) {
  auto at = order.begin();
  for (std::uint32_t entry : list) {
    at = std::find(at, order.end(), entry);
    if (at == order.end()) return false;
    ++at;
  }
  return true;
}

std::string_view empty_slot_reason_word(EmptySlotState state) {
  switch (state) {
    case EmptySlotState::FirstFile:
      return "firstFile";
    case EmptySlotState::StillListed:
      return "stillListed";
    case EmptySlotState::ListOrder:
      return "listOrder";
    case EmptySlotState::Fillable:
      break;
  }
  return {};
}

EmptySlotState empty_slot_state(const BankLists& first, const BankLists& second, std::uint32_t slot) {
  // Comes first, so the bank below stays within 0 to 3: slot 33 gives 0 / 24 = 0 and slot 128
  // gives 95 / 24 = 3.
  if (slot < 33 || slot > 128) return EmptySlotState::FirstFile;
  if (listed(first, slot - 1) || listed(second, slot - 1)) return EmptySlotState::StillListed;
  const std::uint32_t bank = (slot - 33) / 24;
  const auto order = default_bank_order(bank);
  const std::vector<std::uint32_t> first_eight(order.begin(), order.begin() + 8);
  // The first file must list exactly the bank's first eight entries, while the second may lack
  // some as long as the order holds.
  if (first[bank] != first_eight || !follows_order(second[bank], order)) return EmptySlotState::ListOrder;
  return EmptySlotState::Fillable;
}

// Searches from the newest send back and skips undone ones. The pointer leads into log, so it
// holds only while the log's sends stay unchanged.
const AutoloopEntry* last_sent_autoloop(const SendLog& log, std::uint32_t slot, std::string_view name,
                                        std::uint32_t bars, std::string_view fingerprint) {
  for (auto send = log.sends.rbegin(); send != log.sends.rend(); ++send) {
    if (send->undone_at_ms) continue;
    for (const auto& entry : send->autoloops) {
      if (entry.slot == slot && entry.content == fingerprint && entry.name == name && entry.bars == bars) {
        return &entry;
      }
    }
  }
  return nullptr;
}

}  // namespace lumiko::soundswitch
