/*
 * Finds two kinds of offset by scanning the raw file: where lists without records stand, and where
 * light trees end. A venue whose tree doesn't read adds nothing, so the ends can be fewer than the
 * venues and can't be matched to them by index.
 */
#include "record_list.hpp"

#include "lumiko/soundswitch/light_tree.hpp"
#include "lumiko/soundswitch/venues.hpp"

namespace lumiko::soundswitch::detail {

std::vector<std::size_t> find_empty_lists(Bytes file) {
  static constexpr std::uint8_t form[] = {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  std::vector<std::size_t> found;
  const auto* cursor = file.data();
  const auto* const end = file.data() + file.size();
  while (true) {
    const auto* at = std::search(cursor, end, std::begin(form), std::end(form));
    if (at == end) break;
    found.push_back(static_cast<std::size_t>(at - file.data()));
    cursor = at + 1;
  }
  return found;
}

std::vector<std::size_t> light_tree_ends(Bytes file) {
  std::vector<std::size_t> ends;
  for (const auto& venue : find_venues(file, scan_strings(file))) {
    if (const auto tree = read_light_tree_with_range(file, venue)) ends.push_back(tree->end);
  }
  return ends;
}

}  // namespace lumiko::soundswitch::detail
