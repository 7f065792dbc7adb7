#pragma once

// The autoloop send: each autoloop of a request written into its slot with
// the index files, the Positions its aims need, backups, a send log entry and
// an answer per autoloop.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch_send/placement.hpp"
#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_context.hpp"
#include "lumiko/soundswitch_send/request.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"

namespace lumiko::soundswitch {

// What the send keeps of one autoloop it wrote.
struct AutoloopSent {
  Guid venue{};
  std::uint32_t slot = 0;
  std::string name;
  std::uint32_t bars = 0;
  std::string file_sha256;  // of the built file
  std::string content;      // the built file's autoloop fingerprint
  Replaced replaced;
  std::vector<SentPosition> positions;  // one per aim, in aim order
  std::optional<std::string> fingerprint;  // the request's
};

// One element of the answer.
struct AutoloopSendResult {
  std::uint32_t slot = 0;
  Replaced replaced;
  std::vector<std::string> positions;  // GUID texts, in aim order
  friend bool operator==(const AutoloopSendResult&, const AutoloopSendResult&) = default;
};

// The Position an aim of an autoloop for `venue`'s `slot` gets: one an
// earlier send (not undone) placed for that slot and venue, still unchanged
// and encoding exactly as this aim, else a new id from the context.
[[nodiscard]] std::expected<PositionChoice, SendError> position_id_for_aim(Bytes venues, const PositionList& positions,
                                                                         const Guid& venue, std::uint32_t slot,
                                                                         const AimToSend& aim, const SendLog& log,
                                                                         const SendContext& context);

// The Positions of all aims of a send placed in one go: the placement of the
// look send with no looks.
[[nodiscard]] std::expected<LooksPlaced, SendError> place_positions(Bytes venues,
                                                                  const std::vector<AimPlacement>& aims);

// The SentPosition of each aim from the next placed Positions, at most one per
// aim: id, the aim's name and the digest of the record's bytes in `venues`.
[[nodiscard]] std::vector<SentPosition> sent_positions(const std::vector<AimToSend>& aims,
                                                       std::span<const PlacedPosition> placed, Bytes venues);

// Their ids in order: a build's aim ids.
[[nodiscard]] std::vector<Guid> collect_ids(const std::vector<SentPosition>& positions);

[[nodiscard]] std::vector<AutoloopEntry> autoloop_log_entries(const std::vector<AutoloopSent>& sent);
[[nodiscard]] std::vector<AutoloopSendResult> autoloop_send_results(const std::vector<AutoloopSent>& sent);

// Refuses (ChangedWhileSending) when the venues file or any file of the list
// no longer holds what the send read: its `before`, or absent.
[[nodiscard]] std::expected<void, SendError> check_unchanged_before_write(const Project& project,
                                                                          const std::vector<FileChange>& files);

// Writes the send's files in the list's order (venues file, slot files,
// index files), with read-back and restore.
[[nodiscard]] std::expected<void, SendError> write_autoloop_send(const Project& project,
                                                                 const std::vector<FileChange>& files,
                                                                 const SendStepHooks& hooks = {});

// The whole autoloop send into the project at `path`, under the send lock:
// an answer per autoloop, in request order.
[[nodiscard]] std::expected<std::vector<AutoloopSendResult>, SendError> send_autoloops(
    const SendContext& context, std::string_view path, const std::vector<AutoloopToSend>& autoloops);

}  // namespace lumiko::soundswitch
