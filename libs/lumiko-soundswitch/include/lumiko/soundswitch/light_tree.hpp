#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/venue_file_error.hpp"
#include "lumiko/soundswitch/venues.hpp"

namespace lumiko::soundswitch {

inline constexpr std::uint32_t top_level_parent = 1;
inline constexpr std::uint32_t max_tree_nodes = 8192;
inline constexpr std::uint32_t max_tree_depth = 16;

struct TreeNode {
  std::string name;
  std::optional<std::uint32_t> cell;  // lights only
  std::uint32_t number = 0;
  std::uint32_t parent = top_level_parent;
  friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

// One venue's light tree with the byte range it was read from (the first
// definition record's count up to just past the last node).
struct LightTree {
  std::vector<TreeNode> nodes;  // depth-first, each group before its children
  std::size_t start = 0;
  std::size_t end = 0;
};

[[nodiscard]] std::expected<LightTree, VenueFileError> read_light_tree_with_range(Bytes file, const Venue& venue);
[[nodiscard]] std::expected<std::vector<TreeNode>, VenueFileError> read_light_tree(Bytes file, const Venue& venue);

// Reads one node (and, for a group, its children) at `position`, every field
// ending at or before `limit`. On success the position moves past the node.
[[nodiscard]] bool read_light_tree_node(Bytes file, std::size_t& position, std::size_t limit, std::uint32_t parent,
                                        std::uint32_t depth, std::vector<TreeNode>& nodes);

}  // namespace lumiko::soundswitch
