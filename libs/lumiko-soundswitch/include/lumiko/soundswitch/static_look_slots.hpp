#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/venue_file_error.hpp"

namespace lumiko::soundswitch {

inline constexpr std::uint32_t max_list_entries = 4096;
inline constexpr std::uint32_t slots_per_bank = 32;
inline constexpr std::uint32_t static_look_slot_count = 128;

struct SlotLevel {
  std::uint32_t cell = 0;
  double value = 0;
  friend bool operator==(const SlotLevel&, const SlotLevel&) = default;
};

struct SlotColour {
  std::uint32_t cell = 0;
  std::uint32_t colour = 0;
  std::uint32_t extra = 0;
  friend bool operator==(const SlotColour&, const SlotColour&) = default;
};

struct SlotPosition {
  std::uint32_t cell = 0;
  Guid position{};
  friend bool operator==(const SlotPosition&, const SlotPosition&) = default;
};

struct SlotAttribute {
  std::uint32_t node = 0;
  std::uint32_t attribute = 0;
  std::uint32_t value = 0;
  friend bool operator==(const SlotAttribute&, const SlotAttribute&) = default;
};

// One Static Look slot record; `start`/`end` is the exact byte range.
struct SlotRecord {
  std::uint32_t number = 0;
  std::string name;
  std::vector<SlotLevel> intensity;
  std::vector<SlotLevel> strobe;
  std::vector<SlotColour> colour;
  std::vector<SlotPosition> positions;
  std::vector<SlotAttribute> attributes;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct SlotMovement {
  std::uint32_t cell = 0;
  std::uint32_t shape = 0;
  double speed = 0;
  double size = 0;
  friend bool operator==(const SlotMovement&, const SlotMovement&) = default;
};

// The second half of a slot, kept in the slot table after slot 128.
struct LookBlock {
  std::uint8_t flag = 0;
  std::vector<SlotMovement> movements;
  double fadeIn = 0;
  double fadeOut = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct StaticLookSlots {
  Guid venue{};
  std::vector<SlotRecord> slots;  // 1..32 when the venue has a first run, then 33..128
  std::vector<LookBlock> table;   // 128 look blocks, slot s at s - 1
  std::size_t start = 0;          // offset of the second run's id
  std::size_t end = 0;            // end of the slot table
};

// The record at `offset` (number left 0), or nothing.
[[nodiscard]] std::optional<SlotRecord> read_slot_record(Bytes file, std::size_t offset);
[[nodiscard]] std::optional<LookBlock> read_look_block(Bytes file, std::size_t offset);

[[nodiscard]] std::expected<StaticLookSlots, VenueFileError> read_static_look_slots(Bytes file, const Guid& venue);

// The next bank-name list at or after `position` and before `end`; the
// position moves past the offset where the search stopped.
[[nodiscard]] std::optional<std::vector<std::string>> read_bank_names(Bytes file, std::size_t& position,
                                                                      std::size_t end);

}  // namespace lumiko::soundswitch
