#pragma once

// An autoloop send's change to the index file that holds its slot: the
// slot's record with the new name and length and, for a slot that had none, a
// new record and its place in its bank's list. Nothing else of the file may
// change; the update proves it by reading the new bytes back.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch_send/request.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

// The parsed index file, when the writer gives its bytes back exactly:
// AutoloopFormat {file, error} when it doesn't parse, Check "an index file the
// writer doesn't give back" otherwise.
[[nodiscard]] std::expected<AutoloopIndex, SendError> read_index_for_update(std::string_view file_name, Bytes bytes);

// The index file's name for a slot: SoundSwitchAutoLoopsEx.bin from 33 on.
[[nodiscard]] std::string_view index_file_for_slot(std::uint32_t slot);

// The new bytes of the slot's index file, given its current bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SendError> update_index_files(Bytes current,
                                                                                      const AutoloopToSend& request);

}  // namespace lumiko::soundswitch
