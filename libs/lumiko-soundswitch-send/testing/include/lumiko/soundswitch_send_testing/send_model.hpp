#pragma once

// Test tools for look placements: random sends against a venues file, and a
// check of a placement's result that reads the new file with the project
// readers alone and compares it with what the request must become by the
// format's tables, worked out here again and never with the encoders.

#include <cstdint>
#include <expected>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch_send/placement.hpp"
#include "lumiko/soundswitch_send/request.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch::testing {

// What a chain of sends has written so far.
struct SendHistory {
  struct MadePosition {
    Guid id{};
    Guid venue{};
    AimToSend aim;
  };
  std::vector<MadePosition> positions;
  std::set<std::pair<Guid, std::uint32_t>> slots;  // (venue, slot) written by the chain
};

struct RandomSend {
  std::vector<LookPlacement> looks;
  std::vector<AimPlacement> aims;
  // The error a planted fault must give; none when the send should succeed
  // (on a file the generator understood).
  std::optional<SendError> fault;
};

// Names that stretch the string format: 300 units, characters outside the
// Basic Multilingual Plane, accents, private use.
[[nodiscard]] const std::vector<std::string>& name_pool();

// 1 to 8 looks on the venues' real cells and nodes (lights, colours, strobes,
// movements, attributes, aims new and reused, named positions of the file's
// Positions), sometimes aims without looks; with `plant_faults` some sends
// carry one fault whose error is given.
[[nodiscard]] RandomSend random_send(Bytes venues, const SendHistory& history, std::mt19937_64& rng,
                                     bool plant_faults);

// Adds what a successful send wrote.
void remember_send(SendHistory& history, const RandomSend& send);

// Checks a successful placement: every sent slot reads as its look and every
// made Position as its aim, at the ranges answered; every other slot, venue,
// light, tree, Position, attribute cue and every byte outside the written
// ranges (footer and directory included) as before, moved by the length
// changes before it; the header's two offsets moved by the total. The reason
// of the first difference, or nothing.
[[nodiscard]] std::expected<void, std::string> verify_placement(Bytes old_file,
                                                                const std::vector<LookPlacement>& looks,
                                                                const std::vector<AimPlacement>& aims,
                                                                const LooksPlaced& result);

}  // namespace lumiko::soundswitch::testing
