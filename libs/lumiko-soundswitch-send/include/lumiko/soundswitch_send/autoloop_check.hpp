#pragma once

// An autoloop send writes only what it has proved: a slot's new file is read
// back with the strict reader and compared with the request, with the venue
// as the build saw it and with the slot's current file.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/light_tree.hpp"
#include "lumiko/soundswitch_send/autoloop_writer.hpp"
#include "lumiko/soundswitch_send/request.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

// What an autoloop build knows of the request's venue.
struct VenueView {
  std::vector<Guid> venues;          // every venue of the venues file, in file order
  std::vector<TreeNode> nodes;       // the venue's light tree, ascending number
  std::vector<TableEntry> positions;  // every Position: id and index, ascending id
  std::vector<TableEntry> attributes;  // every attribute cue: id and index, ascending id
  Guid venue{};
};

// A slot file as parsed, with the writer's encoding of it (equal bytes).
struct AutoloopForUpdate {
  AutoloopFile file;
  EncodedAutoloopFile encoded;
};

// Parses a slot file and requires the writer to give its bytes back:
// AutoloopFormat {file name, error}, the writer's own error, or Check "an
// autoloop the writer doesn't give back".
[[nodiscard]] std::expected<AutoloopForUpdate, SendError> read_autoloop_for_update(std::string_view file_name,
                                                                                  Bytes bytes);

// A request level 0..1 as an intensity point's u32: level × 4294967295 to the
// nearest integer, halves away from zero, held to the u32 range.
[[nodiscard]] std::uint32_t level_word(double level);

// Reads the new file E back and compares it with the request, the view and
// the slot's current file C (none for an empty slot). Check with a fixed text
// at the first difference.
[[nodiscard]] std::expected<void, SendError> check_autoloop_file(const VenueView& view,
                                                                 const AutoloopForUpdate* current,
                                                                 const EncodedAutoloopFile& made,
                                                                 const AutoloopToSend& request,
                                                                 const std::vector<Guid>& aim_ids);

}  // namespace lumiko::soundswitch
