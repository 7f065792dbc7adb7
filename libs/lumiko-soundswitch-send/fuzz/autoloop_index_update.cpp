// Feeds arbitrary bytes as an autoloop index file to the index update, for
// every slot of that file's kind: an update either fails or changes the
// slot's record and, for a new record, its bank's list by that one entry.
// Nothing else of the file may change.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/soundswitch_send/autoloop_index_update.hpp"

using namespace lumiko::soundswitch;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool same_bytes(Bytes a, const IndexRecord& ra, Bytes b, const IndexRecord& rb) {
  return std::equal(a.begin() + static_cast<std::ptrdiff_t>(ra.start), a.begin() + static_cast<std::ptrdiff_t>(ra.end),
                    b.begin() + static_cast<std::ptrdiff_t>(rb.start), b.begin() + static_cast<std::ptrdiff_t>(rb.end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, size);
  const auto old_index = parse_autoloop_index(bytes);
  if (!old_index) return 0;
  const std::uint32_t first = old_index->kind == 3 ? 33 : 1;
  const std::uint32_t last = old_index->kind == 3 ? 128 : 32;
  for (std::uint32_t slot = first; slot <= last; ++slot) {
    AutoloopToSend r;
    r.slot = slot;
    r.name = "Sent " + std::to_string(slot) + (slot % 3 ? "" : " with a much longer name ✓");
    r.bars = 8u << (slot % 5);
    r.main.intensity = {{0, 1.0}};
    const auto updated = update_index_files(bytes, r);
    if (!updated) continue;
    const auto new_index = parse_autoloop_index(*updated);
    require(new_index.has_value());
    const std::uint32_t i = slot - 1;
    const IndexRecord* before = find_index_record(*old_index, i);
    const IndexRecord* after = find_index_record(*new_index, i);
    require(after && after->name == r.name && after->bars == r.bars);
    require(new_index->records.size() == old_index->records.size() + (before ? 0 : 1));
    require(new_index->banks == old_index->banks);
    for (const auto& record : old_index->records) {
      if (record.index == i) continue;
      const IndexRecord* now = find_index_record(*new_index, record.index);
      require(now && same_bytes(bytes, record, *updated, *now));
    }
    for (std::size_t k = 0; k < old_index->lists.size(); ++k) {
      auto list = new_index->lists[k];
      if (!before && k == after->bank) {
        require(std::count(list.begin(), list.end(), i) == 1);
        std::erase(list, i);
      }
      require(list == old_index->lists[k]);
    }
  }
  return 0;
}
