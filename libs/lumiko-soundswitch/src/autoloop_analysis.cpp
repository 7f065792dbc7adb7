/*
 * Reduces a parsed autoloop to digests and uses them to tell whether a project slot still holds a
 * factory autoloop. Each venue section and the Main track are hashed from their decoded fields,
 * and the digests are combined into one fingerprint that is compared with the catalogue.
 * load_autoloop_slot drives this for one slot: it looks up the index record, reads the file, and
 * appends one element to the context whatever the outcome. Field order, list counts and domain
 * texts all enter the hashes, so changing them changes the digests and breaks comparison with
 * stored fingerprints.
 */
#include "lumiko/soundswitch/autoloop_analysis.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "sha256.hpp"

namespace lumiko::soundswitch {
namespace {

// Each text is hashed first, so a section and a Main track start from different input even if
// their fields agree.
constexpr std::string_view section_domain = "lumiko autoloop section 1";
constexpr std::string_view main_domain = "lumiko autoloop main track 1";
static_assert(section_domain.size() == 25);
static_assert(main_domain.size() == 28);

// The count goes in before the elements, here and in the other feeders, so that moving an element
// from one list to the next changes the digest.
void feed_points(Sha256& hash, const std::vector<LevelPoint>& points) {
  hash.u64(points.size());
  for (const auto& p : points) {
    hash.u32(p.time);
    hash.u32(p.level);
  }
}

void feed_spans(Sha256& hash, const std::vector<TimeSpan>& spans) {
  hash.u64(spans.size());
  for (const auto& s : spans) {
    hash.u32(s.start);
    hash.u32(s.end);
  }
}

void feed_colours(Sha256& hash, const std::vector<ColourBlock>& blocks) {
  hash.u64(blocks.size());
  for (const auto& b : blocks) {
    for (std::uint32_t v : {b.start, b.end, b.from, b.to}) hash.u32(v);
  }
}

// Each cue as its time and the id its reference resolves to (zeros if none).
void feed_cues(Sha256& hash, const IdTable& table, const std::vector<TableCue>& cues) {
  // References are only numbers local to one table. Hashing the ids instead gives equal digests to
  // two files that number the same Positions differently.
  const auto ids = ids_for_nodes(table.entries, cues);
  hash.u64(cues.size());
  for (std::size_t i = 0; i < cues.size(); ++i) {
    hash.u32(cues[i].time);
    hash.bytes(ids[i].value_or(Guid{}));
  }
}

void feed_strobes(Sha256& hash, const std::vector<StrobeBlock>& blocks) {
  hash.u64(blocks.size());
  for (const auto& b : blocks) {
    hash.u32(b.start);
    hash.u32(b.end);
    hash.f64(b.from);
    hash.f64(b.to);
  }
}

void feed_movements(Sha256& hash, const std::vector<MovementBlock>& blocks) {
  hash.u64(blocks.size());
  for (const auto& b : blocks) {
    hash.u32(b.start);
    hash.u32(b.end);
    for (double v : {b.speed[0], b.speed[1], b.size_from, b.size_to}) hash.f64(v);
    hash.u32(b.reverse ? 1 : 0);
    hash.u32(b.shape);
  }
}

}  // namespace

std::vector<SectionDigest> section_digests(const AutoloopFile& file) {
  std::vector<SectionDigest> out;
  for (const auto& section : file.sections) {
    // The non-empty tracks by node; equal nodes keep their file order.
    std::vector<std::pair<std::uint32_t, std::size_t>> order;
    for (std::size_t i = 0; i < section.tracks.size(); ++i) {
      // A track without content is left out, so its presence in the file doesn't alter the digest.
      if (!section.tracks[i].empty()) order.emplace_back(section.tracks[i].node, i);
    }
    if (order.empty()) continue;
    // Pairs compare by node and then by index, which gives tracks with equal nodes a fixed order
    // without a stable sort.
    std::sort(order.begin(), order.end());
    Sha256 hash;
    hash.text(section_domain);
    hash.u64(order.size());
    for (const auto& [node, i] : order) {
      const NodeTrack& track = section.tracks[i];
      hash.u32(track.node);
      feed_points(hash, track.points);
      feed_spans(hash, track.intensity_blocks);
      feed_colours(hash, track.colour_blocks);
      feed_cues(hash, track.positions, track.position_cues);
      feed_strobes(hash, track.strobe_blocks);
      feed_spans(hash, track.position_blocks);
      feed_movements(hash, track.movement_blocks);
    }
    out.emplace_back(section.venue, hash.hex());
  }
  return out;
}

std::string main_track_digest(const AutoloopFile& file) {
  const MainTrack& main = file.main;
  Sha256 hash;
  hash.text(main_domain);
  hash.u32(file.bars);
  hash.u32(main.kept);
  feed_points(hash, main.points);
  feed_colours(hash, main.colour_blocks);
  feed_cues(hash, main.positions, main.position_cues);
  feed_strobes(hash, main.strobe_blocks);
  feed_movements(hash, main.movement_blocks);
  feed_cues(hash, main.attributes, main.attribute_cues);
  return hash.hex();
}

std::expected<SlotAutoloop, FormatError> read_project_autoloops(std::uint32_t slot, Bytes file,
                                                                std::optional<SlotIndexEntry> record,
                                                                const FactoryCatalogue& catalogue) {
  const auto parsed = parse_autoloop_file(file);
  if (!parsed) return std::unexpected(parsed.error());
  auto sections = section_digests(*parsed);
  // Ordering by venue makes the fingerprint independent of section order in the file. There are no
  // ties, because the parser rejects a second section for a venue.
  std::sort(sections.begin(), sections.end(),
            [](const SectionDigest& a, const SectionDigest& b) { return a.first < b.first; });
  SlotAutoloop out;
  out.fingerprint = autoloop_fingerprint(main_track_digest(*parsed), sections, catalogue.excluded_venues);
  out.bars = parsed->bars;
  // Without an index record, or when its bars differ from the file's, the slot isn't compared with
  // the catalogue and the factory fields keep their defaults.
  if (record && record->bars == parsed->bars) {
    const std::size_t known = catalogue.fingerprints.size();
    const auto name_of = [&](std::uint32_t s) -> const std::string* {
      // Slots count from 1 and the names from 0. A slot outside the names gives null, which
      // matches no name.
      return s >= 1 && s <= catalogue.names.size() ? &catalogue.names[s - 1] : nullptr;
    };
    const auto matches = [&](std::uint32_t c) {
      if (catalogue.fingerprints[c - 1] != out.fingerprint) return false;
      const std::string* own = name_of(c);
      const std::string* here = name_of(slot);
      // The record may carry the name of the candidate or that of the slot it sits in, so a
      // factory loop copied to another slot can match under either.
      return (own && *own == record->name) || (here && *here == record->name);
    };
    std::vector<std::uint32_t> candidates;
    // The slot's own entry is tried first, so it wins when several factory loops share a
    // fingerprint. With slot 3 of 5 the order is 3, 1, 2, 3, 4, 5; the repeat does no harm, since
    // a match on the first 3 has already ended the search.
    if (slot >= 1 && slot <= known) candidates.push_back(slot);
    for (std::uint32_t c = 1; c <= known; ++c) candidates.push_back(c);
    for (std::uint32_t c : candidates) {
      if (matches(c)) {
        out.factory = true;
        out.shipped = c;
        break;
      }
    }
  }
  // This covers every byte of the file, while the fingerprint covers only the decoded fields that
  // were fed to it.
  Sha256 whole;
  whole.bytes(file);
  out.file_sha256 = whole.hex();
  return out;
}

std::string autoloop_file_name(std::uint32_t slot) { return "SSAutoLoop" + std::to_string(slot) + ".ssfile"; }

const IndexRecord* slot_index_record(const AutoloopIndex& first, const AutoloopIndex& second, std::uint32_t slot) {
  // The index counts from 0, so slot 1 is record 0; slot 0 would wrap round to the largest u32.
  if (slot == 0) return nullptr;
  if (const IndexRecord* record = find_index_record(first, slot - 1)) return record;
  return find_index_record(second, slot - 1);
}

// Returns the number of slots in the context after this one is added. Failures are stored in the
// element's outcome and don't stop the caller.
std::size_t load_autoloop_slot(std::uint32_t slot, AutoloopSlotContext& context) {
  AutoloopSlotFile element;
  element.number = slot;
  // Both indexes must be present before either is consulted; otherwise the name, bank and bars
  // keep their defaults.
  const IndexRecord* record =
      context.first && context.second ? slot_index_record(*context.first, *context.second, slot) : nullptr;
  if (record) {
    element.name = record->name;
    element.bank = record->bank;
    element.bars = record->bars;
  }
  const auto path = context.folder / autoloop_file_name(slot);
  std::error_code error;
  // The link itself is examined, not its target, so a dangling link doesn't count as absent here
  // and goes on to the read.
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || status.type() == std::filesystem::file_type::not_found) {
    element.outcome = AbsentFile{};
  } else if (auto read = read_stable_file(path, autoloop_file_cap); !read) {
    element.outcome = std::move(read.error());
  } else {
    std::optional<SlotIndexEntry> entry;
    if (record) entry = SlotIndexEntry{record->name, record->bars};
    // Used when the context has no catalogue, so that the file is still analysed and hashed.
    static const FactoryCatalogue none;
    auto analysed = read_project_autoloops(slot, read->bytes, entry, context.catalogue ? *context.catalogue : none);
    if (analysed) {
      element.outcome = std::move(*analysed);
    } else {
      element.outcome = analysed.error();
    }
  }
  context.slots.push_back(std::move(element));
  return context.slots.size();
}

}  // namespace lumiko::soundswitch
