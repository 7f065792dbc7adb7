/*
 * Proves that encoded autoloop bytes say what the request asked for and leave the other venues'
 * sections as they were. read_autoloop_for_update parses a file, encodes it again and accepts it
 * only when the same bytes come back; it serves both the current file and the new one.
 * check_autoloop_file reads the new bytes that way and compares them with cues worked out from the
 * request, first for the venue's tracks, then for Main. With a current file, it ends by comparing
 * every other venue's section in both.
 */
#include "lumiko/soundswitch_send/autoloop_check.hpp"

#include <algorithm>
#include <cmath>

#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "lumiko/soundswitch_send/look_encoding.hpp"
#include "send_failures.hpp"

namespace lumiko::soundswitch {
namespace {

using detail::check_failed;

// What a request track asks for, in the file's units. Worked out here from
// the request on its own, not with the build's code, so that the two can
// disagree.
struct ExpectedCues {
  // Flat over all intensity blocks, as the file's track keeps them.
  std::vector<LevelPoint> points;
  std::vector<TimeSpan> intensity_blocks;
  std::vector<ColourBlock> colour_blocks;
  std::vector<StrobeBlock> strobe_blocks;
  std::vector<TimeSpan> position_blocks;
  // Time and Position id. The file's cues hold table references instead, which same_cues resolves
  // before it compares.
  std::vector<std::pair<std::uint32_t, Guid>> position_cues;
  std::vector<MovementBlock> movement_blocks;
};

std::vector<ColourBlock> colours(const std::vector<ColorSpan>& spans) {
  std::vector<ColourBlock> out;
  for (const auto& s : spans) out.push_back({s.start, s.end, colour_word(s.from), colour_word(s.to)});
  return out;
}

std::vector<StrobeBlock> strobes(const std::vector<StrobeSpan>& spans) {
  std::vector<StrobeBlock> out;
  for (const auto& s : spans) out.push_back({s.start, s.end, s.from, s.to});
  return out;
}

std::vector<MovementBlock> movements(const std::vector<MovementSpan>& spans) {
  std::vector<MovementBlock> out;
  for (const auto& s : spans) out.push_back({s.start, s.end, s.speed, s.sizeFrom, s.sizeTo, s.shape, s.reverse});
  return out;
}

std::expected<ExpectedCues, SendError> expected_cues(const AutoloopTrack& track, const std::vector<Guid>& aim_ids) {
  ExpectedCues e;
  for (const auto& block : track.intensity) {
    for (const auto& p : block.points) e.points.push_back({p.time, level_word(p.level)});
    e.intensity_blocks.push_back({block.start, block.end});
  }
  e.colour_blocks = colours(track.colors);
  e.strobe_blocks = strobes(track.strobes);
  for (const auto& span : track.positions) {
    e.position_blocks.push_back({span.start, span.end});
    for (const auto& cue : span.cues) {
      if (cue.aim) {
        if (*cue.aim >= aim_ids.size()) return check_failed("an aim without its Position");
        e.position_cues.emplace_back(cue.time, aim_ids[*cue.aim]);
      } else if (cue.position) {
        e.position_cues.emplace_back(cue.time, *cue.position);
      }
    }
  }
  e.movement_blocks = movements(track.movements);
  return e;
}

// Resolves each position cue through the track's own table, so a cue with the right time but a
// reference to the wrong entry still fails.
bool same_cues(const NodeTrack& track, const ExpectedCues& e) {
  if (track.points != e.points || track.intensity_blocks != e.intensity_blocks ||
      track.colour_blocks != e.colour_blocks || track.strobe_blocks != e.strobe_blocks ||
      track.position_blocks != e.position_blocks)
    return false;
  const auto ids = ids_for_nodes(track.positions.entries, track.position_cues);
  // Equal sizes are settled first because the loop uses one index for both lists.
  if (ids.size() != e.position_cues.size()) return false;
  for (std::size_t n = 0; n < ids.size(); ++n) {
    if (track.position_cues[n].time != e.position_cues[n].first) return false;
    // A reference that resolves to no id counts as a difference.
    if (!ids[n] || *ids[n] != e.position_cues[n].second) return false;
  }
  return track.movement_blocks == e.movement_blocks;
}

// A section's bytes with its movement blocks' numbers and own offsets zeroed:
// the two fields that change when the section moves in the file.
std::vector<std::uint8_t> section_bytes(const EncodedAutoloopFile& file, const ByteRange& range) {
  // Works on a copy, so the encoded file itself keeps its real numbers and offsets.
  std::vector<std::uint8_t> out(file.bytes.begin() + static_cast<std::ptrdiff_t>(range.start),
                                file.bytes.begin() + static_cast<std::ptrdiff_t>(range.end));
  for (std::uint32_t offset : file.movement_offsets) {
    // The offsets count from the start of the file and cover all its movement blocks; those
    // outside this section are skipped.
    if (offset < range.start || offset >= range.end) continue;
    // Each field is four bytes, at the block's start and 12 bytes further on. In a section
    // starting at 1000, a block at 1040 has bytes 40 to 43 and 52 to 55 of the copy zeroed.
    for (std::size_t at : {offset - range.start, offset - range.start + 12})
      if (at + 4 <= out.size()) std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), 4, 0);
  }
  return out;
}

// Keeps file order, so comparing two such lists shows a section that was added, lost or moved.
std::vector<Guid> other_venues(const AutoloopFile& file, const Guid& venue) {
  std::vector<Guid> out;
  for (const auto& section : file.sections)
    if (section.venue != venue) out.push_back(section.venue);
  return out;
}

std::expected<void, SendError> check_other_sections(const AutoloopForUpdate& current, const AutoloopForUpdate& made,
                                                    const Guid& venue) {
  if (other_venues(made.file, venue) != other_venues(current.file, venue)) return check_failed("the other venues' sections");
  for (std::size_t c = 0; c < current.file.sections.size(); ++c) {
    const auto& old_section = current.file.sections[c];
    if (old_section.venue == venue) continue;
    const auto found = std::find_if(made.file.sections.begin(), made.file.sections.end(),
                                    [&](const VenueSection& s) { return s.venue == old_section.venue; });
    if (found == made.file.sections.end()) return check_failed("the other venues' sections");
    // `section_ranges` is indexed like `sections`. The index can differ between the two files: a
    // section inserted at 0 moves the old section 0 to 1.
    const auto n = static_cast<std::size_t>(found - made.file.sections.begin());
    if (found->tracks != old_section.tracks ||
        section_bytes(made.encoded, made.encoded.section_ranges[n]) !=
            section_bytes(current.encoded, current.encoded.section_ranges[c]))
      return check_failed("another venue's section changed");
  }
  return {};
}

}  // namespace

// Stretches a level from 0 to 1 over the whole 32-bit range: 0 gives 0, 0.5 gives 2147483648
// (2147483647.5 rounded away from zero) and 1 gives 4294967295.
std::uint32_t level_word(double level) {
  const double v = std::round(level * 4294967295.0);
  // Written as a negation so that NaN also lands here; converting NaN or a negative value to an
  // unsigned integer would be undefined.
  if (!(v >= 0)) return 0;
  // Levels above 1 are capped before the cast, which is undefined for values that don't fit.
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

// Getting the same bytes back shows that the parsed model holds all the writer needs for this
// file, so the build can carry its sections into a new one.
std::expected<AutoloopForUpdate, SendError> read_autoloop_for_update(std::string_view file_name, Bytes bytes) {
  auto file = parse_autoloop_file(bytes);
  if (!file) return std::unexpected(SendError{send_errors::AutoloopFormat{std::string(file_name), file.error()}});
  auto encoded = encode_autoloop_file(*file);
  if (!encoded) return std::unexpected(encoded.error());
  // The form with both ends also compares the lengths, so extra bytes after the encoded part fail
  // too.
  if (!std::equal(encoded->bytes.begin(), encoded->bytes.end(), bytes.begin(), bytes.end()))
    return check_failed("an autoloop the writer doesn't give back");
  return AutoloopForUpdate{std::move(*file), std::move(*encoded)};
}

// Expects `view` as read_venue_view sorts it; `current` is null when the slot had no file. The
// first mismatch ends the check with an error naming the part that differs.
std::expected<void, SendError> check_autoloop_file(const VenueView& view, const AutoloopForUpdate* current,
                                                   const EncodedAutoloopFile& made, const AutoloopToSend& request,
                                                   const std::vector<Guid>& aim_ids) {
  // 1. Read back.
  const auto read = read_autoloop_for_update(autoloop_file_name(request.slot), made.bytes);
  // The parse error itself is dropped: these bytes come from the encoder, so failing to read them
  // is a failed check and not a bad input file.
  if (!read) return check_failed("autoloop read back");
  const AutoloopFile& n = read->file;
  // 2.
  if (n.sub_version != 13 || n.bars != request.bars) return check_failed("sub-version or length read back");
  // 3.
  const auto section = std::find_if(n.sections.begin(), n.sections.end(),
                                    [&](const VenueSection& s) { return s.venue == request.venue; });
  if (section == n.sections.end()) return check_failed("the venue's section read back");
  // 4.
  const auto& tracks = section->tracks;
  // The count is compared first because the loop indexes the view's nodes with the track's index.
  if (tracks.size() != view.nodes.size()) return check_failed("a track per node read back");
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].node != view.nodes[i].number || tracks[i].kept != view.nodes[i].parent)
      return check_failed("a track per node read back");
  }
  // 5.
  for (const auto& track : tracks) {
    // The table must match on tracks without cues as well, since every track carries it.
    if (track.positions.entries != view.positions) return check_failed("a track's Positions");
    const auto asked = std::find_if(request.tracks.begin(), request.tracks.end(),
                                    [&](const AutoloopTrack& t) { return t.node == track.node; });
    if (asked == request.tracks.end()) {
      // Cues left on a node that the request doesn't mention show up here.
      if (!track.empty()) return check_failed("a track with cues nobody asked for");
      continue;
    }
    const auto expected = expected_cues(*asked, aim_ids);
    if (!expected) return std::unexpected(expected.error());
    if (!same_cues(track, *expected)) return check_failed("a track's cues read back");
  }
  // 6.
  for (const auto& asked : request.tracks) {
    if (std::none_of(tracks.begin(), tracks.end(), [&](const NodeTrack& t) { return t.node == asked.node; }))
      return check_failed("a track asked for read back");
  }
  // 7.
  std::vector<LevelPoint> main_points;
  for (const auto& p : request.main.intensity) main_points.push_back({p.time, level_word(p.level)});
  const auto& main = n.main;
  // Main stands for no node, so its `kept` must be 0. It must have no position or attribute cues,
  // while both tables still equal the view's.
  if (main.kept != 0 || main.points != main_points || main.colour_blocks != colours(request.main.colors) ||
      main.strobe_blocks != strobes(request.main.strobes) ||
      main.movement_blocks != movements(request.main.movements) || !main.position_cues.empty() ||
      !main.attribute_cues.empty() || main.positions.entries != view.positions ||
      main.attributes.entries != view.attributes)
    return check_failed("the Main track's cues read back");
  // 8.
  if (current) return check_other_sections(*current, *read, request.venue);
  // Step 3 has found the venue's section, so a count of one means that it stands alone.
  if (n.sections.size() != 1) return check_failed("a new autoloop's sections");
  return {};
}

}  // namespace lumiko::soundswitch
