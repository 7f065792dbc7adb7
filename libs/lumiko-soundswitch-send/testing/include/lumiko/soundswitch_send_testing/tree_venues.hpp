#pragma once

// Test input only: small venues files for autoloop sends, whose venues share
// one light tree: nodes 4, 9 and 12 at the top, node 15 under 9.

#include <cstdint>
#include <vector>

#include "lumiko/soundswitch/guid.hpp"

namespace lumiko::soundswitch::testing {

struct TreeVenues {
  std::vector<std::uint8_t> bytes;
  std::vector<Guid> venues;     // in file order
  std::vector<Guid> positions;  // the Positions' ids; Position n has index n
  std::vector<Guid> cues;       // the attribute cues' ids; cue n has index n
};

struct TreeVenuesOptions {
  std::vector<Guid> venues;     // at least one
  std::vector<Guid> positions;  // none: SoundSwitch's empty list
  std::vector<Guid> cues;       // none: the empty list
};

[[nodiscard]] TreeVenues tree_venues_file(const TreeVenuesOptions& options);

}  // namespace lumiko::soundswitch::testing
