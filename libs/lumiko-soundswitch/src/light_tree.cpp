/*
 * Finds and reads the light tree within one venue's bytes, where nothing gives its position.
 * read_light_tree_with_range tries each spot that looks like the start of the definition records
 * and succeeds only if exactly one of them parses as a whole tree. read_tree_at walks those
 * records merely to learn where the nodes begin; read_light_tree_node then appends the nodes
 * depth-first to one flat vector. Nodes name their parent by number, so repeated numbers are
 * refused at the end.
 */
#include "lumiko/soundswitch/light_tree.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <unordered_set>

#include "lumiko/soundswitch/utf16_string.hpp"

namespace lumiko::soundswitch {
namespace {

constexpr std::uint32_t max_definition_records = 8192;
constexpr std::uint32_t max_definition_values = 1024;

// Reads forward through `data` and stays put when a field doesn't fit. u32_equals does step past a
// wrong value, so its callers give up at once instead of trying another reading.
struct Cursor {
  Bytes data;  // already cut at the limit
  std::size_t at;

  std::optional<std::uint32_t> u32() {
    const auto v = read_u32(data, at);
    if (v) at += 4;
    return v;
  }
  bool u32_equals(std::uint32_t value) {
    const auto v = u32();
    return v && *v == value;
  }
  std::optional<std::string> string() {
    auto read = read_utf16_string(data, at);
    if (!read) return std::nullopt;
    at = read->end;
    return std::move(read->text);
  }
};

// The c definition records from `at`; their index fields are identifiers
// (SoundSwitch leaves gaps after re-patching), so they need only be distinct.
std::optional<std::size_t> read_definition_records(Bytes data, std::size_t at, std::uint32_t count) {
  Cursor c{data, at};
  std::unordered_set<std::uint32_t> indices;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!c.u32_equals(7) || !c.u32_equals(0) || !c.u32_equals(0)) return std::nullopt;
    const auto index = c.u32();
    // insert reports false for an index already seen, which refuses the whole candidate.
    if (!index || !indices.insert(*index).second) return std::nullopt;
    if (!c.u32_equals(1) || !c.u32() || !c.u32_equals(1)) return std::nullopt;
    if (!c.string() || !c.u32()) return std::nullopt;
    const auto n = c.u32();
    if (!n || *n > max_definition_values) return std::nullopt;
    // n values of four bytes and one more u32 are skipped unread: n = 3 steps over 16 bytes.
    if (!fits(data, c.at, 4 * static_cast<std::size_t>(*n) + 4)) return std::nullopt;
    c.at += 4 * static_cast<std::size_t>(*n) + 4;
  }
  return c.at;
}

std::optional<LightTree> read_tree_at(Bytes data, std::size_t t) {
  // The record count stands in the four bytes before t, so t needs that much in front of it.
  if (t < 4) return std::nullopt;
  const auto count = read_u32(data, t - 4);
  if (!count || *count < 1 || *count > max_definition_records) return std::nullopt;
  const auto p = read_definition_records(data, t, *count);
  if (!p) return std::nullopt;
  Cursor c{data, *p};
  if (!c.u32()) return std::nullopt;
  // The marker is only two bytes wide, so it is read outside the cursor and stepped over by hand.
  const auto marker = read_u16(data, c.at);
  if (!marker || *marker != 0xFFFF) return std::nullopt;
  c.at += 2;
  if (!c.u32_equals(1) || !c.u32_equals(0) || !c.u32()) return std::nullopt;
  const auto k = c.u32();
  if (!k || *k > max_tree_nodes) return std::nullopt;
  LightTree tree;
  // The tree's range begins at the count, not at the first record.
  tree.start = t - 4;
  std::size_t position = c.at;
  for (std::uint32_t i = 0; i < *k; ++i) {
    if (!read_light_tree_node(data, position, data.size(), top_level_parent, 0, tree.nodes)) return std::nullopt;
  }
  tree.end = position;
  return tree;
}

}  // namespace

// Reads one node with all its descendants. `position` moves only on success, but after a failure
// `nodes` may still hold entries of the broken branch, so the caller must discard it.
bool read_light_tree_node(Bytes file, std::size_t& position, std::size_t limit, std::uint32_t parent,
                          std::uint32_t depth, std::vector<TreeNode>& nodes) {
  // The depth bound keeps nested groups from exhausting the stack. The node bound holds for the
  // whole tree, as all levels share one vector.
  if (depth > max_tree_depth || nodes.size() >= max_tree_nodes) return false;
  Cursor c{file.first(std::min(limit, file.size())), position};
  const auto kind = c.u32();
  if (!kind || !c.u32_equals(3) || !c.u32_equals(2)) return false;
  const auto number = c.u32();
  if (!number || !c.u32_equals(1)) return false;
  auto name = c.string();
  if (!name) return false;
  if (*kind == 1) {
    const auto cell = c.u32();
    if (!cell || !c.u32()) return false;
    nodes.push_back({std::move(*name), *cell, *number, parent});
    position = c.at;
    return true;
  }
  if (*kind != 0) return false;
  if (!c.u32_equals(1) || !c.string()) return false;
  const auto children = c.u32();
  if (!children || *children > max_tree_nodes) return false;
  // A group has no cell and goes in before its children, so a parent always precedes them in the
  // vector.
  nodes.push_back({std::move(*name), std::nullopt, *number, parent});
  std::size_t at = c.at;
  for (std::uint32_t i = 0; i < *children; ++i) {
    if (!read_light_tree_node(file, at, limit, *number, depth + 1, nodes)) return false;
  }
  // The children were read through `at`, so the cursor has to catch up before it takes the u32
  // that closes the group.
  c.at = at;
  if (!c.u32()) return false;
  position = c.at;
  return true;
}

std::expected<LightTree, VenueFileError> read_light_tree_with_range(Bytes file, const Venue& venue) {
  const VenueFileError not_one_tree{VenueFileErrorKind::NotOneTree, venue.id, 0};
  const std::size_t end = venue.end;
  const Bytes data = file.first(std::min(end, file.size()));
  std::optional<LightTree> found;
  // Candidates begin with the u32 7, 0, 0, 0: found by a searcher rather than
  // by reading six fields at every offset of the venue.
  static constexpr std::uint8_t head[16] = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Built once and reused for all venues, as its skip table depends only on the head.
  static const std::boyer_moore_horspool_searcher searcher(std::begin(head), std::end(head));
  const auto* const stop = data.data() + data.size();
  // The start leaves room for the count at t - 4 inside the venue. The 28 bytes are the seven u32
  // that open a record, of which the fifth and seventh, at t + 16 and t + 24, must be 1.
  for (std::size_t t = venue.start + 4; t + 28 <= data.size(); ++t) {
    const auto* hit = std::search(data.data() + t, stop, searcher);
    if (hit == stop) break;
    // Jumps to the hit; the loop's own step then resumes one byte later, so overlapping candidates
    // are tried too.
    t = static_cast<std::size_t>(hit - data.data());
    if (t + 28 > data.size()) break;
    if (!u32_is(data, t + 16, 1) || !u32_is(data, t + 24, 1)) continue;
    auto tree = read_tree_at(data, t);
    if (!tree) continue;
    // With two trees there is no telling which is real, so the search stops without picking one.
    if (found) return std::unexpected(not_one_tree);
    found = std::move(tree);
  }
  if (!found) return std::unexpected(not_one_tree);

  std::vector<std::uint32_t> numbers;
  numbers.reserve(found->nodes.size());
  for (const auto& node : found->nodes) numbers.push_back(node.number);
  // Sorting brings equal numbers together for adjacent_find. It works on a copy, so the nodes keep
  // their tree order.
  std::sort(numbers.begin(), numbers.end());
  if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end()) return std::unexpected(not_one_tree);
  if (!numbers.empty() && numbers.front() == top_level_parent) return std::unexpected(not_one_tree);
  return std::move(*found);
}

std::expected<std::vector<TreeNode>, VenueFileError> read_light_tree(Bytes file, const Venue& venue) {
  auto tree = read_light_tree_with_range(file, venue);
  if (!tree) return std::unexpected(tree.error());
  return std::move(tree->nodes);
}

}  // namespace lumiko::soundswitch
