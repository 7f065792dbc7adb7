#pragma once

// A venues file whose venue has both runs of Static Look slots, with chosen
// slots filled and an optional bank-name list before the second run.

#include <map>
#include <string>
#include <vector>

#include "venue_file_builder.hpp"

namespace lumiko::soundswitch::testing {

struct LookSlotsFile {
  std::vector<std::uint8_t> bytes;
  std::map<std::uint32_t, std::size_t> blocks;  // slot -> offset of its look block
};

inline LookSlotsFile look_slots_file(const Guid& venue, const std::map<std::uint32_t, FileBuilder::Slot>& filled,
                                     const std::vector<std::string>& banks = {}) {
  FileBuilder b;
  b.zeros(20);
  b.guid(venue).u32s({1, 32});
  for (std::uint32_t s = 1; s <= 32; ++s) {
    if (auto it = filled.find(s); it != filled.end())
      b.slot(it->second);
    else
      b.empty_slot(s);
  }
  b.zeros(12);
  if (!banks.empty()) {
    b.u32(3).u8(static_cast<std::uint8_t>(banks.size()));
    for (const auto& name : banks) b.u32(1).str(name);
    b.u32(7);
  }
  b.guid(venue).u32(2);
  for (std::uint32_t s = 33; s <= 128; ++s) {
    if (auto it = filled.find(s); it != filled.end())
      b.slot(it->second);
    else
      b.empty_slot(s);
  }
  LookSlotsFile f;
  for (std::uint32_t s = 1; s <= 128; ++s) {
    f.blocks[s] = b.size();
    b.look_block(1);
  }
  b.zeros(8);
  f.bytes = std::move(b.bytes);
  return f;
}

}  // namespace lumiko::soundswitch::testing
