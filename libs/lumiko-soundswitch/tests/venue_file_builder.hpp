#pragma once

// Composes SoundSwitch venues-file fragments byte by byte, so that each test
// shows exactly the layout it is about.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/utf16_string.hpp"

namespace lumiko::soundswitch::testing {

inline Guid make_guid(std::uint8_t seed) {
  Guid id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(seed * 16 + i + 1);
  return id;
}

class FileBuilder {
 public:
  std::vector<std::uint8_t> bytes;

  [[nodiscard]] std::size_t size() const { return bytes.size(); }
  FileBuilder& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  FileBuilder& u16(std::uint16_t v) {
    append_u16(bytes, v);
    return *this;
  }
  FileBuilder& u32(std::uint32_t v) {
    append_u32(bytes, v);
    return *this;
  }
  FileBuilder& u32s(std::initializer_list<std::uint32_t> values) {
    for (auto v : values) u32(v);
    return *this;
  }
  FileBuilder& f64(double v) {
    append_f64(bytes, v);
    return *this;
  }
  FileBuilder& guid(const Guid& id) {
    bytes.insert(bytes.end(), id.begin(), id.end());
    return *this;
  }
  FileBuilder& str(std::string_view text) {
    write_utf16_string(bytes, text);
    return *this;
  }
  FileBuilder& zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  FileBuilder& raw(const std::vector<std::uint8_t>& other) {
    bytes.insert(bytes.end(), other.begin(), other.end());
    return *this;
  }
  void put_u32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void put_f64(std::size_t at, double v) {
    std::vector<std::uint8_t> tmp;
    append_f64(tmp, v);
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = tmp[i];
  }

  // 4, id, 1, name, 15, 2, 1; returns the offset of the name string.
  std::size_t venue(const Guid& id, std::string_view name) {
    u32(4).guid(id).u32(1);
    const std::size_t at = size();
    str(name).u32s({15, 2, 1});
    return at;
  }

  // A light node: kind 1, 3, 2, number, 1, name, cell, one more u32.
  FileBuilder& light(std::uint32_t number, std::string_view name, std::uint32_t cell) {
    return u32s({1, 3, 2, number, 1}).str(name).u32(cell).u32(0xFFA64AED);
  }
  // A group node's head (its children follow, then group_end()).
  FileBuilder& group(std::uint32_t number, std::string_view name, std::uint32_t children) {
    return u32s({0, 3, 2, number, 1}).str(name).u32(1).str("Mode 1").u32(children);
  }
  FileBuilder& group_end() { return u32(0); }

  // A definition record with the given index field.
  FileBuilder& definition(std::uint32_t index, std::string_view name, std::uint32_t values = 0) {
    u32s({7, 0, 0, index, 1, 0x1234, 1}).str(name).u32(5).u32(values);
    for (std::uint32_t i = 0; i < values; ++i) u32(i);
    return u32(0);
  }
  // Count of definition records; the records follow.
  FileBuilder& definitions(std::uint32_t count) { return u32(count); }
  // The prelude between the definition records and the nodes.
  FileBuilder& prelude(std::uint32_t top_level) {
    u32(0x0A);
    u16(0xFFFF);
    return u32s({1, 0, 0x9F4C, top_level});
  }

  struct Slot {
    std::string name;
    std::vector<std::pair<std::uint32_t, double>> intensity;
    std::vector<std::pair<std::uint32_t, double>> strobe;
    std::vector<std::uint32_t> colour_cells;
    std::vector<std::pair<std::uint32_t, Guid>> positions;
    std::vector<std::uint32_t> attribute_nodes;
  };
  FileBuilder& slot(const Slot& s) {
    u32s({5, 1}).str(s.name);
    u32(static_cast<std::uint32_t>(s.intensity.size()));
    for (auto [cell, v] : s.intensity) u32(cell).f64(v);
    u32(static_cast<std::uint32_t>(s.strobe.size()));
    for (auto [cell, v] : s.strobe) u32(cell).f64(v);
    u32(static_cast<std::uint32_t>(s.colour_cells.size()));
    for (auto cell : s.colour_cells) u32s({cell, 0xFFFF0000, 0});
    u32(static_cast<std::uint32_t>(s.positions.size()));
    for (auto [cell, id] : s.positions) u32(cell).guid(id);
    u32(static_cast<std::uint32_t>(s.attribute_nodes.size()));
    for (auto node : s.attribute_nodes) u32s({1, node, 7, 200});
    return *this;
  }
  FileBuilder& empty_slot(std::uint32_t number) { return slot({std::to_string(number), {}, {}, {}, {}, {}}); }

  struct Movement {
    std::uint32_t cell = 1;
    std::uint32_t shape = 2;
    double speed = 0.5;
    double size = 0.25;
  };
  FileBuilder& look_block(std::uint8_t flag, const std::vector<Movement>& movements = {}, double fade_in = 0,
                          double fade_out = 0) {
    u32(6).u8(flag).u32(static_cast<std::uint32_t>(movements.size()));
    for (const auto& m : movements) u32(m.cell).u32(m.shape).zeros(6).f64(m.speed).f64(m.size).u8(0);
    return f64(fade_in).f64(fade_out);
  }

  // id, 1, 32 and slots 1..32 (untouched unless `fill` changes them).
  FileBuilder& first_run(const Guid& id) {
    guid(id).u32s({1, 32});
    for (std::uint32_t s = 1; s <= 32; ++s) empty_slot(s);
    return *this;
  }
  // id, 2, slots 33..128 and the 128 look blocks; records_at/blocks_at get
  // the offset of each slot record (33..128) and look block (1..128).
  FileBuilder& second_run(const Guid& id, std::vector<std::size_t>* records_at = nullptr,
                          std::vector<std::size_t>* blocks_at = nullptr) {
    guid(id).u32(2);
    for (std::uint32_t s = 33; s <= 128; ++s) {
      if (records_at) records_at->push_back(size());
      empty_slot(s);
    }
    for (std::uint32_t s = 1; s <= 128; ++s) {
      if (blocks_at) blocks_at->push_back(size());
      look_block(1);
    }
    return *this;
  }

  // A Position record: index, 2, one venue with the given heads, 1, name,
  // colour, id.
  FileBuilder& position(std::uint32_t index, const Guid& venue, std::string_view name, const Guid& id,
                        std::uint32_t heads = 1) {
    u32s({index, 2, 1}).guid(venue).u32s({2, heads});
    for (std::uint32_t h = 0; h < heads; ++h) u32s({2 + h, 1, 0x80000000, 0x40000000});
    return u32(1).str(name).u32(0xFF00FF00).guid(id);
  }
  // An attribute-cue record: index, 1, one entry with `items` items, 1, name,
  // a u32, id.
  FileBuilder& attribute_cue(std::uint32_t index, const Guid& venue, std::string_view name, const Guid& id,
                             std::uint32_t items = 2) {
    u32s({index, 1, 1}).guid(venue).u32s({1, 1, items});
    for (std::uint32_t i = 0; i < items; ++i) u32s({1, 5, i, 0});
    return u32(1).str(name).u32(0).guid(id);
  }
  // Terminator, count and order list.
  FileBuilder& list_end(std::initializer_list<std::uint32_t> order) {
    u32(0xFFFFFFFF).u32(static_cast<std::uint32_t>(order.size()));
    for (auto v : order) u32(v);
    return *this;
  }
  // SoundSwitch's list without records.
  FileBuilder& empty_list() {
    u32s({2, 0xFFFFFFFF, 0});
    return u16(0);
  }
};

}  // namespace lumiko::soundswitch::testing
