/*
 * Keeps the latest frame per port address and hands out the changed ones as a batch of byte
 * records. Storing a frame or marking everything dirty lists the port address in `changed` and
 * flags its slot; take_changed_frames writes the listed slots in ascending order and clears list
 * and flags. merge_frame_batches counts on that order when it joins two batches. Nothing here
 * takes a lock, so threads that share a store must do so themselves.
 */
#include "lumiko/core/frame_store.hpp"

#include <algorithm>
#include <stdexcept>

namespace lumiko::core {

void store_frame(FrameStore& store, FrameSource source, std::uint16_t port_address, std::span<const std::uint8_t> data,
                 MonoTime now) {
  if (source != store.source) {
    return;
  }
  store.lastFrameAt = now;
  FrameSlot& slot = store.slots.touch(port_address).value;
  // A frame longer than the slot's array is cut to fit. After a shorter one, old bytes stay behind
  // it, and slot.length keeps readers off them.
  const std::size_t n = std::min(data.size(), slot.data.size());
  // Has to run before the copy overwrites the old bytes. The flag holds until the next take, so a
  // value going 10, 20, 10 in between still counts as altered.
  if (!slot.altered && (n != slot.length || !std::equal(data.begin(), data.begin() + n, slot.data.begin()))) {
    slot.altered = true;
  }
  std::copy_n(data.begin(), n, slot.data.begin());
  slot.length = static_cast<std::uint16_t>(n);
  // Lists the port address once, however many frames arrive before the next take.
  if (!slot.dirty) {
    slot.dirty = true;
    store.changed.push_back(port_address);
  }
}

void reset_frame_store(FrameStore& store, FrameSource source) {
  store.source = source;
  store.slots.clear();
  store.changed.clear();
  store.lastFrameAt.reset();
}

void mark_all_dirty(FrameStore& store) {
  // The list is rebuilt from the slots, so without this, port addresses already listed would
  // appear twice.
  store.changed.clear();
  for (const auto& [port_address, slot] : store.slots) {
    slot.dirty = true;
    slot.altered = true;
    store.changed.push_back(port_address);
  }
}

namespace {

// Appends one DMX frame record: port address u16 LE, length u16 LE, the bytes.
void append_record(std::vector<std::uint8_t>& batch, std::uint16_t port_address, std::span<const std::uint8_t> data) {
  // Port address 0x0102 with three bytes gives 02 01 03 00 and then the data.
  const auto length = static_cast<std::uint16_t>(data.size());
  batch.insert(batch.end(), {static_cast<std::uint8_t>(port_address & 0xFF), static_cast<std::uint8_t>(port_address >> 8),
                             static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)});
  batch.insert(batch.end(), data.begin(), data.end());
}

}  // namespace

std::vector<std::uint8_t> take_changed_frames(FrameStore& store, std::vector<std::uint8_t>* altered) {
  std::vector<std::uint16_t>& changed = store.changed;
  std::sort(changed.begin(), changed.end());
  // A slot that was forgotten and made anew between takes can have its port address listed twice.
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::size_t size = 0;
  for (const std::uint16_t port_address : changed) {
    ++store.slotsVisited;
    const FrameSlot* slot = store.slots.find(port_address);
    if (slot != nullptr && slot->dirty) {
      // Checked in the sizing pass, so a throw comes before a flag is cleared or a byte is
      // appended to `altered`.
      if (slot->length > slot->data.size()) {
        throw std::logic_error("frame slot longer than 512 bytes");
      }
      size += 4 + slot->length;
    }
  }
  std::vector<std::uint8_t> batch;
  batch.reserve(size);
  for (const std::uint16_t port_address : changed) {
    FrameSlot* slot = store.slots.find(port_address);
    if (slot == nullptr || !slot->dirty) {
      continue;  // forgotten since it changed
    }
    const std::span<const std::uint8_t> data(slot->data.data(), slot->length);
    append_record(batch, port_address, data);
    if (altered != nullptr && slot->altered) {
      append_record(*altered, port_address, data);
    }
    slot->dirty = false;
    slot->altered = false;
  }
  changed.clear();
  return batch;
}

// All or nothing: one cut-off or overlong record rejects the whole batch, while an empty batch
// gives an empty list. The records point into `batch`, which must outlive them.
std::optional<std::vector<FrameRecord>> parse_frame_batch(std::span<const std::uint8_t> batch) {
  std::vector<FrameRecord> records;
  std::size_t at = 0;
  while (at < batch.size()) {
    if (batch.size() - at < 4) {
      return std::nullopt;
    }
    const auto port_address = static_cast<std::uint16_t>(batch[at] | (batch[at + 1] << 8));
    const std::size_t length = batch[at + 2] | (batch[at + 3] << 8);
    if (length > 512 || batch.size() - at - 4 < length) {
      return std::nullopt;
    }
    records.push_back({port_address, batch.subspan(at + 4, length)});
    at += 4 + length;
  }
  return records;
}

}  // namespace lumiko::core

namespace lumiko::core {

// Both batches must ascend by port address. Older 1, 3 and newer 2, 3 give 1, 2, 3, with 3 taken
// from the newer. If either can't be parsed, the older is dropped and the newer returned as it
// came.
std::vector<std::uint8_t> merge_frame_batches(std::span<const std::uint8_t> older, std::span<const std::uint8_t> newer) {
  const auto old_records = parse_frame_batch(older);
  const auto new_records = parse_frame_batch(newer);
  if (!old_records || !new_records) return {newer.begin(), newer.end()};
  std::vector<std::uint8_t> out;
  out.reserve(older.size() + newer.size());
  const auto append = [&](const FrameRecord& r) { append_record(out, r.portAddress, r.data); };
  auto a = old_records->begin();
  auto b = new_records->begin();
  while (a != old_records->end() || b != new_records->end()) {
    if (b == new_records->end() || (a != old_records->end() && a->portAddress < b->portAddress)) {
      append(*a++);
    } else {
      if (a != old_records->end() && a->portAddress == b->portAddress) ++a;
      append(*b++);
    }
  }
  return out;
}

}  // namespace lumiko::core
