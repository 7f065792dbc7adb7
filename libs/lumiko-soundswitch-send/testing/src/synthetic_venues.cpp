/*
 * Builds the bytes of a venues file in memory, along with the ids and offsets a test needs to
 * check it. One FileBuilder appends front to back: header, venues, cue list, footer, then a
 * directory of byte ranges. Ranges are noted as their bytes are written, and the two header fields
 * that depend on the footer are filled in last. Ids follow from an index alone, so a test can work
 * them out without parsing the bytes.
 */
#include "lumiko/soundswitch_send_testing/synthetic_venues.hpp"

#include <string>

#include "venue_file_builder.hpp"

namespace lumiko::soundswitch::testing {
namespace {

// A footer as SoundSwitch writes it (not interpreted by the program).
constexpr std::uint8_t footer_bytes[30] = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
                                           0xf2, 0xa4, 0x79, 0xfe, 0xbb, 0x7d, 0xd3, 0x11, 0x92, 0x01,
                                           0x56, 0x6d, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

void light_tree(FileBuilder& b) {
  // The counts must match what follows: prelude's 5 is the top-level entries (lights 2, 3, 8, 9
  // and group 4), and the group's 3 is the lights before group_end.
  b.definitions(2).definition(0, "Dimmer").definition(1, "Pan", 2).prelude(5);
  b.light(2, "Par L", 1).light(3, "Par R", 2);
  b.group(4, "Bar", 3).light(5, "Bar 1", 3).light(6, "Bar 2", 4).light(7, "Bar 3", 5).group_end();
  b.light(8, "Head A", 6).light(9, "Head B", 7);
}

void second_run(FileBuilder& b, const Guid& venue, std::uint32_t filled_slot) {
  b.guid(venue).u32(2);
  // Slots start at 33 but the look blocks below start at 1, so a filled_slot of 1 to 32 fills only
  // a look block, and 0 fills nothing.
  for (std::uint32_t s = 33; s <= 128; ++s) {
    if (s == filled_slot)
      b.slot({"DJ look", {{1, 0.75}}, {}, {2}, {}, {}});
    else
      b.empty_slot(s);
  }
  for (std::uint32_t s = 1; s <= 128; ++s) {
    if (s == filled_slot)
      b.look_block(0, {{6, 3, 0.5, 0.25}}, 1.5, 2);
    else
      b.look_block(1);
  }
}

// Ids of a pattern no test's own ids share: 5E, kind, index, then a ramp.
Guid synthetic_id(std::uint8_t kind, std::uint32_t index) {
  Guid id{};
  id[0] = 0x5E;
  id[1] = kind;
  // Only the low byte of the index is kept, so index 256 gives the same id as 0.
  id[2] = static_cast<std::uint8_t>(index);
  for (std::size_t i = 3; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 7 + kind);
  return id;
}

}  // namespace

Guid synthetic_venue_id(std::uint32_t index) { return synthetic_id(1, index); }
Guid synthetic_position_id(std::uint32_t index) { return synthetic_id(2, index); }

SyntheticVenues synthetic_venues_file(const SyntheticVenuesOptions& options) {
  SyntheticVenues out;
  FileBuilder b;
  b.u32s({0x5509AAAA, 3, 0, 0});
  b.u32s({10, 1});

  struct Range {
    std::size_t start, length;
  };
  std::vector<Range> ranges;
  for (std::uint32_t v = 0; v < options.venues; ++v) {
    const Guid id = synthetic_venue_id(v);
    out.venues.push_back(id);
    b.venue(id, v == 0 ? "Main Room" : "Room " + std::to_string(v + 1));
    if (v == 0) {
      // What the directory names: a few fixture profiles, each a range with
      // a shorter one inside it, as SoundSwitch's own directory has them.
      for (std::uint32_t p = 0; p < 3; ++p) {
        const std::size_t start = b.size();
        b.u32s({2, p, 0x10}).str("Profile " + std::to_string(p)).u32s({0x1B, 0, 7}).zeros(6);
        ranges.push_back({start, b.size() - start});
        // The inner range skips the three leading u32s (12 bytes) and ends where the outer one
        // does.
        ranges.push_back({start + 12, b.size() - start - 12});
      }
      out.directory_ranges_end = b.size();
    }
    light_tree(b);
    if (v == 0) {
      if (options.positions == 0) {
        b.empty_list();
      } else {
        b.u32(2);
        std::vector<std::uint32_t> order;
        for (std::uint32_t p = 0; p < options.positions; ++p) {
          const Guid pid = synthetic_position_id(p);
          out.positions.push_back(pid);
          b.u32s({p, 2, 1}).guid(id).u32s({2, 2});
          b.u32s({8, 1, 0x80808080u + p, 0x40404040u}).u32s({9, 1, 0x10101010u, 0xFFFFFFFFu});
          b.u32(1).str("Spot " + std::to_string(p + 1)).u32(0xFF00FF00u).guid(pid);
          // Counts down, so three positions give 2, 1, 0 and the listed order differs from the
          // stored one.
          order.push_back(options.positions - 1 - p);
        }
        b.u32(0xFFFFFFFF).u32(options.positions);
        for (const auto index : order) b.u32(index);
      }
    }
    b.zeros(8);
    if (options.first_runs && v % 2 == 0) {
      b.first_run(id);
      b.zeros(12);
    }
    second_run(b, id, v == 0 ? options.filled_slot : 0);
    b.zeros(4);
  }

  if (options.cues == 0) {
    b.empty_list();
  } else {
    b.u32(1);
    std::vector<std::uint32_t> order;
    for (std::uint32_t c = 0; c < options.cues; ++c) {
      b.attribute_cue(c, out.venues.front(), "Cue " + std::to_string(c + 1), synthetic_id(3, c));
      order.push_back(c);
    }
    b.u32(0xFFFFFFFF).u32(options.cues);
    for (const auto index : order) b.u32(index);
  }
  b.zeros(6);

  out.footer = b.size();
  b.bytes.insert(b.bytes.end(), std::begin(footer_bytes), std::end(footer_bytes));
  const auto n = static_cast<std::uint32_t>(ranges.size());
  // The count, then its negative wrapped to 32 bits: six ranges give 6 and 0xFFFFFFFA.
  b.u32s({1, n, 0u - n});
  for (const auto& range : ranges) {
    b.u32s({1, static_cast<std::uint32_t>(range.start), static_cast<std::uint32_t>(range.length), 0});
  }
  b.u32s({1, 0xFFFFFFFF, 7});
  for (const char c : std::string("Default")) b.u8(static_cast<std::uint8_t>(c));
  // Offsets 8 and 12 hold the header's two zeros until now; the second value points just past the
  // 30 footer bytes, where the directory starts.
  b.put_u32(8, static_cast<std::uint32_t>(out.footer));
  b.put_u32(12, static_cast<std::uint32_t>(out.footer + 30));
  out.bytes = std::move(b.bytes);
  return out;
}

}  // namespace lumiko::soundswitch::testing
