#include "lumiko/soundswitch_send/autoloop_send.hpp"

#include <algorithm>

#include "lumiko/soundswitch_send/send_folder.hpp"

namespace lumiko::soundswitch {

std::expected<LooksPlaced, SendError> place_positions(Bytes venues, const std::vector<AimPlacement>& aims) {
  return place_looks_in_venue_file(venues, {}, aims);
}

std::vector<SentPosition> sent_positions(const std::vector<AimToSend>& aims, std::span<const PlacedPosition> placed,
                                         Bytes venues) {
  std::vector<SentPosition> out;
  for (std::size_t n = 0; n < aims.size() && n < placed.size(); ++n) {
    const auto& p = placed[n];
    if (p.start > p.end || p.end > venues.size()) break;
    out.push_back({p.id, aims[n].name, sha256_hex(venues.subspan(p.start, p.end - p.start))});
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

}  // namespace lumiko::soundswitch
