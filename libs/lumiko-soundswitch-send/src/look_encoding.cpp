/*
 * Turns a look into the bytes of a slot record and a look block, and an aim into the bytes of a
 * Position record. Slot data first becomes a SlotRecord with sorted lists, which the encoder
 * writes out, every list behind its count. The output depends on the arguments alone, so an
 * existing Position can be recognised by encoding the aim again and comparing bytes.
 */
#include "lumiko/soundswitch_send/look_encoding.hpp"

#include <algorithm>
#include <cmath>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/utf16_string.hpp"

namespace lumiko::soundswitch {
namespace {

constexpr std::uint32_t slot_record_tag = 5;
constexpr std::uint32_t look_block_tag = 6;
constexpr std::uint8_t written_look_flag = 0;
constexpr std::uint32_t attribute_entry_tag = 1;

void append_guid(std::vector<std::uint8_t>& out, const Guid& id) { out.insert(out.end(), id.begin(), id.end()); }

void append_count(std::vector<std::uint8_t>& out, std::size_t count) {
  append_u32(out, static_cast<std::uint32_t>(count));
}

// A fraction in steps of `scale`, rounded half away from zero; out-of-range
// values (which the checks never let through) are held to the range.
std::uint32_t steps(double fraction, double scale) {
  const double v = std::round(fraction * scale);
  // The negated test also catches NaN, for which every comparison is false; casting it to an
  // integer would be undefined.
  if (!(v >= 0)) return 0;
  if (v > scale) return static_cast<std::uint32_t>(scale);
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// The top byte is fixed at 0xFF, so {0x12, 0x34, 0x56} gives 0xFF123456.
std::uint32_t colour_word(const Rgb& color) {
  return 0xFF000000u | (static_cast<std::uint32_t>(color[0]) << 16) | (static_cast<std::uint32_t>(color[1]) << 8) |
         color[2];
}

SlotRecord slot_from_look(const LookToSend& look, const std::optional<Guid>& position) {
  SlotRecord record;
  record.name = look.name;
  std::vector<LookLight> lights = look.lights;
  // Sorts a copy, as the look is const. Two entries for the same cell keep the order they had in
  // the look.
  std::stable_sort(lights.begin(), lights.end(), [](const LookLight& a, const LookLight& b) { return a.cell < b.cell; });
  for (const auto& light : lights) {
    // A level that is set to zero still gets an entry, while an unset one leaves none.
    if (light.intensity) record.intensity.push_back({light.cell, *light.intensity});
  }
  for (const auto& light : lights) {
    if (light.strobe) record.strobe.push_back({light.cell, *light.strobe});
  }
  for (const auto& light : lights) {
    if (light.color) record.colour.push_back({light.cell, colour_word(*light.color), 0});
  }
  // The heads of an aim share the one Position passed in. Without it the aim adds nothing, and
  // just the named positions below are written.
  if (position && look.aim) {
    for (const auto& head : look.aim->heads) record.positions.push_back({head.cell, *position});
  }
  for (const auto& named : look.positions) record.positions.push_back({named.cell, named.position});
  // Sorted after both sources are joined. For a cell in both, the aim's entry stays ahead of the
  // named one.
  std::stable_sort(record.positions.begin(), record.positions.end(),
                   [](const SlotPosition& a, const SlotPosition& b) { return a.cell < b.cell; });
  for (const auto& attribute : look.attributes) {
    // Repeats a one-byte value in all four bytes: 0x80 becomes 0x80808080.
    record.attributes.push_back({attribute.node, attribute.attribute, attribute.value * 0x01010101u});
  }
  std::stable_sort(record.attributes.begin(), record.attributes.end(),
                   [](const SlotAttribute& a, const SlotAttribute& b) {
                     return a.node != b.node ? a.node < b.node : a.attribute < b.attribute;
                   });
  return record;
}

std::vector<std::uint8_t> encode_slot_record(const LookToSend& look, const std::optional<Guid>& position) {
  const SlotRecord record = slot_from_look(look, position);
  std::vector<std::uint8_t> out;
  append_u32(out, slot_record_tag);
  append_u32(out, 1);
  write_utf16_string(out, record.name);
  // Intensity and strobe share one layout. An empty list still writes its count of zero, here and
  // in the lists below.
  for (const auto* levels : {&record.intensity, &record.strobe}) {
    append_count(out, levels->size());
    for (const auto& e : *levels) {
      append_u32(out, e.cell);
      append_f64(out, e.value);
    }
  }
  append_count(out, record.colour.size());
  for (const auto& e : record.colour) {
    append_u32(out, e.cell);
    append_u32(out, e.colour);
    append_u32(out, e.extra);
  }
  append_count(out, record.positions.size());
  for (const auto& e : record.positions) {
    append_u32(out, e.cell);
    append_guid(out, e.position);
  }
  append_count(out, record.attributes.size());
  for (const auto& e : record.attributes) {
    append_u32(out, attribute_entry_tag);
    append_u32(out, e.node);
    append_u32(out, e.attribute);
    append_u32(out, e.value);
  }
  return out;
}

std::vector<std::uint8_t> encode_look_block(const LookToSend& look) {
  std::vector<MovementToSend> movements = look.movements;
  std::stable_sort(movements.begin(), movements.end(),
                   [](const MovementToSend& a, const MovementToSend& b) { return a.cell < b.cell; });
  std::vector<std::uint8_t> out;
  // The fixed part is 4 + 1 + 4 + 8 + 8 = 25 bytes, and a movement takes 4 + 4 + 6 + 8 + 8 + 1 =
  // 31. A field added below changes these sums.
  out.reserve(25 + 31 * movements.size());
  append_u32(out, look_block_tag);
  out.push_back(written_look_flag);
  append_count(out, movements.size());
  for (const auto& m : movements) {
    append_u32(out, m.cell);
    append_u32(out, m.shape);
    out.insert(out.end(), 6, 0);
    append_f64(out, m.speed);
    append_f64(out, m.size);
    out.push_back(0);
  }
  append_f64(out, look.fadeIn);
  append_f64(out, look.fadeOut);
  return out;
}

std::vector<PositionHead> encode_head_angles(const std::vector<AimedHead>& heads) {
  std::vector<PositionHead> out;
  out.reserve(heads.size());
  for (const auto& head : heads) {
    const double scale = head.fine ? 65535 : 255;
    // Spreads the steps over 32 bits so that full range is 0xFFFFFFFF in both resolutions. A pan
    // of 0.5 gives 128 coarse steps and 0x80808080, or 32768 fine steps and 0x80008000.
    const std::uint32_t spread = head.fine ? 0x00010001u : 0x01010101u;
    out.push_back({head.node, steps(head.pan, scale) * spread, steps(head.tilt, scale) * spread});
  }
  // Makes the bytes independent of the order of the heads in the aim, as long as no node occurs
  // twice. Comparing for reuse relies on that.
  std::stable_sort(out.begin(), out.end(), [](const PositionHead& a, const PositionHead& b) { return a.node < b.node; });
  return out;
}

// The index, name and colour are part of the bytes, not just the angles. To compare with an
// existing record, pass that record's own index and id.
std::vector<std::uint8_t> encode_position_record(std::uint32_t index, const Guid& venue, const AimToSend& aim,
                                                 const Guid& id) {
  const auto heads = encode_head_angles(aim.heads);
  std::vector<std::uint8_t> out;
  append_u32(out, index);
  append_u32(out, 2);
  append_u32(out, 1);  // one venue entry
  append_guid(out, venue);
  append_u32(out, 2);
  append_count(out, heads.size());
  for (const auto& head : heads) {
    append_u32(out, head.node);
    append_u32(out, 1);
    append_u32(out, head.pan);
    append_u32(out, head.tilt);
  }
  append_u32(out, 1);
  write_utf16_string(out, aim.name);
  append_u32(out, colour_word(aim.color));
  append_guid(out, id);
  return out;
}

}  // namespace lumiko::soundswitch
