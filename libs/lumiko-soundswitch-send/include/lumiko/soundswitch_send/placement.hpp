#pragma once

// Computes the new SoundSwitchVenues.bin of a send in memory: each look
// replaces its slot's record and look block, each aim becomes a new Position
// at the end of the Position list or reuses an existing one unchanged, and
// every other byte stays. The file is proved by reading it back before it is
// returned; nothing touches the disk.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch_send/request.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

// What a look's aim becomes.
struct PositionChoice {
  enum class Kind {
    None,   // no Position: only for a look without aim
    New,    // a new Position with `id` (from new_guid_v4)
    Reuse,  // the file's Position `id`, kept as it is
  };
  Kind kind = Kind::None;
  Guid id{};
  friend bool operator==(const PositionChoice&, const PositionChoice&) = default;
};

// One look of a look send, in request order.
struct LookPlacement {
  LookToSend look;
  // The slot holds, unchanged, the look the program last sent there; when
  // false the slot must be untouched.
  bool replaced = false;
  PositionChoice position;
};

// An aim without a look (the autoloop send's), for the venue its heads are in.
struct AimPlacement {
  AimToSend aim;
  Guid venue{};
  PositionChoice position;  // New or Reuse
};

// A Position made by a change, its range counted within the change's bytes.
struct NewPosition {
  Guid id{};
  std::size_t start = 0;
  std::size_t end = 0;
};

// One replaced byte range of the old file.
struct VenueFileChange {
  struct Slot {
    std::size_t look = 0;  // index of the look in the request
  };
  struct LookBlock {};
  struct PositionTail {
    std::vector<NewPosition> positions;
  };

  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
  std::vector<std::uint8_t> bytes;
  std::variant<Slot, LookBlock, PositionTail> what;
};

// A Position record's range in the new file.
struct PlacedPosition {
  Guid id{};
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const PlacedPosition&, const PlacedPosition&) = default;
};

struct PlacedLook {
  std::optional<PlacedPosition> position;  // of the look's aim
  std::size_t slotStart = 0;               // the slot record's range in the new file
  std::size_t slotEnd = 0;
  friend bool operator==(const PlacedLook&, const PlacedLook&) = default;
};

struct LooksPlaced {
  std::vector<std::uint8_t> venueFile;  // the complete new file
  std::vector<PlacedLook> looks;        // one per LookPlacement
  std::vector<PlacedPosition> aims;     // one per AimPlacement
};

// The look send's placement: at least one look, no aims.
[[nodiscard]] std::expected<LooksPlaced, SendError> place_looks(Bytes venues,
                                                                const std::vector<LookPlacement>& looks);

// The whole placement; the autoloop send passes aims and no looks. Every
// failure leaves nothing behind.
[[nodiscard]] std::expected<LooksPlaced, SendError> place_looks_in_venue_file(
    Bytes venues, const std::vector<LookPlacement>& looks, const std::vector<AimPlacement>& aims);

}  // namespace lumiko::soundswitch
