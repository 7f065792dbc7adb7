#pragma once

// The latest DMX data of every universe, as the pump sends it to the windows.

#include "lumiko/core/clock.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace lumiko::core {

enum class FrameSource { live, replay };

struct FrameSlot {
  std::array<std::uint8_t, 512> data{};
  std::uint16_t length = 0;
  bool dirty = false;
};

struct FrameStore {
  std::optional<MonoTime> lastFrameAt;
  std::map<std::uint16_t, FrameSlot> slots;
  FrameSource source = FrameSource::live;
};

// The only writer of slots; a frame of the other source is ignored. Data past
// 512 bytes is cut. The caller holds the store's lock.
void store_frame(FrameStore& store, FrameSource source, std::uint16_t port_address, std::span<const std::uint8_t> data,
                 MonoTime now);

// Switches the source and empties the store. The caller holds the store's lock.
void reset_frame_store(FrameStore& store, FrameSource source);

// Marks every slot changed, so the next batch carries every universe.
void mark_all_dirty(FrameStore& store);

// Appends each changed slot, in ascending port address, as a DMX frame record
// (port address u16 LE, length u16 LE, bytes) and clears its flag.
// Empty when nothing changed.
[[nodiscard]] std::vector<std::uint8_t> take_changed_frames(FrameStore& store);

// A DMX frame record as the batch carries it.
struct FrameRecord {
  std::uint16_t portAddress = 0;
  std::span<const std::uint8_t> data;
};

// Splits a batch back into its records; nullopt when it is not a whole
// sequence of records.
[[nodiscard]] std::optional<std::vector<FrameRecord>> parse_frame_batch(std::span<const std::uint8_t> batch);

}  // namespace lumiko::core
