/*
 * Compares a new venue file with the old one, the byte changes between them and the looks and aims
 * asked for, and gives back the first mismatch as a SendError. Control runs from raw bytes to
 * meaning: header length, bytes outside the changes, header sizes and directory, then the
 * requested slots and Positions, and last the remaining content of both files. That order matters,
 * because the later steps use header words and change offsets which the earlier ones have bounded.
 * Slot runs and Position lists read for the request are handed on to the last step, which reads
 * for itself what it was not given.
 */
#include "lumiko/soundswitch_send/read_back.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "lumiko/soundswitch/attribute_cues.hpp"
#include "lumiko/soundswitch/light_tree.hpp"
#include "lumiko/soundswitch/static_look_slots.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/look_encoding.hpp"
#include "lumiko/soundswitch_send/venue_directory.hpp"
#include "read_back_reuse.hpp"
#include "send_failures.hpp"

namespace lumiko::soundswitch {
namespace {

using Unexpected = std::unexpected<SendError>;

using detail::check_failed;

constexpr const char* rest_of_file = "the rest of the file read back";

// Where an old offset lies in the new file: the changes before it (a change
// that ends at the offset included) move it by their length change. An
// offset strictly inside a change has no place.
class OffsetMap {
 public:
  // shifts_[k] is the summed length change of the first k changes, hence one entry more than there
  // are changes. With 10 bytes replaced by 14 and then 6 bytes removed, it holds 0, 4, -2.
  explicit OffsetMap(const std::vector<VenueFileChange>& changes) : changes_(changes) {
    std::int64_t total = 0;
    shifts_.reserve(changes.size() + 1);
    shifts_.push_back(0);
    for (const auto& change : changes) {
      // Both lengths are made signed before subtracting, since a change that shortens the file has
      // to give a negative number.
      total += static_cast<std::int64_t>(change.bytes.size()) - static_cast<std::int64_t>(change.end - change.start);
      shifts_.push_back(total);
    }
  }

  // The binary search needs the changes sorted and not overlapping, which check_bytes_outside has
  // established before a map is built. For a change of [100, 110) into 14 bytes, offset 100 stays
  // 100, 105 has no place and 110 becomes 114. For a pure insertion at [100, 100), offset 100
  // lands behind the inserted bytes.
  [[nodiscard]] std::optional<std::size_t> operator()(std::size_t old) const {
    const auto it = std::partition_point(changes_.begin(), changes_.end(),
                                         [&](const VenueFileChange& c) { return c.end <= old; });
    // The first change that ends after the offset is the one candidate for containing it; if it
    // starts exactly at the offset, the offset lies in front of it and keeps its place.
    if (it != changes_.end() && it->start < old) return std::nullopt;
    const auto before = static_cast<std::size_t>(it - changes_.begin());
    return static_cast<std::size_t>(static_cast<std::int64_t>(old) + shifts_[before]);
  }

  // Whether [new_start, new_end) is [old_start, old_end) moved.
  [[nodiscard]] bool moved(std::size_t old_start, std::size_t old_end, std::size_t new_start,
                           std::size_t new_end) const {
    // Both edges are mapped separately, so a change lying within the range stretches it: with
    // [100, 110) grown to 14 bytes, [90, 120) is expected at [90, 124). An edge strictly inside a
    // change makes the answer false.
    const auto start = (*this)(old_start);
    const auto end = (*this)(old_end);
    return start && end && *start == new_start && *end == new_end;
  }

 private:
  // Held by reference: the vector must outlive the map and stay unmodified, or shifts_ no longer
  // matches it.
  const std::vector<VenueFileChange>& changes_;
  std::vector<std::int64_t> shifts_;
};

// A range that does not fit its file counts as different, so callers can pass computed offsets
// without testing them first. Length 0 skips memcmp, which must not be given the null pointer an
// empty view may have.
bool same_bytes(Bytes a, std::size_t a_at, Bytes b, std::size_t b_at, std::size_t length) {
  return fits(a, a_at, length) && fits(b, b_at, length) &&
         (length == 0 || std::memcmp(a.data() + a_at, b.data() + b_at, length) == 0);
}

// Values read from unchanged bytes compare bit for bit (a NaN stored by
// SoundSwitch stays the same NaN).
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The four-iterator form of std::equal makes lists of different length unequal; order counts too,
// since cells are compared pairwise as stored.
bool same_levels(const std::vector<SlotLevel>& a, const std::vector<SlotLevel>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SlotLevel& x, const SlotLevel& y) {
    return x.cell == y.cell && same_bits(x.value, y.value);
  });
}

// Leaves out start and end on purpose: a record may have moved, and the caller checks its range
// through the OffsetMap.
bool same_record_values(const SlotRecord& a, const SlotRecord& b) {
  return a.number == b.number && a.name == b.name && same_levels(a.intensity, b.intensity) &&
         same_levels(a.strobe, b.strobe) && a.colour == b.colour && a.positions == b.positions &&
         a.attributes == b.attributes;
}

// As with the slot records, the range is left to the caller. Movements must match in stored order
// as well as in value.
bool same_block_values(const LookBlock& a, const LookBlock& b) {
  return a.flag == b.flag && same_bits(a.fadeIn, b.fadeIn) && same_bits(a.fadeOut, b.fadeOut) &&
         std::equal(a.movements.begin(), a.movements.end(), b.movements.begin(), b.movements.end(),
                    [](const SlotMovement& x, const SlotMovement& y) {
                      return x.cell == y.cell && x.shape == y.shape && same_bits(x.speed, y.speed) &&
                             same_bits(x.size, y.size);
                    });
}

// The start and end of the record are not part of the comparison; check_rest_of_file maps them
// separately.
bool same_position_values(const PositionRecord& a, const PositionRecord& b) {
  return a.index == b.index && a.venues == b.venues && a.name == b.name && a.colour == b.colour && a.id == b.id;
}

// The written record against the look, numbers compared as numbers: 0 equals
// -0, a NaN equals nothing.
bool record_reads_as(const SlotRecord& read, const SlotRecord& meant) {
  // The slot number and byte range are missing here because the caller finds the record by number
  // and compares its range with the placement.
  return read.name == meant.name && read.intensity == meant.intensity && read.strobe == meant.strobe &&
         read.colour == meant.colour && read.positions == meant.positions && read.attributes == meant.attributes;
}

// Checks the block twice: its parsed values against the look, then its raw bytes against a fresh
// encoding of the same look.
bool block_reads_as(Bytes new_file, const LookBlock& block, const LookToSend& look) {
  // The equal count is also what allows the loop below to index both lists with one counter.
  if (block.flag != 0 || block.movements.size() != look.movements.size()) return false;
  std::vector<MovementToSend> movements = look.movements;
  // The look may list its movements in any order, while the block is expected in cell order. A
  // stable sort keeps movements for the same cell in the order the look gave them.
  std::stable_sort(movements.begin(), movements.end(),
                   [](const MovementToSend& a, const MovementToSend& b) { return a.cell < b.cell; });
  for (std::size_t m = 0; m < movements.size(); ++m) {
    const auto& r = block.movements[m];
    if (r.cell != movements[m].cell || r.shape != movements[m].shape || !(r.speed == movements[m].speed) ||
        !(r.size == movements[m].size))
      return false;
  }
  if (!(block.fadeIn == look.fadeIn) || !(block.fadeOut == look.fadeOut)) return false;
  // Values equal as numbers can still differ as bytes, as 0 and -0 do, so the parsed comparison
  // above does not replace this one.
  const auto bytes = encode_look_block(look);
  // end >= start is tested first because the unsigned subtraction after it would otherwise wrap to
  // a huge length.
  return block.end >= block.start && bytes.size() == block.end - block.start &&
         same_bytes(new_file, block.start, Bytes(bytes), 0, bytes.size());
}

// Walks the unchanged stretches between the changes. p is the old offset behind the last change
// and s the shift gathered so far: after [100, 110) became 14 bytes, p is 110 and s is 4, so the
// next stretch is compared from old 110 and new 114. From a change's new bytes just the length is
// used; their content is left to the checks that parse the file.
std::expected<void, SendError> check_bytes_outside(Bytes old_file, Bytes new_file,
                                                   const std::vector<VenueFileChange>& changes, std::int64_t& total) {
  const auto outside = [] { return check_failed("bytes outside the change"); };
  // The walk starts behind the header, whose size words are expected to differ. Its first 8 bytes
  // are compared at the end, and the words at 8 and 12 by the caller.
  std::size_t p = venue_file_header_size;
  std::int64_t s = 0;
  for (const auto& change : changes) {
    // Enforces changes that are sorted, do not overlap, stay within the old file and leave the
    // header alone. OffsetMap relies on this later without testing it again.
    if (change.start < p || change.end < change.start || change.end > old_file.size()) return outside();
    const std::int64_t at = static_cast<std::int64_t>(p) + s;
    // A negative position is refused before the cast, which would turn it into a very large
    // offset.
    if (at < 0 || !same_bytes(old_file, p, new_file, static_cast<std::size_t>(at), change.start - p)) return outside();
    s += static_cast<std::int64_t>(change.bytes.size()) - static_cast<std::int64_t>(change.end - change.start);
    p = change.end;
  }
  const std::int64_t at = static_cast<std::int64_t>(p) + s;
  // The tail must have the same length in both files, so bytes added or lost at the very end are
  // caught. Testing against the size first keeps the unsigned subtraction from wrapping.
  if (at < 0 || static_cast<std::size_t>(at) > new_file.size() ||
      new_file.size() - static_cast<std::size_t>(at) != old_file.size() - p)
    return outside();
  if (!same_bytes(old_file, p, new_file, static_cast<std::size_t>(at), old_file.size() - p)) return outside();
  if (!same_bytes(old_file, 0, new_file, 0, 8)) return outside();
  // Set on success alone; the caller then holds the header sizes to it.
  total = s;
  return {};
}

// The directory reads in both files with the same entries, the changes lie
// between its ranges and the footer, and footer and directory moved whole.
std::expected<void, SendError> check_directory(Bytes old_file, Bytes new_file,
                                               const std::vector<VenueFileChange>& changes) {
  const auto old_directory = read_venue_file_directory(old_file);
  const auto new_directory = read_venue_file_directory(new_file);
  if (!old_directory || !new_directory || old_directory->entries != new_directory->entries)
    return check_failed("the file's directory");
  for (const auto& change : changes) {
    // Touching is allowed: a change may start right at ranges_end or end right at the footer, as
    // an insertion directly before the footer does.
    if (change.start < old_directory->ranges_end || change.end > old_directory->footer)
      return check_failed("the file's directory");
  }
  const std::size_t old_tail = old_file.size() - old_directory->footer;
  // Equal tail lengths are required before the bytes are compared; without that, extra bytes
  // behind a matching tail would go unnoticed.
  if (new_file.size() - new_directory->footer != old_tail ||
      !same_bytes(old_file, old_directory->footer, new_file, new_directory->footer, old_tail))
    return check_failed("the file's directory");
  return {};
}

// A reader's result, read here or borrowed from an earlier read of the same
// bytes.
template <typename T>
class Read {
 public:
  // The borrowed object must outlive this one and must not be null, because error() has nothing to
  // return when no fresh result is stored.
  explicit Read(const T* borrowed) : value_(borrowed) {}
  explicit Read(std::expected<T, VenueFileError> fresh) : fresh_(std::move(fresh)) {
    // Points into this object's own fresh_, so both kinds of result are reached through one
    // pointer.
    if (fresh_->has_value()) value_ = &**fresh_;
  }
  // A copy's value_ would still point into the fresh_ of the object it came from, so copying is
  // ruled out, and with it the implicit move.
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;

  [[nodiscard]] bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // Valid only after a fresh read that failed.
  [[nodiscard]] const VenueFileError& error() const { return fresh_->error(); }
  const T* operator->() const { return value_; }

 private:
  std::optional<std::expected<T, VenueFileError>> fresh_;
  const T* value_ = nullptr;
};

struct VenuesAndLights {
  std::vector<Venue> venues;
  std::vector<VenueLights> lights;
};

// One scan of the strings serves both readers and is released on return, leaving just the results
// in memory.
VenuesAndLights venues_and_lights(Bytes file) {
  const auto strings = scan_strings(file);
  VenuesAndLights read;
  read.venues = find_venues(file, strings);
  read.lights = read_venue_lights(file, strings, read.venues);
  return read;
}

// Every venue, its lights, light tree and slot runs, the Position list and
// the attribute cues read as before, their ranges moved by the changes; the
// slots written and the Positions made are compared with the request apart.
std::expected<void, SendError> check_rest_of_file(Bytes old_file, Bytes new_file, const OffsetMap& map,
                                                  const std::set<std::pair<Guid, std::uint32_t>>& written,
                                                  std::map<Guid, StaticLookSlots>& new_runs,
                                                  const PositionList* old_positions,
                                                  const std::optional<PositionList>& new_positions,
                                                  std::uint32_t made, const detail::OldFileReads& known) {
  const auto differs = [] { return check_failed(rest_of_file); };

  // One file's strings at a time: on a large file they take more room than
  // the file itself.
  VenuesAndLights old_read;
  // Known venues and lights are used as a pair or not at all; with one of them missing, both are
  // read again so that they come from the same read.
  if (!known.venues || !known.lights) old_read = venues_and_lights(old_file);
  const auto& old_venues = known.venues && known.lights ? *known.venues : old_read.venues;
  const auto& old_lights = known.venues && known.lights ? *known.lights : old_read.lights;
  const auto [new_venues, new_lights] = venues_and_lights(new_file);
  if (old_venues.size() != new_venues.size()) return differs();
  for (std::size_t v = 0; v < old_venues.size(); ++v) {
    const Venue& a = old_venues[v];
    const Venue& b = new_venues[v];
    // Venues are paired by position in the list, so a changed order fails just like a changed
    // name.
    if (a.name != b.name || a.id != b.id || !map.moved(a.start, a.end, b.start, b.end)) return differs();
  }
  if (old_lights != new_lights) return differs();

  for (std::size_t v = 0; v < old_venues.size(); ++v) {
    const auto a = read_light_tree_with_range(old_file, old_venues[v]);
    const auto b = read_light_tree_with_range(new_file, new_venues[v]);
    // A light tree that cannot be read is no failure in itself: the old file may already have been
    // like that. The new file must then fail with the same error.
    if (a.has_value() != b.has_value()) return differs();
    if (!a) {
      if (a.error() != b.error()) return differs();
      continue;
    }
    if (a->nodes != b->nodes || !map.moved(a->start, a->end, b->start, b->end)) return differs();
  }

  // A set, so that venues sharing an id have their slot run read and compared once.
  std::set<Guid> ids;
  for (const auto& venue : old_venues) ids.insert(venue.id);
  for (const auto& id : ids) {
    const auto a = read_static_look_slots(old_file, id);
    const auto cached = new_runs.find(id);
    // Both arms build a Read in place, which is what lets a type without copy or move be chosen by
    // a conditional.
    const auto b = cached != new_runs.end() ? Read<StaticLookSlots>(&cached->second)
                                            : Read<StaticLookSlots>(read_static_look_slots(new_file, id));
    if (a.has_value() != b.has_value()) return differs();
    if (!a) {
      if (a.error() != b.error()) return differs();
      continue;
    }
    if (a->slots.size() != b->slots.size() || a->table.size() != b->table.size() ||
        !map.moved(a->start, a->end, b->start, b->end))
      return differs();
    for (std::size_t k = 0; k < a->slots.size(); ++k) {
      const SlotRecord& x = a->slots[k];
      const SlotRecord& y = b->slots[k];
      // This holds for written slots too. A change that replaces exactly one record passes,
      // because both edges of the record lie on the edges of the change and so have a place in the
      // map.
      if (x.number != y.number || !map.moved(x.start, x.end, y.start, y.end)) return differs();
      // A written slot is meant to have new values, and the caller has already compared those with
      // its look; every other slot must keep its values bit for bit.
      if (!written.contains({id, x.number}) && !same_record_values(x, y)) return differs();
    }
    for (std::size_t s = 0; s < a->table.size(); ++s) {
      const LookBlock& x = a->table[s];
      const LookBlock& y = b->table[s];
      if (!map.moved(x.start, x.end, y.start, y.end)) return differs();
      // Table entries count from 0 and slots from 1: table[4] belongs to slot 5, matching the
      // look.slot - 1 used by the caller.
      if (!written.contains({id, static_cast<std::uint32_t>(s + 1)}) && !same_block_values(x, y)) return differs();
    }
  }

  const auto old_list = old_positions ? Read<PositionList>(old_positions) : Read<PositionList>(read_positions(old_file));
  const auto new_list = new_positions ? Read<PositionList>(&*new_positions) : Read<PositionList>(read_positions(new_file));
  if (old_list.has_value() != new_list.has_value()) return differs();
  if (!old_list) {
    if (old_list.error() != new_list.error()) return differs();
  } else {
    const std::size_t n = old_list->records.size();
    // New Positions must come after the old ones in both lists. With 12 old records and 2 made, 14
    // are required, the first 12 are compared with the old file here and the last 2 are left to
    // check_position_read_back.
    if (new_list->records.size() != n + made || new_list->order.size() != n + made) return differs();
    if (!std::equal(old_list->order.begin(), old_list->order.end(), new_list->order.begin())) return differs();
    // The start is mapped alone, since a list that gained records does not keep its old extent.
    const auto start = map(old_list->start);
    if (!start || *start != new_list->start) return differs();
    for (std::size_t r = 0; r < n; ++r) {
      const PositionRecord& x = old_list->records[r];
      const PositionRecord& y = new_list->records[r];
      if (!same_position_values(x, y) || !map.moved(x.start, x.end, y.start, y.end)) return differs();
    }
    if (made == 0 && !map.moved(old_list->terminator, old_list->end, new_list->terminator, new_list->end))
      return differs();
  }

  const auto old_cues = read_attribute_cues(old_file);
  const auto new_cues = read_attribute_cues(new_file);
  // As with the light trees, cues unreadable in both files pass if the error is the same.
  if (old_cues.has_value() != new_cues.has_value()) return differs();
  if (!old_cues) {
    if (old_cues.error() != new_cues.error()) return differs();
  } else if (old_cues->cues != new_cues->cues || old_cues->order != new_cues->order ||
             !map.moved(old_cues->start, old_cues->end, new_cues->start, new_cues->end)) {
    return differs();
  }
  return {};
}

}  // namespace

// Looks the record up by id and compares it with the aim. expected_count is the length of the
// whole list after the send, and start and end are offsets in the new file.
std::expected<void, SendError> check_position_read_back(const PositionList& list, std::size_t expected_count,
                                                        const Guid& venue, const AimToSend& aim, const Guid& id,
                                                        std::size_t start, std::size_t end) {
  const auto fails = [] { return check_failed("Position read back"); };
  const auto record = std::find_if(list.records.begin(), list.records.end(),
                                   [&](const PositionRecord& r) { return r.id == id; });
  if (record == list.records.end()) return fails();
  if (list.records.size() != expected_count) return fails();
  // The record must hold angles for exactly one venue, the one aimed in; a second venue entry is a
  // mismatch even if the first is right.
  if (record->venues.size() != 1 || record->venues.front().venue != venue) return fails();
  // The aim is encoded again and compared in stored form, so no tolerance for rounding is needed.
  if (record->venues.front().heads != encode_head_angles(aim.heads)) return fails();
  if (record->name != aim.name || record->colour != colour_word(aim.color) || record->start != start ||
      record->end != end)
    return fails();
  // The order list refers to records by index, not by id, and the record has to appear there as
  // well.
  if (std::find(list.order.begin(), list.order.end(), record->index) == list.order.end()) return fails();
  return {};
}

// Passes on no earlier reads, so whatever is needed from the old file is read again.
std::expected<void, SendError> check_new_venue_file(Bytes old_file, Bytes new_file,
                                                    const std::vector<PlacedLook>& placed,
                                                    const std::vector<VenueFileChange>& changes,
                                                    const std::vector<LookToSend>& looks,
                                                    const std::vector<AimPlacement>& aims,
                                                    const std::vector<PlacedPosition>& aim_positions,
                                                    std::uint32_t made) {
  return detail::check_new_venue_file(old_file, new_file, placed, changes, looks, aims, aim_positions, made, {});
}

// placed pairs with looks by index, and aim_positions with aims; made is the number of Positions
// the new file has more than the old. The reads in known must come from these same old_file bytes,
// since they are used in place of reading them again.
std::expected<void, SendError> detail::check_new_venue_file(Bytes old_file, Bytes new_file,
                                                            const std::vector<PlacedLook>& placed,
                                                            const std::vector<VenueFileChange>& changes,
                                                            const std::vector<LookToSend>& looks,
                                                            const std::vector<AimPlacement>& aims,
                                                            const std::vector<PlacedPosition>& aim_positions,
                                                            std::uint32_t made, const OldFileReads& known) {
  // The header first: nothing below reads a file shorter than it.
  if (old_file.size() < venue_file_header_size || new_file.size() < venue_file_header_size)
    return std::unexpected(SendError{send_errors::VenueFile{{VenueFileErrorKind::HeaderTooShort, {}, 0}}});

  std::int64_t total = 0;
  if (auto outside = check_bytes_outside(old_file, new_file, changes, total); !outside) return outside;
  // Both size words must have changed by exactly the summed change: 10 bytes replaced by 14 raise
  // each by 4. The reads are dereferenced directly, which rests on the header length test above.
  for (const std::size_t at : {std::size_t{8}, std::size_t{12}}) {
    // Widened to signed 64 bits first, so that a file that shrank gives a negative difference
    // instead of a wrapped one.
    const auto moved = static_cast<std::int64_t>(*read_u32(new_file, at)) - static_cast<std::int64_t>(*read_u32(old_file, at));
    if (moved != total) return check_failed("header size");
  }
  if (auto directory = check_directory(old_file, new_file, changes); !directory) return directory;

  // The written slots' runs, read from the new file.
  std::map<Guid, StaticLookSlots> new_runs;
  const std::size_t count = std::min(placed.size(), looks.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Several looks can go to one venue; its run is read once and shared, here and in
    // check_rest_of_file.
    if (new_runs.contains(looks[i].venue)) continue;
    auto run = read_static_look_slots(new_file, looks[i].venue);
    if (!run) return check_failed("slots read back");
    new_runs.emplace(looks[i].venue, std::move(*run));
  }

  // Owns the list old_positions may point to, so it has to live until the last check has returned.
  std::optional<PositionList> old_read;
  const PositionList* old_positions = known.positions;
  std::optional<PositionList> new_positions;
  std::size_t expected_positions = 0;
  // Without an aim the lists are left to check_rest_of_file, which accepts an unreadable list if
  // both files fail alike. With an aim, both lists must be readable.
  const bool any_aim = !aims.empty() || std::any_of(looks.begin(), looks.end(), [](const LookToSend& l) {
    return l.aim.has_value();
  });
  if (any_aim) {
    if (!old_positions) {
      auto old_list = read_positions(old_file);
      // Reported as the reader's own error and not as a failed check, because the trouble lies in
      // the old file, before any change.
      if (!old_list) return std::unexpected(SendError{send_errors::VenueFile{old_list.error()}});
      old_read = std::move(*old_list);
      old_positions = &*old_read;
    }
    auto new_list = read_positions(new_file);
    if (!new_list) return check_failed("Positions read back");
    expected_positions = old_positions->records.size() + made;
    new_positions = std::move(*new_list);
  }

  std::set<std::pair<Guid, std::uint32_t>> written;
  for (std::size_t i = 0; i < count; ++i) {
    const LookToSend& look = looks[i];
    // Remembered so that check_rest_of_file does not hold this slot to its old values.
    written.insert({look.venue, look.slot});
    const auto run = new_runs.find(look.venue);
    if (run == new_runs.end()) return check_failed("slots");
    const auto& slots = run->second.slots;
    const auto record = std::find_if(slots.begin(), slots.end(), [&](const SlotRecord& r) {
      return r.number == look.slot;
    });
    // Slots count from 1, so 0 would wrap in the table index below. A table of 32 entries accepts
    // slots 1 to 32.
    if (record == slots.end() || look.slot == 0 || look.slot > run->second.table.size())
      return check_failed("slot read back");
    std::optional<Guid> position;
    if (placed[i].position) position = placed[i].position->id;
    // The slot record refers to its Position by id, so the id the placement gave must go into the
    // expected record. The range is compared as well, which ties the parsed record to the place
    // reported for it.
    if (!record_reads_as(*record, slot_from_look(look, position)) || record->start != placed[i].slotStart ||
        record->end != placed[i].slotEnd)
      return check_failed("look read back");
    if (!block_reads_as(new_file, run->second.table[look.slot - 1], look)) return check_failed("slot table read back");
    if (look.aim) {
      if (!new_positions) return check_failed("Positions");
      // A look with an aim must have been given a Position; otherwise there is no id to search
      // for.
      if (!placed[i].position) return check_failed("Position read back");
      const PlacedPosition& p = *placed[i].position;
      if (auto back = check_position_read_back(*new_positions, expected_positions, look.venue, *look.aim, p.id,
                                               p.start, p.end);
          !back)
        return back;
    }
  }

  // Aims sent on their own, without a look. The shorter length bounds the loop, and a difference
  // in length is reported right after it.
  for (std::size_t j = 0; j < std::min(aims.size(), aim_positions.size()); ++j) {
    if (!new_positions) return check_failed("Positions");
    const PlacedPosition& p = aim_positions[j];
    if (auto back = check_position_read_back(*new_positions, expected_positions, aims[j].venue, aims[j].aim, p.id,
                                             p.start, p.end);
        !back)
      return back;
  }
  if (aim_positions.size() != aims.size()) return check_failed("Position placed");

  // The temporary OffsetMap lives until the call returns, and the changes it refers to belong to
  // the caller.
  return check_rest_of_file(old_file, new_file, OffsetMap(changes), written, new_runs, old_positions, new_positions,
                            made, known);
}

}  // namespace lumiko::soundswitch
