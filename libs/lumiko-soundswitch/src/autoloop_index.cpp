/*
 * Parses an autoloop index file into bank names, records and one ordered list per bank, and
 * refuses a file whose parts disagree. The fields after the 16-byte header are read strictly in
 * sequence, and the first failure ends the parse. Records come before the lists, so each list
 * entry can be checked against them as it is read. load_index_file puts a stable read from disk in
 * front of this and keeps read errors apart from format errors.
 */
#include "lumiko/soundswitch/autoloop_index.hpp"

#include <algorithm>

#include "lumiko/soundswitch/container.hpp"

namespace lumiko::soundswitch {
namespace {

// Carries an error from an expected of one value type into a function that returns another. Call
// it only when `failed` holds no value.
template <class T>
std::unexpected<FormatError> fail(const std::expected<T, FormatError>& failed) {
  return std::unexpected(failed.error());
}

// The search includes the bank's own list, so it catches a repeat within one bank as well as
// across banks.
bool listed_before(const std::array<std::vector<std::uint32_t>, autoloop_bank_count>& lists, std::size_t bank,
                   std::uint32_t value) {
  for (std::size_t b = 0; b <= bank; ++b) {
    if (std::find(lists[b].begin(), lists[b].end(), value) != lists[b].end()) return true;
  }
  return false;
}

}  // namespace

std::expected<AutoloopIndex, FormatError> parse_autoloop_index(Bytes file) {
  if (auto header = check_container_header(file); !header) return fail(header);
  // The header check has already read both words, so the optionals hold values here.
  if (*read_u32(file, 8) != 0 || *read_u32(file, 12) != 0) {
    return std::unexpected(FormatError::bad_pointer(8, "an offset in an index file's container"));
  }
  SequentialReader in(file, 16);
  AutoloopIndex index;
  auto kind = in.u32();
  if (!kind) return fail(kind);
  if (*kind != 2 && *kind != 3) return std::unexpected(FormatError::unknown_version(*kind, 16));
  index.kind = *kind;
  // Kind 2 covers indices 0 to 31, kind 3 those from 32 up to the slot count. The range is
  // half-open, so high - low is also the largest possible number of distinct records.
  const std::uint32_t low = index.kind == 2 ? 0 : 32;
  const std::uint32_t high = index.kind == 2 ? 32 : autoloop_slot_count;
  const std::uint32_t most_records = high - low;
  // A list may also name indices outside the file's own kind, so a kind 3 list is allowed more
  // entries than its own bank has there.
  const std::uint32_t most_listed = index.kind == 2 ? 8 : 32;
  const auto in_kind = [&](std::uint32_t i) { return i >= low && i < high; };

  if (auto banks = in.expect_u32(autoloop_bank_count, "the count of banks"); !banks) return fail(banks);
  for (auto& name : index.banks) {
    if (auto one = in.expect_u32(1, "the u32 before a bank's name"); !one) return fail(one);
    auto text = in.string("a bank's name");
    if (!text) return fail(text);
    name = std::move(*text);
  }

  const std::size_t count_at = in.position();
  auto count = in.u32();
  if (!count) return fail(count);
  if (*count > most_records) return std::unexpected(FormatError::bad_field(count_at, "the count of records"));
  for (std::uint32_t n = 0; n < *count; ++n) {
    IndexRecord record;
    record.start = in.position();
    if (auto version = in.expect_u32(2, "a record's version"); !version) return fail(version);
    const std::size_t index_at = in.position();
    auto value = in.u32();
    if (!value) return fail(value);
    // Indices must rise strictly, which rules out duplicates too: after 40, both another 40 and a
    // 39 are refused.
    if (!in_kind(*value) || (!index.records.empty() && *value <= index.records.back().index)) {
      return std::unexpected(FormatError::bad_field(index_at, "a record's index"));
    }
    record.index = *value;
    auto bars = in.u32();
    if (!bars) return fail(bars);
    record.bars = *bars;
    if (auto one = in.expect_u32(1, "the u32 before an autoloop's name"); !one) return fail(one);
    auto name = in.string("an autoloop's name");
    if (!name) return fail(name);
    record.name = std::move(*name);
    const std::size_t bank_at = in.position();
    auto bank = in.u32();
    if (!bank) return fail(bank);
    if (*bank >= autoloop_bank_count) return std::unexpected(FormatError::bad_field(bank_at, "a record's bank"));
    record.bank = *bank;
    // One past the record's last byte, so start and end bracket it as a half-open range.
    record.end = in.position();
    index.records.push_back(std::move(record));
  }

  for (std::size_t b = 0; b < autoloop_bank_count; ++b) {
    const std::size_t list_at = in.position();
    auto length = in.u32();
    if (!length) return fail(length);
    if (*length > most_listed) return std::unexpected(FormatError::bad_field(list_at, "the count of a bank's list"));
    for (std::uint32_t n = 0; n < *length; ++n) {
      const std::size_t entry_at = in.position();
      auto entry = in.u32();
      if (!entry) return fail(entry);
      bool refused = listed_before(index.lists, b, *entry);
      // An entry of this file's kind needs a record that names the same bank. One of the other
      // kind has no record here, so only its upper bound can be checked.
      if (in_kind(*entry)) {
        const IndexRecord* record = find_index_record(index, *entry);
        refused = refused || record == nullptr || record->bank != b;
      } else {
        refused = refused || *entry >= autoloop_slot_count;
      }
      if (refused) return std::unexpected(FormatError::bad_field(entry_at, "an autoloop in a bank's list"));
      index.lists[b].push_back(*entry);
    }
    const std::size_t end_at = in.position();
    auto end = in.u8();
    if (!end) return fail(end);
    if (*end != 1) return std::unexpected(FormatError::bad_field(end_at, "the byte after a bank's list"));
  }

  // The reverse of the check above: a record that its bank's list leaves out is refused, so
  // records and lists name the same set of this kind's indices.
  for (const auto& record : index.records) {
    const auto& list = index.lists[record.bank];
    if (std::find(list.begin(), list.end(), record.index) == list.end()) {
      return std::unexpected(FormatError::bad_field(record.start, "a record missing from its bank's list"));
    }
  }
  if (auto done = in.finish(); !done) return fail(done);
  return index;
}

// The pointer leads into index.records and goes stale once that vector grows; the parser calls
// this only after the last record is in.
const IndexRecord* find_index_record(const AutoloopIndex& index, std::uint32_t record_index) {
  for (const auto& record : index.records) {
    if (record.index == record_index) return &record;
  }
  return nullptr;
}

IndexFileOutcome load_index_file(const std::filesystem::path& folder, std::string_view file_name) {
  auto read = read_stable_file(folder / file_name, autoloop_file_cap);
  if (!read) return std::move(read.error());
  auto parsed = parse_autoloop_index(read->bytes);
  // The file name is added here because the format error itself knows only offsets and fields.
  if (!parsed) return IndexFileFormatError{std::string(file_name), parsed.error()};
  return LoadedIndexFile{std::string(file_name), std::move(*parsed)};
}

}  // namespace lumiko::soundswitch
