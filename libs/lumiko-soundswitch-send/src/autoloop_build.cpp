/*
 * Turns a request into the complete bytes of one autoloop file, starting from the venues file and,
 * when the slot already holds a file, from that file too. read_venue_view collects the venue's
 * nodes, Positions and attribute cues in sorted order, and the lookups in the other helpers depend
 * on that order. build_autoloop_file makes one track per node and the Main track, puts the venue's
 * section among those of the current file and encodes the result. The bytes are returned only
 * after check_autoloop_file has accepted them; the first failure ends the build with its
 * SendError.
 */
#include "lumiko/soundswitch_send/autoloop_build.hpp"

#include <algorithm>

#include "lumiko/soundswitch/attribute_cues.hpp"
#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/look_encoding.hpp"
#include "send_failures.hpp"

namespace lumiko::soundswitch {
namespace {

using detail::check_failed;
using detail::venue_file;

// Compares the id alone, so a search key can carry any reference. The sort in read_venue_view and
// the search in reference_of must share this order.
bool by_id(const TableEntry& a, const TableEntry& b) { return a.id < b.id; }
bool same_id(const TableEntry& a, const TableEntry& b) { return a.id == b.id; }

// Whether the head's node is `node` or lies below it, following parents
// through the view's nodes; at most one step more than the tree has nodes.
bool under(const VenueView& view, std::uint32_t head, std::uint32_t node) {
  std::uint32_t at = head;
  // The cap ends the walk when parents form a loop; a chain without one passes each node at most
  // once and fits within it.
  for (std::size_t steps = 0; steps <= view.nodes.size(); ++steps) {
    if (at == node) return true;
    // Needs the nodes sorted by number, as read_venue_view leaves them.
    const auto found = std::lower_bound(view.nodes.begin(), view.nodes.end(), at,
                                        [](const TreeNode& n, std::uint32_t number) { return n.number < number; });
    // A parent number that no node carries is the top of the chain: the walk ended without meeting
    // `node`.
    if (found == view.nodes.end() || found->number != at) return false;
    at = found->parent;
  }
  return false;
}

// Position cues in the file hold the Position's index, not its id, so the id is exchanged here for
// the index read from the venues file. read_venue_view refuses duplicate ids, so the first hit is
// the only one.
std::expected<std::uint32_t, SendError> reference_of(const VenueView& view, const Guid& id) {
  const auto found = std::lower_bound(view.positions.begin(), view.positions.end(), TableEntry{id, 0}, by_id);
  if (found == view.positions.end() || found->id != id)
    return std::unexpected(SendError{send_errors::PositionMissing{id}});
  return found->reference;
}

// The overloads append in request order and the check compares the lists element by element, so
// the order must not change here.
void convert(const std::vector<ColorSpan>& in, std::vector<ColourBlock>& out) {
  for (const auto& s : in) out.push_back({s.start, s.end, colour_word(s.from), colour_word(s.to)});
}
void convert(const std::vector<StrobeSpan>& in, std::vector<StrobeBlock>& out) {
  for (const auto& s : in) out.push_back({s.start, s.end, s.from, s.to});
}
void convert(const std::vector<MovementSpan>& in, std::vector<MovementBlock>& out) {
  for (const auto& s : in) out.push_back({s.start, s.end, s.speed, s.sizeFrom, s.sizeTo, s.shape, s.reverse});
}

// Makes the track of one node. A node the request doesn't mention still gets its track, with the
// Position table and no cues, because the section must hold a track for every node of the venue.
std::expected<NodeTrack, SendError> node_track(const VenueView& view, const TreeNode& node,
                                               const AutoloopToSend& request, const std::vector<Guid>& aim_ids) {
  NodeTrack track;
  track.node = node.number;
  track.kept = node.parent;
  track.positions.entries = view.positions;
  const auto asked = std::find_if(request.tracks.begin(), request.tracks.end(),
                                  [&](const AutoloopTrack& t) { return t.node == node.number; });
  if (asked == request.tracks.end()) return track;
  // Points of all blocks go into one flat list while each block leaves only its span: blocks of 2
  // and 3 points give 5 points and 2 spans.
  for (const auto& block : asked->intensity) {
    for (const auto& p : block.points) track.points.push_back({p.time, level_word(p.level)});
    track.intensity_blocks.push_back({block.start, block.end});
  }
  convert(asked->colors, track.colour_blocks);
  convert(asked->strobes, track.strobe_blocks);
  for (const auto& span : asked->positions) {
    track.position_blocks.push_back({span.start, span.end});
    for (const auto& cue : span.cues) {
      Guid id{};
      // The aim wins when a cue carries both an aim and a Position; expected_cues decides in the
      // same order, and the two must agree.
      if (cue.aim) {
        const std::uint32_t k = *cue.aim;
        if (k >= request.aims.size()) return check_failed("an aim without its Position");
        const auto& heads = request.aims[k].heads;
        // One head on or below this node is enough: a group's track accepts an aim whose only
        // matching head lies two levels down, while a track on a neighbouring branch refuses it.
        if (std::none_of(heads.begin(), heads.end(), [&](const AimedHead& h) { return under(view, h.node, node.number); }))
          return std::unexpected(SendError{send_errors::Invalid{"a cue's aim has no head on its track"}});
        if (k >= aim_ids.size()) return check_failed("an aim without its Position");
        // `aim_ids` runs parallel to the request's aims: entry k is the Position made for aim k.
        id = aim_ids[k];
      } else if (cue.position) {
        id = *cue.position;
      } else {
        return std::unexpected(SendError{send_errors::Invalid{"position cues"}});
      }
      const auto reference = reference_of(view, id);
      if (!reference) return std::unexpected(reference.error());
      track.position_cues.push_back({cue.time, *reference});
    }
  }
  convert(asked->movements, track.movement_blocks);
  return track;
}

// Main intensity is a plain list of points without block spans. The track gets no position or
// attribute cues, yet both tables are filled, since the check expects them equal to the view's.
MainTrack main_track(const VenueView& view, const MainCues& main) {
  MainTrack track;
  for (const auto& p : main.intensity) track.points.push_back({p.time, level_word(p.level)});
  convert(main.colors, track.colour_blocks);
  convert(main.strobes, track.strobe_blocks);
  convert(main.movements, track.movement_blocks);
  track.positions.entries = view.positions;
  track.attributes.entries = view.attributes;
  return track;
}

// Where a section for `venue` goes among `sections` that lack it: right after
// the last section (walking from the end) whose venue stands earlier in the
// venues file, else first.
std::size_t insertion_point(const std::vector<VenueSection>& sections, const std::vector<Guid>& venues,
                            const Guid& venue) {
  // read_venue_view has already refused a venue missing from this list, so `mine` points at a real
  // entry and iterator order stands for file order.
  const auto mine = std::find(venues.begin(), venues.end(), venue);
  // With venues A, B, C, D and sections A, D, a section for C passes D, stops at A and goes in at
  // index 1. A section whose venue isn't in the list is passed over.
  for (std::size_t n = sections.size(); n-- > 0;) {
    const auto theirs = std::find(venues.begin(), venues.end(), sections[n].venue);
    if (theirs != venues.end() && theirs < mine) return n + 1;
  }
  return 0;
}

}  // namespace

std::expected<VenueView, SendError> read_venue_view(Bytes venues, const Guid& venue) {
  VenueView view;
  view.venue = venue;
  const auto strings = scan_strings(venues);
  const auto found = find_venues(venues, strings);
  // This list stays unsorted: insertion_point reads the venues' order from it.
  for (const auto& lights : read_venue_lights(venues, strings, found)) view.venues.push_back(lights.id);
  if (std::find(view.venues.begin(), view.venues.end(), venue) == view.venues.end())
    return venue_file({VenueFileErrorKind::NoVenue, venue, 0});
  const auto record = require_venue(found, venue);
  if (!record) return venue_file(record.error());
  auto nodes = read_light_tree(venues, *record);
  if (!nodes) return venue_file(nodes.error());
  view.nodes = std::move(*nodes);
  // Sorted for the search in `under`. The section's tracks take the same order, and the check
  // compares tracks and nodes index by index.
  std::stable_sort(view.nodes.begin(), view.nodes.end(),
                   [](const TreeNode& a, const TreeNode& b) { return a.number < b.number; });
  const auto positions = read_positions(venues);
  if (!positions) return venue_file(positions.error());
  const auto attributes = read_attribute_cues(venues);
  if (!attributes) return venue_file(attributes.error());
  for (const auto& p : positions->records) view.positions.push_back({p.id, p.index});
  for (const auto& a : attributes->cues) view.attributes.push_back({a.id, a.index});
  std::stable_sort(view.positions.begin(), view.positions.end(), by_id);
  std::stable_sort(view.attributes.begin(), view.attributes.end(), by_id);
  // Sorting has made equal ids neighbours. A duplicate would leave it open which index a cue
  // should refer to, so the whole view is refused.
  if (std::adjacent_find(view.positions.begin(), view.positions.end(), same_id) != view.positions.end())
    return check_failed("a Position twice in the venue file");
  if (std::adjacent_find(view.attributes.begin(), view.attributes.end(), same_id) != view.attributes.end())
    return check_failed("an attribute cue twice in the venue file");
  return view;
}

// Gives a model with a single section whose tracks carry no cues but do carry the full tables;
// encoding is left to the caller.
AutoloopFile blank_autoloop_file(const VenueView& view, std::uint32_t bars) {
  AutoloopFile file;
  file.sub_version = 13;
  file.bars = bars;
  VenueSection section{view.venue, {}};
  for (const auto& node : view.nodes) {
    NodeTrack track;
    track.node = node.number;
    track.kept = node.parent;
    track.positions.entries = view.positions;
    section.tracks.push_back(std::move(track));
  }
  file.sections.push_back(std::move(section));
  file.main.positions.entries = view.positions;
  file.main.attributes.entries = view.attributes;
  return file;
}

std::expected<std::vector<std::uint8_t>, SendError> build_autoloop_file(Bytes venues, std::optional<Bytes> current,
                                                                        const AutoloopToSend& request,
                                                                        const std::vector<Guid>& aim_ids) {
  if (auto valid = check_autoloop_request(request); !valid) return std::unexpected(valid.error());
  if (aim_ids.size() != request.aims.size()) return check_failed("a Position per aim");
  const auto view = read_venue_view(venues, request.venue);
  if (!view) return std::unexpected(view.error());
  // The loop below goes through the venue's nodes and would silently drop a request track for a
  // node that doesn't exist, so that is caught first.
  for (const auto& track : request.tracks) {
    if (std::none_of(view->nodes.begin(), view->nodes.end(), [&](const TreeNode& n) { return n.number == track.node; }))
      return std::unexpected(SendError{send_errors::UnknownNode{track.node}});
  }
  VenueSection section{request.venue, {}};
  for (const auto& node : view->nodes) {
    auto track = node_track(*view, node, request, aim_ids);
    if (!track) return std::unexpected(track.error());
    section.tracks.push_back(std::move(*track));
  }
  AutoloopFile model;
  model.sub_version = 13;
  model.bars = request.bars;
  // The Main track comes from the request alone; cues of the current file's Main track are not
  // carried over.
  model.main = main_track(*view, request.main);
  std::optional<AutoloopForUpdate> old;
  if (current) {
    auto read = read_autoloop_for_update(autoloop_file_name(request.slot), *current);
    if (!read) return std::unexpected(read.error());
    old = std::move(*read);
    // Carried sections end up in a file marked 13, so a current file with another sub-version is
    // refused rather than relabelled.
    if (old->file.sub_version != 13) return check_failed("a sub-version lumiko doesn't write");
    // The length belongs to the whole file, so a new one would also change the other venues'
    // loops. Going from 4 bars to 8 fails with LengthDiffers {slot, 4} once another venue has a
    // track with cues; sections with only empty tracks let it pass.
    if (old->file.bars != request.bars) {
      for (const auto& other : old->file.sections) {
        if (other.venue == request.venue) continue;
        if (std::any_of(other.tracks.begin(), other.tracks.end(), [](const NodeTrack& t) { return !t.empty(); }))
          return std::unexpected(SendError{send_errors::LengthDiffers{request.slot, old->file.bars}});
      }
    }
    // Copied, not moved: `old` must stay whole for the comparison in check_autoloop_file.
    model.sections = old->file.sections;
    const auto mine = std::find_if(model.sections.begin(), model.sections.end(),
                                   [&](const VenueSection& s) { return s.venue == request.venue; });
    if (mine != model.sections.end()) {
      // Replacing only the tracks keeps the section at its place among the others.
      mine->tracks = std::move(section.tracks);
    } else {
      const auto at = insertion_point(model.sections, view->venues, request.venue);
      model.sections.insert(model.sections.begin() + static_cast<std::ptrdiff_t>(at), std::move(section));
    }
  } else {
    model.sections.push_back(std::move(section));
  }
  auto encoded = encode_autoloop_file(model);
  if (!encoded) return std::unexpected(encoded.error());
  // A null pointer tells the check that the slot had no file; it then accepts exactly one section.
  if (auto proved = check_autoloop_file(*view, old ? &*old : nullptr, *encoded, request, aim_ids); !proved)
    return std::unexpected(proved.error());
  return std::move(encoded->bytes);
}

}  // namespace lumiko::soundswitch
