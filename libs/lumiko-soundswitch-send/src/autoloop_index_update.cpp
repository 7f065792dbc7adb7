/*
 * Works out the new bytes of one index file when a slot is given a name and a bar count; nothing
 * is written to disk here. The current bytes are parsed and must encode back to the same bytes
 * before an edit is tried. The edit is made on a parsed copy, which is encoded, parsed again and
 * compared with the old index. A difference outside the slot's own record and, for a new record,
 * its bank's list, turns the update into an error.
 */
#include "lumiko/soundswitch_send/autoloop_index_update.hpp"

#include <algorithm>
#include <cstdint>

#include "lumiko/soundswitch/autoloop_identity.hpp"
#include "lumiko/soundswitch/utf16_string.hpp"
#include "lumiko/soundswitch_send/autoloop_index_writer.hpp"
#include "lumiko/soundswitch_send/autoloop_slot_state.hpp"
#include "send_failures.hpp"

namespace lumiko::soundswitch {
namespace {

using detail::check_failed;

// The lengths are compared first because std::equal with three iterators reads as many bytes from
// b as the range in a holds. Both ranges must lie within their bytes, which isn't checked here.
bool equal_range(Bytes a, const IndexRecord& in_a, Bytes b, const IndexRecord& in_b) {
  return in_a.end - in_a.start == in_b.end - in_b.start &&
         std::equal(a.begin() + static_cast<std::ptrdiff_t>(in_a.start),
                    a.begin() + static_cast<std::ptrdiff_t>(in_a.end),
                    b.begin() + static_cast<std::ptrdiff_t>(in_b.start));
}

// Where the record count stands: the length less the lists, the records and
// the count itself. Negative when the ranges don't add up.
std::int64_t index_start(const AutoloopIndex& index, std::size_t length) {
  // Signed, so that ranges adding up to more than the file give a negative number instead of
  // wrapping. A list takes a 4-byte count, 4 bytes per entry and one closing byte: with 8 entries
  // that is 4 + 32 + 1 = 37.
  std::int64_t start = static_cast<std::int64_t>(length) - 4;
  for (const auto& list : index.lists) start -= 4 + 4 * static_cast<std::int64_t>(list.size()) + 1;
  for (const auto& record : index.records) start -= static_cast<std::int64_t>(record.end - record.start);
  return start;
}

// Must give the same layout as the record loop in encode_index_file, for compare() holds the two
// against each other byte by byte. A change to one needs the same change in the other.
std::vector<std::uint8_t> record_bytes(const IndexRecord& record) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : {2u, record.index, record.bars, 1u}) append_u32(out, v);
  write_utf16_string(out, record.name);
  append_u32(out, record.bank);
  return out;
}

// Keeps the order of what remains, so compare() can tell an inserted entry from a reordered list.
std::vector<std::uint32_t> without(const std::vector<std::uint32_t>& list, std::uint32_t entry) {
  std::vector<std::uint32_t> out;
  std::copy_if(list.begin(), list.end(), std::back_inserter(out), [&](std::uint32_t e) { return e != entry; });
  return out;
}

// Step 9: the new index against the old one, field by field.
std::expected<void, SendError> compare(const AutoloopIndex& old_index, Bytes old_bytes, const AutoloopIndex& new_index,
                                       Bytes new_bytes, const AutoloopToSend& request) {
  const std::uint32_t i = request.slot - 1;
  const IndexRecord* before = find_index_record(old_index, i);
  const IndexRecord* after = find_index_record(new_index, i);
  // A record that was there keeps its bank, even where bank_of_index would give another; only a
  // new record gets the computed one.
  const std::uint32_t bank = before ? before->bank : bank_of_index(i);
  // The two range checks at the end have to pass before the record's bytes are read below.
  if (!after || after->name != request.name || after->bars != request.bars || after->bank != bank ||
      after->end > new_bytes.size() || after->start > after->end)
    return check_failed("the autoloop's record read back");
  // Matching fields aren't enough: the range the parser reports must also hold exactly these
  // bytes.
  const auto expected = record_bytes(*after);
  if (expected.size() != after->end - after->start ||
      !std::equal(expected.begin(), expected.end(), new_bytes.begin() + static_cast<std::ptrdiff_t>(after->start)))
    return check_failed("the autoloop's record read back");
  // The count grows by one only when the slot had no record before.
  if (new_index.records.size() != old_index.records.size() + (before ? 0 : 1)) return check_failed("the count of records");
  const auto old_start = index_start(old_index, old_bytes.size());
  const auto new_start = index_start(new_index, new_bytes.size());
  if (old_start < 0 || new_start < 0) return check_failed("the index's start");
  // What stands ahead of the record count, the header and the bank names, must stay as it was.
  // Equal starts also keep this read within new_bytes.
  if (old_start != new_start ||
      !std::equal(old_bytes.begin(), old_bytes.begin() + old_start, new_bytes.begin()))
    return check_failed("the index's start changed");
  // Records are matched by index, not by place, since an inserted record shifts those behind it.
  for (const auto& record : old_index.records) {
    if (record.index == i) continue;
    const IndexRecord* now = find_index_record(new_index, record.index);
    if (!now || !equal_range(old_bytes, record, new_bytes, *now)) return check_failed("another autoloop's record changed");
  }
  // Stops at the shorter set of lists; a difference in their number is refused after the loop.
  for (std::size_t k = 0; k < old_index.lists.size() && k < new_index.lists.size(); ++k) {
    const auto& was = old_index.lists[k];
    const auto& is = new_index.lists[k];
    // Replacing a record may change no list. Adding one may change only its bank's list, and
    // taking the entry out again must give the old list: {a, c, d} less c has to equal {a, d},
    // with c there exactly once.
    if (before || k != bank) {
      if (is != was) return check_failed("a bank's list changed");
    } else if (without(is, i) != was || std::count(is.begin(), is.end(), i) != 1) {
      return check_failed("a bank's list changed");
    }
  }
  if (new_index.lists.size() != old_index.lists.size() || new_index.banks != old_index.banks)
    return check_failed("the banks changed");
  return {};
}

}  // namespace

// Used on the current file and again on the bytes just encoded. A file with anything the parsed
// form doesn't keep fails the round trip, so an update can't silently drop it. The comparison
// takes both ends, so a difference in length fails too.
std::expected<AutoloopIndex, SendError> read_index_for_update(std::string_view file_name, Bytes bytes) {
  auto index = parse_autoloop_index(bytes);
  if (!index) return std::unexpected(SendError{send_errors::AutoloopFormat{std::string(file_name), index.error()}});
  const auto again = encode_index_file(*index);
  if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()))
    return check_failed("an index file the writer doesn't give back");
  return std::move(*index);
}

std::string_view index_file_for_slot(std::uint32_t slot) {
  return slot >= 33 ? autoloop_index_ex_file_name : autoloop_index_file_name;
}

// Leaves current as it is and returns new bytes. Several slots of one file are updated by passing
// each result in as the next call's current.
std::expected<std::vector<std::uint8_t>, SendError> update_index_files(Bytes current, const AutoloopToSend& request) {
  if (auto valid = check_autoloop_request(request); !valid) return std::unexpected(valid.error());
  const std::uint32_t slot = request.slot;
  const std::uint32_t i = slot - 1;
  const auto file = index_file_for_slot(slot);
  auto old_index = read_index_for_update(file, current);
  if (!old_index) return std::unexpected(old_index.error());
  // Slots 1 to 32 belong to the file of kind 2, slots from 33 to the one of kind 3. This stops an
  // update made on the wrong file's bytes.
  if (old_index->kind != (slot >= 33 ? 3u : 2u)) return check_failed("the other index file");
  AutoloopIndex changed = *old_index;
  auto existing = std::find_if(changed.records.begin(), changed.records.end(),
                               [&](const IndexRecord& r) { return r.index == i; });
  // Only the name and bars change here; the record's bank, its place and the lists stay.
  if (existing != changed.records.end()) {
    existing->name = request.name;
    existing->bars = request.bars;
  } else {
    const std::uint32_t bank = bank_of_index(i);
    const auto order = default_bank_order(bank);
    if (bank >= changed.lists.size()) return check_failed("the bank's list");
    auto& list = changed.lists[bank];
    // In the file of kind 2 a record can be replaced but not added.
    if (changed.kind == 2) return std::unexpected(SendError{send_errors::EmptySlotNotKnown{slot}});
    // The rebuild below goes by the default order, so it would move or lose entries of a list that
    // doesn't follow it. Such a list is refused instead.
    if (!follows_order(list, order) || std::find(list.begin(), list.end(), i) != list.end())
      return std::unexpected(SendError{send_errors::EmptySlotNotKnown{slot}});
    // Walks the default order and keeps the entries already listed plus the new one: with order a
    // b c d and list a d, adding c gives a c d.
    std::vector<std::uint32_t> placed;
    for (std::uint32_t entry : order)
      if (entry == i || std::find(list.begin(), list.end(), entry) != list.end()) placed.push_back(entry);
    list = std::move(placed);
    // Goes in ahead of the first higher index, or at the end when there is none, so ascending
    // records stay ascending.
    const auto at = std::find_if(changed.records.begin(), changed.records.end(),
                                 [&](const IndexRecord& r) { return r.index > i; });
    // The zero range does no harm: the encoder doesn't use it, and compare() takes the ranges from
    // the index read back.
    changed.records.insert(at, IndexRecord{i, request.bars, request.name, bank, 0, 0});
  }
  auto bytes = encode_index_file(changed);
  const auto new_index = read_index_for_update(file, bytes);
  if (!new_index) return check_failed("index read back");
  if (auto same = compare(*old_index, current, *new_index, bytes, request); !same) return std::unexpected(same.error());
  return bytes;
}

}  // namespace lumiko::soundswitch
