#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/venue_file_error.hpp"

namespace lumiko::soundswitch {

struct AttributeCue {
  std::uint32_t index = 0;
  std::string name;
  Guid id{};
  friend bool operator==(const AttributeCue&, const AttributeCue&) = default;
};

// The project's attribute cues. A list without cues keeps where it stands:
// `start` is then its terminator.
struct AttributeCueList {
  std::vector<AttributeCue> cues;
  std::vector<std::uint32_t> order;
  std::size_t start = 0;
  std::size_t end = 0;
};

[[nodiscard]] std::expected<AttributeCueList, VenueFileError> read_attribute_cues(Bytes file);

}  // namespace lumiko::soundswitch
