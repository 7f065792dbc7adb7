/*
 * Turns a venue file error into a sentence for people and a short word for its category. Both
 * switch over the same kinds, so a new kind needs a case in each.
 */
#include "lumiko/soundswitch/venue_file_error.hpp"

namespace lumiko::soundswitch {

std::string venue_file_error_text(const VenueFileError& error) {
  // A lambda, so the id is formatted just for the kinds whose text names a venue.
  const auto id = [&] { return guid_text(error.venue); };
  switch (error.kind) {
    case VenueFileErrorKind::NoVenue:
      return "no venue " + id() + " in the venue file";
    case VenueFileErrorKind::NoSlots:
      return "no Static Look slots for venue " + id();
    case VenueFileErrorKind::TwoSlotRuns:
      return "two runs of Static Look slots for venue " + id();
    // The one kind whose text uses `slot`; the other kinds leave it out.
    case VenueFileErrorKind::BadSlot:
      return "venue " + id() + "'s slot " + std::to_string(error.slot) + " doesn't read as the format says";
    case VenueFileErrorKind::NoPositions:
      return "no Position list that reads whole";
    case VenueFileErrorKind::TwoPositionLists:
      return "two Position lists";
    case VenueFileErrorKind::HeaderTooShort:
      return "the venue file's header is too short";
    case VenueFileErrorKind::NotOneTree:
      return "venue " + id() + "'s lights don't read as one tree";
    case VenueFileErrorKind::NoAttributeCues:
      return "no list of attribute cues that reads whole";
    case VenueFileErrorKind::TwoAttributeCueLists:
      return "two lists of attribute cues";
  }
  // Reached when `kind` holds none of the listed values; the text is then empty.
  return {};
}

// Coarser than the text: a doubled run and a bad slot both give "slots", while missing slots have
// a word of their own. The views point at literals, so they outlive the error.
std::string_view venue_file_error_kind_word(const VenueFileError& error) {
  switch (error.kind) {
    case VenueFileErrorKind::NoVenue:
      return "no-venue";
    case VenueFileErrorKind::NoSlots:
      return "no-slots";
    case VenueFileErrorKind::TwoSlotRuns:
    case VenueFileErrorKind::BadSlot:
      return "slots";
    case VenueFileErrorKind::NoPositions:
    case VenueFileErrorKind::TwoPositionLists:
      return "positions";
    case VenueFileErrorKind::HeaderTooShort:
      return "header";
    case VenueFileErrorKind::NotOneTree:
      return "tree";
    case VenueFileErrorKind::NoAttributeCues:
    case VenueFileErrorKind::TwoAttributeCueLists:
      return "attribute-cues";
  }
  return {};
}

}  // namespace lumiko::soundswitch
