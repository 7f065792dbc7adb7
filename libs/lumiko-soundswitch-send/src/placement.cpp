/*
 * Builds a new venue file in memory from the old one, with looks written into their Static Look
 * slots and aims written as Positions. The request is checked against the old file, the
 * replacements are collected as byte ranges in old offsets, and the file is copied once with those
 * ranges exchanged. New offsets are noted during the copy, or worked out afterwards for Positions
 * that are reused. The old bytes stay unchanged, and the result is returned only after
 * check_new_venue_file has accepted it.
 */
#include "lumiko/soundswitch_send/placement.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "lumiko/soundswitch/position_list.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/untouched_slot.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/look_encoding.hpp"
#include "lumiko/soundswitch_send/read_back.hpp"
#include "lumiko/soundswitch_send/venue_directory.hpp"
#include "read_back_reuse.hpp"
#include "send_failures.hpp"

namespace lumiko::soundswitch {
namespace {

using Unexpected = std::unexpected<SendError>;

using detail::check_failed;
using detail::fail;
using detail::invalid;
using detail::venue_file;

// The venues of the file with the (node, cell) pairs of their lights.
struct VenueCells {
  std::vector<Venue> venues;
  std::vector<VenueLights> lights;  // one per venue, same order

  // The cells of the first venue with that id, or NoVenue.
  [[nodiscard]] std::expected<std::vector<VenueCell>, VenueFileError> cells_of(const Guid& id) const {
    const auto venue = require_venue(venues, id);
    if (!venue) return std::unexpected(venue.error());
    // A venue without lights gives an empty list and no error; a cell looked up in it is then
    // reported as unknown.
    std::vector<VenueCell> cells;
    for (std::size_t i = 0; i < venues.size(); ++i) {
      if (venues[i].id != id) continue;
      for (const auto& light : lights[i].lights) cells.insert(cells.end(), light.cells.begin(), light.cells.end());
      break;
    }
    return cells;
  }
};

// The result points into the vector, so it must not outlive it or any change to it.
const VenueCell* cell_numbered(const std::vector<VenueCell>& cells, std::uint32_t cell) {
  const auto it = std::find_if(cells.begin(), cells.end(), [&](const VenueCell& c) { return c.cell == cell; });
  return it == cells.end() ? nullptr : &*it;
}

bool has_node(const std::vector<VenueCell>& cells, std::uint32_t node) {
  return std::any_of(cells.begin(), cells.end(), [&](const VenueCell& c) { return c.node == node; });
}

bool has_pair(const std::vector<VenueCell>& cells, std::uint32_t node, std::uint32_t cell) {
  return std::any_of(cells.begin(), cells.end(), [&](const VenueCell& c) { return c.node == node && c.cell == cell; });
}

// Node and cell must occur together. With the pairs (3, 7) and (4, 8), a head with node 3 and cell
// 8 is refused although both numbers exist. The slot record stores the cell and the Position the
// node, so a wrong pair would make the two disagree.
std::expected<void, SendError> check_heads(const std::vector<VenueCell>& cells, const AimToSend& aim) {
  for (const auto& head : aim.heads) {
    if (!has_pair(cells, head.node, head.cell)) return fail({send_errors::UnknownHead{head.cell, head.node}});
  }
  return {};
}

const PositionRecord* position_with_id(const PositionList& list, const Guid& id) {
  const auto it = std::find_if(list.records.begin(), list.records.end(),
                               [&](const PositionRecord& r) { return r.id == id; });
  return it == list.records.end() ? nullptr : &*it;
}

// An aim that becomes a Position, with the venue of its heads.
struct AimToPlace {
  // Borrowed from the looks or aims of the caller, which outlive the list.
  const AimToSend* aim = nullptr;
  Guid venue{};
  PositionChoice choice;
};

// How much a change lengthens the file (negative when it shortens it).
std::int64_t length_change(const VenueFileChange& change) {
  // Both sizes become signed before the subtraction, which could wrap otherwise. Replacing
  // 100..140 with 30 bytes gives -10.
  return static_cast<std::int64_t>(change.bytes.size()) - static_cast<std::int64_t>(change.end - change.start);
}

}  // namespace

// Refuses an empty list, while the function below accepts one, as it may have nothing but aims to
// place.
std::expected<LooksPlaced, SendError> place_looks(Bytes venues, const std::vector<LookPlacement>& looks) {
  if (looks.empty()) return invalid("no looks");
  return place_looks_in_venue_file(venues, looks, {});
}

// Steps 1 to 5 check and read, 6 to 8 collect changes, 9 and 10 test them as a whole, 11 and 12
// build the file and its offsets, and the rest report and prove the result. Until the return just
// local data changes, so an error at any step leaves nothing to undo.
std::expected<LooksPlaced, SendError> place_looks_in_venue_file(Bytes venues, const std::vector<LookPlacement>& looks,
                                                                const std::vector<AimPlacement>& aims) {
  // 1. The venues and their lights.
  VenueCells file;
  {
    // One scan serves both readers, and the strings are released at the end of this block.
    const auto strings = scan_strings(venues);
    file.venues = find_venues(venues, strings);
    file.lights = read_venue_lights(venues, strings, file.venues);
  }

  // 2. Aims without looks.
  for (const auto& placement : aims) {
    if (auto checked = check_aim(placement.aim); !checked) return fail(std::move(checked.error()));
    const auto cells = file.cells_of(placement.venue);
    if (!cells) return venue_file(cells.error());
    if (auto heads = check_heads(*cells, placement.aim); !heads) return fail(std::move(heads.error()));
  }

  // 3. Looks, each against its venue.
  std::vector<std::vector<VenueCell>> look_cells;
  look_cells.reserve(looks.size());
  for (std::size_t i = 0; i < looks.size(); ++i) {
    const LookToSend& look = looks[i].look;
    if (auto checked = check_look_request(look); !checked) return fail(std::move(checked.error()));
    // Two looks for one slot would replace the same bytes twice. The same slot number in two
    // different venues is fine.
    for (std::size_t j = 0; j < i; ++j) {
      if (looks[j].look.venue == look.venue && looks[j].look.slot == look.slot) return invalid("a slot twice");
    }
    auto cells = file.cells_of(look.venue);
    if (!cells) return venue_file(cells.error());
    for (const auto& light : look.lights) {
      if (!cell_numbered(*cells, light.cell)) return fail({send_errors::UnknownCell{light.cell}});
    }
    for (const auto& movement : look.movements) {
      if (!cell_numbered(*cells, movement.cell)) return fail({send_errors::UnknownCell{movement.cell}});
    }
    for (const auto& attribute : look.attributes) {
      if (!has_node(*cells, attribute.node)) return fail({send_errors::UnknownNode{attribute.node}});
    }
    if (look.aim) {
      if (auto heads = check_heads(*cells, *look.aim); !heads) return fail(std::move(heads.error()));
    }
    // Added once per look, so in step 4 look_cells[i] belongs to looks[i].
    look_cells.push_back(std::move(*cells));
  }

  // 4. Named positions: the Position must hold pan and tilt for the node of
  // the cell in this venue.
  std::optional<PositionList> positions;
  // Reads on the first call and returns at once after that, so both step 4 and step 8 can call it.
  // Without named positions or aims the list is not read here.
  const auto read_position_list = [&]() -> std::expected<void, SendError> {
    if (positions) return {};
    auto list = read_positions(venues);
    if (!list) return venue_file(list.error());
    positions = std::move(*list);
    return {};
  };
  const bool any_named = std::any_of(looks.begin(), looks.end(), [](const LookPlacement& p) {
    return !p.look.positions.empty();
  });
  if (any_named) {
    if (auto read = read_position_list(); !read) return fail(std::move(read.error()));
    for (std::size_t i = 0; i < looks.size(); ++i) {
      for (const auto& named : looks[i].look.positions) {
        // A slot refers to lights by cell but a Position by node, so the cell is translated first.
        const VenueCell* cell = cell_numbered(look_cells[i], named.cell);
        if (!cell) return fail({send_errors::UnknownCell{named.cell}});
        const PositionRecord* record = position_with_id(*positions, named.position);
        // Venue and node must match within the same venue entry. A missing record, one for another
        // venue and one without this node all end in the same error.
        const bool holds = record && std::any_of(record->venues.begin(), record->venues.end(),
                                                 [&](const PositionVenue& v) {
                                                   return v.venue == looks[i].look.venue &&
                                                          std::any_of(v.heads.begin(), v.heads.end(),
                                                                      [&](const PositionHead& h) {
                                                                        return h.node == cell->node;
                                                                      });
                                                 });
        if (!holds) return fail({send_errors::PositionGone{named.cell}});
      }
    }
  }

  // 5. The slot runs of the looks' venues, each read once.
  std::vector<StaticLookSlots> runs;
  for (const auto& placement : looks) {
    const Guid& venue = placement.look.venue;
    if (std::any_of(runs.begin(), runs.end(), [&](const StaticLookSlots& r) { return r.venue == venue; })) continue;
    auto run = read_static_look_slots(venues, venue);
    if (!run) return venue_file(run.error());
    runs.push_back(std::move(*run));
  }

  // 6. Each look's slot record and look block.
  std::vector<VenueFileChange> changes;
  // Two changes per look, and one for the tail of the Position list.
  changes.reserve(2 * looks.size() + 1);
  for (std::size_t i = 0; i < looks.size(); ++i) {
    const LookToSend& look = looks[i].look;
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const StaticLookSlots& r) {
      return r.venue == look.venue;
    });
    if (run == runs.end()) return check_failed("slots");
    const auto record = std::find_if(run->slots.begin(), run->slots.end(), [&](const SlotRecord& r) {
      return r.number == look.slot;
    });
    if (record == run->slots.end() || look.slot > run->table.size()) return invalid("slot");
    // The log is not known here. For a look marked as replaced, the caller has already decided
    // that the slot may be overwritten.
    if (!looks[i].replaced && !slot_is_untouched(*run, look.slot)) return fail({send_errors::SlotTaken{look.slot}});
    std::optional<Guid> position;
    if (look.aim) {
      if (looks[i].position.kind == PositionChoice::Kind::None) return invalid("aim without a Position mode");
      // The id is settled in advance for new and reused Positions alike, so the slot record can
      // name a Position that step 8 has yet to build.
      position = looks[i].position.id;
    }
    // The label carries the look's index, so that the splice can report where this record lands in
    // the new file.
    changes.push_back({record->start, record->end, encode_slot_record(look, position), VenueFileChange::Slot{i}});
    // Slot numbers count from 1: slot 5 has its block in table[4], and a slot equal to the table's
    // size is still valid.
    const LookBlock& block = run->table[look.slot - 1];
    changes.push_back({block.start, block.end, encode_look_block(look), VenueFileChange::LookBlock{}});
  }

  // 7. The aims to place: the looks' first, then the others.
  std::vector<AimToPlace> to_place;
  // The order of this list sets the indexes of the new Positions.
  for (const auto& placement : looks) {
    if (placement.look.aim) to_place.push_back({&*placement.look.aim, placement.look.venue, placement.position});
  }
  for (const auto& placement : aims) to_place.push_back({&placement.aim, placement.venue, placement.position});

  // 8. Positions: new ones after the last record, reused ones unchanged.
  std::vector<NewPosition> made;
  std::vector<PlacedPosition> kept;  // old ranges until step 12
  if (!to_place.empty()) {
    if (auto read = read_position_list(); !read) return fail(std::move(read.error()));
    const PositionList& list = *positions;
    // The old count is also the first free index. With 12 records, two new ones get 12 and 13.
    const auto n = static_cast<std::uint32_t>(list.records.size());
    std::vector<std::uint8_t> records;
    for (const auto& aim : to_place) {
      const Guid& x = aim.choice.id;
      if (aim.choice.kind == PositionChoice::Kind::Reuse) {
        const PositionRecord* record = position_with_id(list, x);
        if (!record) return check_failed("Position gone");
        // Reuse writes no record, so the existing one must already say exactly what the aim asks
        // for. Any difference would lose that aim without notice.
        const auto bytes = encode_position_record(record->index, aim.venue, *aim.aim, x);
        // The sizes are compared first because this form of std::equal does not know where the
        // record ends and could read on past it.
        if (bytes.size() != record->end - record->start ||
            !std::equal(bytes.begin(), bytes.end(), venues.begin() + static_cast<std::ptrdiff_t>(record->start)))
          return check_failed("Position differs");
        // Several aims may reuse one Position; it is kept once.
        if (std::none_of(kept.begin(), kept.end(), [&](const PlacedPosition& p) { return p.id == x; }))
          kept.push_back({x, record->start, record->end});
      } else if (aim.choice.kind == PositionChoice::Kind::New) {
        // Unlike a reused id, a new one must be absent both from the file and from the Positions
        // made so far, or a lookup by id would find the wrong record.
        if (position_with_id(list, x) ||
            std::any_of(made.begin(), made.end(), [&](const NewPosition& p) { return p.id == x; }))
          return invalid("new Position id taken");
        const auto index = n + static_cast<std::uint32_t>(made.size());
        // Offsets count from the start of the new records. The splice adds the place where they
        // land.
        const std::size_t start = records.size();
        const auto bytes = encode_position_record(index, aim.venue, *aim.aim, x);
        records.insert(records.end(), bytes.begin(), bytes.end());
        made.push_back({x, start, records.size()});
      } else {
        return invalid("aim without a Position mode");
      }
    }
    if (!made.empty()) {
      const auto k = static_cast<std::uint32_t>(made.size());
      std::vector<std::uint8_t> tail = std::move(records);
      // Terminator and count take 8 bytes and an index takes 4. With n = 12 and k = 2 that adds 8
      // + 56 = 64.
      tail.reserve(tail.size() + 8 + 4 * (static_cast<std::size_t>(n) + k));
      append_u32(tail, 0xFFFFFFFF);
      append_u32(tail, n + k);
      // The old order is kept, and the new Positions follow at its end.
      for (const auto index : list.order) append_u32(tail, index);
      for (std::uint32_t j = 0; j < k; ++j) append_u32(tail, n + j);
      // Replaces the list from its old terminator to its end, so the existing records before it
      // are not rewritten. It takes a copy of made, whose size is needed again below.
      changes.push_back({list.terminator, list.end, std::move(tail), VenueFileChange::PositionTail{made}});
    }
  }

  // 9. Order and overlap; the 16 header bytes are never replaced.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const VenueFileChange& a, const VenueFileChange& b) { return a.start < b.start; });
  // With the changes sorted by start, comparing neighbours is enough. Ranges that merely touch are
  // allowed.
  for (std::size_t c = 1; c < changes.size(); ++c) {
    if (changes[c].start < changes[c - 1].end) return check_failed("overlapping changes");
  }
  if (!changes.empty() && changes.front().start < venue_file_header_size) return check_failed("overlapping changes");

  // 10. Header, after the directory allows the changes where they are.
  if (venues.size() < venue_file_header_size) return venue_file({VenueFileErrorKind::HeaderTooShort, {}, 0});
  const auto directory = read_venue_file_directory(venues);
  if (!directory) return check_failed("the file's directory");
  for (const auto& change : changes) {
    // A change may begin exactly at ranges_end and stop exactly at the footer, but not reach
    // beyond either.
    if (change.start < directory->ranges_end || change.end > directory->footer)
      return check_failed("the file's directory");
  }
  std::int64_t total = 0;
  for (const auto& change : changes) total += length_change(change);
  std::uint32_t fields[2] = {};
  for (int f = 0; f < 2; ++f) {
    // Both fields move by the same total: with a total of -10, 5000 becomes 4990. The sum is
    // signed and 64 bits wide, so a result outside 32 bits is noticed before the cast instead of
    // wrapping.
    const std::int64_t moved = static_cast<std::int64_t>(*read_u32(venues, 8 + 4 * static_cast<std::size_t>(f))) + total;
    if (moved < 0 || moved > std::numeric_limits<std::uint32_t>::max()) return check_failed("header size");
    fields[f] = static_cast<std::uint32_t>(moved);
  }

  // 11. Splice.
  LooksPlaced result;
  result.looks.resize(looks.size());
  std::vector<PlacedPosition> placed;
  std::vector<std::uint8_t>& out = result.venueFile;
  out.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(venues.size()) + total));
  out.insert(out.end(), venues.begin(), venues.begin() + 8);
  append_u32(out, fields[0]);
  append_u32(out, fields[1]);
  // From here p is the first old byte not yet copied. The order and overlap checks of step 9
  // ensure that the next change does not start before it; otherwise the range copied below would
  // run backwards.
  std::size_t p = venue_file_header_size;
  for (const auto& change : changes) {
    out.insert(out.end(), venues.begin() + static_cast<std::ptrdiff_t>(p),
               venues.begin() + static_cast<std::ptrdiff_t>(change.start));
    // The size so far is the new offset of this change, whatever the earlier ones added or
    // removed.
    const std::size_t begin = out.size();
    out.insert(out.end(), change.bytes.begin(), change.bytes.end());
    if (const auto* slot = std::get_if<VenueFileChange::Slot>(&change.what)) {
      result.looks[slot->look].slotStart = begin;
      result.looks[slot->look].slotEnd = out.size();
    } else if (const auto* tail = std::get_if<VenueFileChange::PositionTail>(&change.what)) {
      for (const auto& made_position : tail->positions) {
        // A record at 40..90 within a tail that begins at 1000 lands at 1040..1090.
        placed.push_back({made_position.id, begin + made_position.start, begin + made_position.end});
      }
    }
    p = change.end;
  }
  // Copies the rest after the last change, or everything after the header when there are no
  // changes.
  out.insert(out.end(), venues.begin() + static_cast<std::ptrdiff_t>(p), venues.end());

  // 12. Kept Positions move with the changes before them.
  for (auto position : kept) {
    std::int64_t shift = 0;
    for (const auto& change : changes) {
      // Changes behind the record do not move it. For a record at 500, a change of 300..340 that
      // grows by 12 moves it to 512, while one that starts at 800 has no effect.
      if (change.end <= position.start) shift += length_change(change);
    }
    position.start = static_cast<std::size_t>(static_cast<std::int64_t>(position.start) + shift);
    position.end = static_cast<std::size_t>(static_cast<std::int64_t>(position.end) + shift);
    placed.push_back(position);
  }
  // Nothing is added to placed after this, so the returned pointers stay valid. Aims that reuse
  // the same Position get the same range.
  const auto placed_with_id = [&](const Guid& id) -> const PlacedPosition* {
    const auto it = std::find_if(placed.begin(), placed.end(), [&](const PlacedPosition& q) { return q.id == id; });
    return it == placed.end() ? nullptr : &*it;
  };

  // 13, 14. Each look's and each aim's Position.
  for (std::size_t i = 0; i < looks.size(); ++i) {
    if (!looks[i].look.aim) continue;
    const PlacedPosition* position = placed_with_id(looks[i].position.id);
    if (!position) return check_failed("Position placed");
    result.looks[i].position = *position;
  }
  for (const auto& placement : aims) {
    const PlacedPosition* position = placed_with_id(placement.position.id);
    if (!position) return check_failed("Position placed");
    result.aims.push_back(*position);
  }

  // 15. Read back.
  std::vector<LookToSend> requested;
  requested.reserve(looks.size());
  for (const auto& placement : looks) requested.push_back(placement.look);
  // Hands over what was already read from the old file. The pointers refer to locals and hold for
  // this call; the Position list is null when no step needed it.
  const detail::OldFileReads known{&file.venues, &file.lights, positions ? &*positions : nullptr};
  // Judges the finished bytes against the old file, the changes and the request, not just the
  // plan. If it fails, the new file is dropped and the caller gets the error.
  if (auto proved = detail::check_new_venue_file(venues, result.venueFile, result.looks, changes, requested, aims,
                                                 result.aims, static_cast<std::uint32_t>(made.size()), known);
      !proved)
    return fail(std::move(proved.error()));
  return result;
}

}  // namespace lumiko::soundswitch
