#pragma once

// Scanning for SoundSwitch's indexed record lists (the Position list and the
// attribute-cue list): records with index 0, 1, ..., a 0xFFFFFFFF terminator,
// the count and an order list that is a permutation of the indices.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"

namespace lumiko::soundswitch::detail {

inline constexpr std::uint32_t list_terminator = 0xFFFFFFFF;

template <typename Record>
struct ScannedList {
  std::vector<Record> records;
  std::vector<std::uint32_t> order;
  std::size_t start = 0;
  std::size_t terminator = 0;
  std::size_t end = 0;
};

// The order list after a terminator at `r` for `count` records, or nothing.
inline std::optional<std::vector<std::uint32_t>> read_order(Bytes file, std::size_t r, std::uint32_t count) {
  if (!u32_is(file, r + 4, count) || !fits(file, r + 8, 4 * static_cast<std::size_t>(count))) return std::nullopt;
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t k = 0; k < count; ++k) order[k] = *read_u32(file, r + 8 + 4 * static_cast<std::size_t>(k));
  auto sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (std::uint32_t k = 0; k < count; ++k) {
    if (sorted[k] != k) return std::nullopt;
  }
  return order;
}

// Every complete list whose first record begins with 0 and `second`.
// `read_record(file, offset, index, records so far)` gives the record there or
// nothing. The scan resumes after a complete list.
template <typename Record, typename ReadRecord>
std::vector<ScannedList<Record>> scan_record_lists(Bytes file, std::uint32_t second, ReadRecord read_record) {
  std::vector<ScannedList<Record>> lists;
  // A list starts where the u32 0 and `second` stand; a searcher finds those
  // eight bytes rather than reading two fields at every offset.
  const std::uint8_t start_bytes[8] = {0,
                                       0,
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(second),
                                       static_cast<std::uint8_t>(second >> 8),
                                       static_cast<std::uint8_t>(second >> 16),
                                       static_cast<std::uint8_t>(second >> 24)};
  const std::boyer_moore_horspool_searcher searcher(std::begin(start_bytes), std::end(start_bytes));
  const auto* const stop = file.data() + file.size();
  std::size_t o = 0;
  while (fits(file, o, 8)) {
    const auto* hit = std::search(file.data() + o, stop, searcher);
    if (hit == stop) break;
    o = static_cast<std::size_t>(hit - file.data());
    ScannedList<Record> list;
    list.start = o;
    std::size_t r = o;
    bool complete = false;
    while (true) {
      const auto head = read_u32(file, r);
      if (!head) break;
      if (*head == list_terminator) {
        const auto count = static_cast<std::uint32_t>(list.records.size());
        if (count == 0) break;
        auto order = read_order(file, r, count);
        if (!order) break;
        list.order = std::move(*order);
        list.terminator = r;
        list.end = r + 8 + 4 * static_cast<std::size_t>(count);
        complete = true;
        break;
      }
      if (*head != list.records.size()) break;
      auto record = read_record(file, r, *head, list.records);
      if (!record) break;
      r = record->end;
      list.records.push_back(std::move(*record));
    }
    if (complete) {
      o = list.end;
      lists.push_back(std::move(list));
    } else {
      ++o;
    }
  }
  return lists;
}

// The offsets q where SoundSwitch's form of a list without records stands:
// u32 2, the terminator, a count of 0, then a u16 0.
std::vector<std::size_t> find_empty_lists(Bytes file);

// Where each venue's light tree ends; the Position list stands there when
// the project has none.
std::vector<std::size_t> light_tree_ends(Bytes file);

}  // namespace lumiko::soundswitch::detail
