#pragma once

// The latest DMX data of every universe, as the pump sends it to the windows.

#include "lumiko/core/clock.hpp"
#include "lumiko/core/port_table.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumiko::core {

enum class FrameSource { live, replay };

struct FrameSlot {
  std::array<std::uint8_t, 512> data{};
  std::uint16_t length = 0;
  bool dirty = false;
  // The values differ from those the last take carried (a new slot counts as
  // different); a frame that repeats them leaves this unset.
  bool altered = true;
};

// At most kMaxUniverses slots: a frame for one more port address forgets the
// slot stored least recently. Port addresses whose slot turned dirty are
// listed in `changed`, so taking the changed frames costs what changed, not
// what is stored.
struct FrameStore {
  std::optional<MonoTime> lastFrameAt;
  PortTable<FrameSlot> slots;
  FrameSource source = FrameSource::live;
  std::vector<std::uint16_t> changed;  // in no order; may name a forgotten slot
  std::uint64_t slotsVisited = 0;      // slots looked at by take_changed_frames, ever
};

// The only writer of slots; a frame of the other source is ignored. Data past
// 512 bytes is cut. The caller holds the store's lock.
void store_frame(FrameStore& store, FrameSource source, std::uint16_t port_address, std::span<const std::uint8_t> data,
                 MonoTime now);

// Switches the source and empties the store. The caller holds the store's lock.
void reset_frame_store(FrameStore& store, FrameSource source);

// Marks every slot changed (and its values new), so the next batch carries
// every universe to every window.
void mark_all_dirty(FrameStore& store);

// Appends each changed slot, in ascending port address, as a DMX frame record
// (port address u16 LE, length u16 LE, bytes) and clears its flags.
// Empty when nothing changed. Looks only at the slots listed as changed.
// With `altered`, also fills it with the records of those slots whose values
// differ from what the previous take carried: the batch without the frames
// that only repeat a still look.
[[nodiscard]] std::vector<std::uint8_t> take_changed_frames(FrameStore& store,
                                                            std::vector<std::uint8_t>* altered = nullptr);

// A DMX frame record as the batch carries it.
struct FrameRecord {
  std::uint16_t portAddress = 0;
  std::span<const std::uint8_t> data;
};

// Splits a batch back into its records; nullopt when it is not a whole
// sequence of records.
[[nodiscard]] std::optional<std::vector<FrameRecord>> parse_frame_batch(std::span<const std::uint8_t> batch);

// One batch for two taken one after the other (each in ascending port
// address): every universe of either, with the newer batch's data where both
// have it, in ascending port address. A window that has not collected the
// older batch gets this instead of both. The newer batch when either is not a
// whole sequence of records.
[[nodiscard]] std::vector<std::uint8_t> merge_frame_batches(std::span<const std::uint8_t> older,
                                                            std::span<const std::uint8_t> newer);

}  // namespace lumiko::core
