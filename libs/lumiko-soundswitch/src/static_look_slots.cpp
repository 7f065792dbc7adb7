/*
 * Reads a venue's Static Look slots out of the raw file by searching for the venue's id and
 * testing what follows it. An id followed by 1 can open the first bank's records; one followed by
 * 2 can open the remaining records and then a table with one block for each slot of both banks.
 * The two runs are joined into one result, for which the second is required and the first is
 * optional. Bank names are found by a separate scan that the caller can resume.
 */
#include "lumiko/soundswitch/static_look_slots.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumiko/soundswitch/utf16_string.hpp"

namespace lumiko::soundswitch {
namespace {

// Two u32 (8 bytes), six zero bytes, two f64 (16) and a closing zero byte: 8 + 6 + 16 + 1 = 31.
constexpr std::size_t movement_entry_size = 31;

// A counted list: the u32 count (at most 4096) and room for its entries.
std::optional<std::uint32_t> list_count(Bytes file, std::size_t at, std::size_t entry_size) {
  // The callers dereference their entry reads without a check, so they depend on this test of the
  // whole list's room. An empty list passes and takes just the four bytes of its count.
  const auto count = read_u32(file, at);
  if (!count || *count > max_list_entries) return std::nullopt;
  if (!fits(file, at + 4, static_cast<std::size_t>(*count) * entry_size)) return std::nullopt;
  return count;
}

// Does no bounds check: `at` must have 16 bytes after it, which the position list's `list_count`
// call has confirmed.
Guid guid_at(Bytes file, std::size_t at) {
  Guid id{};
  std::memcpy(id.data(), file.data() + at, id.size());
  return id;
}

// Reads `count` records one after the other from `at`, numbering them from
// `first`; the number of the first that fails when one does.
std::expected<std::size_t, std::uint32_t> read_run(Bytes file, std::size_t at, std::uint32_t first, std::uint32_t count,
                                                   std::vector<SlotRecord>& out) {
  for (std::uint32_t k = 0; k < count; ++k) {
    auto record = read_slot_record(file, at);
    if (!record) return std::unexpected(first + k);
    record->number = first + k;
    at = record->end;
    out.push_back(std::move(*record));
  }
  return at;
}

}  // namespace

// A record is u32 5, u32 1, a name, then five counted lists in a fixed order. None has a tag or an
// offset, so one entry size that is wrong shifts everything after it. The slot number isn't stored
// in the record; `read_run` assigns it from the record's place in the run.
std::optional<SlotRecord> read_slot_record(Bytes file, std::size_t a) {
  if (!u32_is(file, a, 5) || !u32_is(file, a + 4, 1)) return std::nullopt;
  auto name = read_utf16_string(file, a + 8);
  if (!name) return std::nullopt;
  SlotRecord record;
  record.name = std::move(name->text);
  record.start = a;
  std::size_t at = name->end;

  const auto intensity = list_count(file, at, 12);
  if (!intensity) return std::nullopt;
  at += 4;
  for (std::uint32_t i = 0; i < *intensity; ++i, at += 12)
    record.intensity.push_back({*read_u32(file, at), *read_f64(file, at + 4)});

  const auto strobe = list_count(file, at, 12);
  if (!strobe) return std::nullopt;
  at += 4;
  for (std::uint32_t i = 0; i < *strobe; ++i, at += 12)
    record.strobe.push_back({*read_u32(file, at), *read_f64(file, at + 4)});

  const auto colour = list_count(file, at, 12);
  if (!colour) return std::nullopt;
  at += 4;
  for (std::uint32_t i = 0; i < *colour; ++i, at += 12) {
    record.colour.push_back({*read_u32(file, at), *read_u32(file, at + 4), *read_u32(file, at + 8)});
  }

  const auto positions = list_count(file, at, 20);
  if (!positions) return std::nullopt;
  at += 4;
  for (std::uint32_t i = 0; i < *positions; ++i, at += 20)
    record.positions.push_back({*read_u32(file, at), guid_at(file, at + 4)});

  const auto attributes = list_count(file, at, 16);
  if (!attributes) return std::nullopt;
  at += 4;
  for (std::uint32_t i = 0; i < *attributes; ++i, at += 16) {
    // The first field of an attribute entry must be 1. Any other value refuses the whole record,
    // and the field itself isn't kept.
    if (*read_u32(file, at) != 1) return std::nullopt;
    record.attributes.push_back({*read_u32(file, at + 4), *read_u32(file, at + 8), *read_u32(file, at + 12)});
  }
  record.end = at;
  return record;
}

// A block is u32 6, a flag byte of 0 or 1, a counted movement table from b + 9 (4 + 1 + 4), and
// two f64 fades. Without movements it takes 9 + 16 = 25 bytes. The zero bytes and the finite
// numbers are checked because a wrong offset would otherwise pass as a block.
std::optional<LookBlock> read_look_block(Bytes file, std::size_t b) {
  if (!u32_is(file, b, 6)) return std::nullopt;
  const auto flag = read_u8(file, b + 4);
  if (!flag || *flag > 1) return std::nullopt;
  const auto count = list_count(file, b + 5, movement_entry_size);
  if (!count) return std::nullopt;
  LookBlock block;
  block.flag = *flag;
  block.start = b;
  std::size_t at = b + 9;
  for (std::uint32_t i = 0; i < *count; ++i, at += movement_entry_size) {
    const auto zeros = file.subspan(at + 8, 6);
    if (std::any_of(zeros.begin(), zeros.end(), [](std::uint8_t byte) { return byte != 0; })) return std::nullopt;
    const double speed = *read_f64(file, at + 14);
    const double size = *read_f64(file, at + 22);
    if (!std::isfinite(speed) || !std::isfinite(size) || file[at + 30] != 0) return std::nullopt;
    block.movements.push_back({*read_u32(file, at), *read_u32(file, at + 4), speed, size});
  }
  // These reads lie past the room that `list_count` confirmed, so they are tested before use,
  // unlike the reads inside the table.
  const auto fade_in = read_f64(file, at);
  const auto fade_out = read_f64(file, at + 8);
  if (!fade_in || !fade_out || !std::isfinite(*fade_in) || !std::isfinite(*fade_out)) return std::nullopt;
  block.fadeIn = *fade_in;
  block.fadeOut = *fade_out;
  block.end = at + 16;
  return block;
}

// The id can stand in the file for other reasons, so a hit whose first record doesn't read is
// passed over. Once the first record reads, the hit counts as a run, and a later record or block
// that fails ends the whole read with that slot's number.
std::expected<StaticLookSlots, VenueFileError> read_static_look_slots(Bytes file, const Guid& venue) {
  const auto bad_slot = [&](std::uint32_t slot) { return VenueFileError{VenueFileErrorKind::BadSlot, venue, slot}; };
  std::vector<std::vector<SlotRecord>> first_runs;
  struct SecondRun {
    std::vector<SlotRecord> slots;
    std::vector<LookBlock> table;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::vector<SecondRun> second_runs;
  bool unreadable_second_run = false;

  const auto* id_begin = venue.data();
  const auto* id_end = venue.data() + venue.size();
  const auto* cursor = file.data();
  const auto* const file_end = file.data() + file.size();
  while (true) {
    const auto* found = std::search(cursor, file_end, id_begin, id_end);
    if (found == file_end) break;
    const std::size_t n = static_cast<std::size_t>(found - file.data());
    // Goes on one byte after the hit, even when a run is read from it, so that a second run for
    // the same venue is noticed below.
    cursor = found + 1;
    const auto t = read_u32(file, n + 16);
    if (!t) continue;
    if (*t == 1) {
      if (!u32_is(file, n + 20, 32) || !read_slot_record(file, n + 24)) continue;
      std::vector<SlotRecord> run;
      if (const auto end = read_run(file, n + 24, 1, slots_per_bank, run); !end) {
        return std::unexpected(bad_slot(end.error()));
      }
      first_runs.push_back(std::move(run));
    } else if (*t == 2) {
      if (!read_slot_record(file, n + 20)) {
        // A 5 and a 1 look like the start of a slot record that then fails to read. This is
        // remembered and not returned at once, because a later hit may still give a run that
        // reads.
        if (u32_is(file, n + 20, 5) && u32_is(file, n + 24, 1)) unreadable_second_run = true;
        continue;
      }
      SecondRun run;
      run.start = n;
      auto at = read_run(file, n + 20, slots_per_bank + 1, static_look_slot_count - slots_per_bank, run.slots);
      if (!at) return std::unexpected(bad_slot(at.error()));
      std::size_t b = *at;
      // The table starts right after the last record and covers the slots of both banks, though
      // only the second bank's records stand before it. Slot s has its block at table[s - 1].
      for (std::uint32_t s = 1; s <= static_look_slot_count; ++s) {
        auto block = read_look_block(file, b);
        if (!block) return std::unexpected(bad_slot(s));
        b = block->end;
        run.table.push_back(std::move(*block));
      }
      run.end = b;
      second_runs.push_back(std::move(run));
    }
  }

  if (second_runs.size() > 1 || first_runs.size() > 1) {
    return std::unexpected(VenueFileError{VenueFileErrorKind::TwoSlotRuns, venue, 0});
  }
  // No second run read whole, but one seemed to begin, so its first slot is blamed instead of
  // reporting that the venue has no slots.
  if (second_runs.empty() && unreadable_second_run) return std::unexpected(bad_slot(slots_per_bank + 1));
  if (second_runs.empty()) return std::unexpected(VenueFileError{VenueFileErrorKind::NoSlots, venue, 0});

  StaticLookSlots result;
  result.venue = venue;
  // Without a first run, the slots begin at slots_per_bank + 1. Look a slot up by its number, not
  // by its index.
  if (!first_runs.empty()) result.slots = std::move(first_runs.front());
  auto& second = second_runs.front();
  result.slots.insert(result.slots.end(), std::make_move_iterator(second.slots.begin()),
                      std::make_move_iterator(second.slots.end()));
  result.table = std::move(second.table);
  // The range runs from the id of the second run to the end of the table; the first run lies
  // outside it.
  result.start = second.start;
  result.end = second.end;
  return result;
}

// Looks for u32 3, a count byte of at most 4, and that many names, each a u32 1 and a string. A
// count of 0 gives an empty list, which differs from nothing found.
std::optional<std::vector<std::string>> read_bank_names(Bytes file, std::size_t& position, std::size_t end) {
  for (std::size_t i = position; i < end && i < file.size(); ++i) {
    // Moved on before the tests, so a match also leaves it one past its start: names found at 100
    // leave 101, and the next call can't return them again.
    position = i + 1;
    const auto count = read_u8(file, i + 4);
    if (!count || *count > 4 || !u32_is(file, i, 3)) continue;
    std::vector<std::string> names;
    std::size_t p = i + 5;
    bool ok = true;
    for (std::uint8_t k = 0; k < *count && ok; ++k) {
      auto name = u32_is(file, p, 1) ? read_utf16_string(file, p + 4) : std::nullopt;
      if (!name) {
        ok = false;
        break;
      }
      names.push_back(std::move(name->text));
      p = name->end;
    }
    if (!ok) continue;
    // Short name lists could match by chance, so what follows must fit too: a u32 from 1 to 4096,
    // 16 bytes that aren't checked, then the u32 2 and slot record that open a second run in
    // `read_static_look_slots`.
    const auto marker = read_u32(file, p);
    if (!marker || *marker < 1 || *marker > 4096) continue;
    if (!u32_is(file, p + 20, 2) || !read_slot_record(file, p + 24)) continue;
    return names;
  }
  if (position < end) position = end;
  return std::nullopt;
}

}  // namespace lumiko::soundswitch
