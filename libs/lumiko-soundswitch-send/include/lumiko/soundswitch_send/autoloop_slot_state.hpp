#pragma once

// What an autoloop send may do with a slot: whether an empty slot is one it
// fills, and which of the log's autoloops a slot still holds.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch_send/send_log.hpp"

namespace lumiko::soundswitch {

using BankLists = std::array<std::vector<std::uint32_t>, 4>;

// Whether `list` is a subsequence of `order`: its entries found in `order`'s
// order, walking `order` once.
[[nodiscard]] bool follows_order(const std::vector<std::uint32_t>& list, const std::vector<std::uint32_t>& order);

// For a slot with neither an index record nor a file.
enum class EmptySlotState { Fillable, FirstFile, StillListed, ListOrder };

// "firstFile", "stillListed", "listOrder"; empty for Fillable.
[[nodiscard]] std::string_view empty_slot_reason_word(EmptySlotState state);

// `first` and `second` are the bank lists of SoundSwitchAutoLoops.bin and
// SoundSwitchAutoLoopsEx.bin, bank 0 first.
[[nodiscard]] EmptySlotState empty_slot_state(const BankLists& first, const BankLists& second, std::uint32_t slot);

// The newest autoloop of a send not undone with that slot, content, record
// name (byte for byte) and bars; the venue is not compared.
[[nodiscard]] const AutoloopEntry* last_sent_autoloop(const SendLog& log, std::uint32_t slot, std::string_view name,
                                                      std::uint32_t bars, std::string_view fingerprint);

}  // namespace lumiko::soundswitch
