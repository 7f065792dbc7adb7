#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lumiko/soundswitch/guid.hpp"

namespace lumiko::soundswitch {

enum class VenueFileErrorKind {
  NoVenue,
  NoSlots,
  TwoSlotRuns,
  BadSlot,
  NoPositions,
  TwoPositionLists,
  HeaderTooShort,
  NotOneTree,
  NoAttributeCues,
  TwoAttributeCueLists,
};

// The error of every reader of SoundSwitchVenues.bin. `venue` is set for the
// cases about one venue, `slot` only for BadSlot.
struct VenueFileError {
  VenueFileErrorKind kind = VenueFileErrorKind::NoVenue;
  Guid venue{};
  std::uint32_t slot = 0;

  friend bool operator==(const VenueFileError&, const VenueFileError&) = default;
};

[[nodiscard]] std::string venue_file_error_text(const VenueFileError& error);
// The kind word the SoundSwitch commands answer: "no-venue", "no-slots",
// "slots", "positions", "header", "tree" or "attribute-cues".
[[nodiscard]] std::string_view venue_file_error_kind_word(const VenueFileError& error);

}  // namespace lumiko::soundswitch
