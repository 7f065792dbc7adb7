#pragma once

// The look send: which slots may be written and which Position each aim
// gets, what the log records of it, its answer, and the whole send in its
// order on disk (backups, log, venues file).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch_send/placement.hpp"
#include "lumiko/soundswitch_send/request.hpp"
#include "lumiko/soundswitch_send/send_context.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"

namespace lumiko::soundswitch {

// One element of the look send's answer, in request order.
struct LookSendResult {
  std::uint32_t slot = 0;
  bool replaced = false;           // the slot held the program's earlier look
  std::optional<Guid> position;    // the Position of the look's aim
  friend bool operator==(const LookSendResult&, const LookSendResult&) = default;
};

// The log's record of a Position a send placed: its id, the aim's name and
// the digest of its record in the new venues file.
[[nodiscard]] SentPosition sent_position(Bytes new_venues, const PlacedPosition& placed, std::string name);

// The first candidate whose Position is still in the file, unchanged since
// the program wrote it, and whose record the aim encodes to exactly; or none.
[[nodiscard]] std::optional<SentPosition> find_reusable_position(const std::vector<SentPosition>& candidates,
                                                                 Bytes venues, const PositionList& positions,
                                                                 const Guid& venue, const AimToSend& aim);

// Per look: whether its slot may be written (SlotTaken when it holds a look
// the program didn't write) and which Position its aim gets.
[[nodiscard]] std::expected<std::vector<LookPlacement>, SendError> decide_looks(
    Bytes venues, const SendLog& log, const std::vector<LookToSend>& looks, const SendContext& context);

// The log's records of the looks, read from the new venues file.
[[nodiscard]] std::expected<std::vector<LookEntry>, SendError> record_looks(Bytes new_venues,
                                                                          const std::vector<LookPlacement>& placements,
                                                                          const std::vector<PlacedLook>& placed);

// Pairs each placement with the placed look at the same position.
[[nodiscard]] std::vector<LookSendResult> look_send_results(const std::vector<LookPlacement>& placements,
                                                            const std::vector<PlacedLook>& placed);

// The whole look send into the project at `path`, under the send lock.
[[nodiscard]] std::expected<std::vector<LookSendResult>, SendError> look_send(const SendContext& context,
                                                                             std::string_view path,
                                                                             const std::vector<LookToSend>& looks);

}  // namespace lumiko::soundswitch
