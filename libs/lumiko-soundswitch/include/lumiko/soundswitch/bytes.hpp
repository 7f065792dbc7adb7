#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumiko::soundswitch {

using Bytes = std::span<const std::uint8_t>;

// Little-endian reads that never step outside the data: a field that does not
// fit (including an offset whose addition would overflow) gives nothing. The
// scanners call them at every offset of files up to 64 MiB, so they are inline.
[[nodiscard]] inline bool fits(Bytes data, std::size_t offset, std::size_t width) noexcept {
  return offset <= data.size() && width <= data.size() - offset;
}
[[nodiscard]] inline std::optional<std::uint8_t> read_u8(Bytes data, std::size_t offset) noexcept {
  if (!fits(data, offset, 1)) return std::nullopt;
  return data[offset];
}
[[nodiscard]] inline std::optional<std::uint16_t> read_u16(Bytes data, std::size_t offset) noexcept {
  if (!fits(data, offset, 2)) return std::nullopt;
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}
[[nodiscard]] inline std::optional<std::uint32_t> read_u32(Bytes data, std::size_t offset) noexcept {
  if (!fits(data, offset, 4)) return std::nullopt;
  return static_cast<std::uint32_t>(data[offset]) | (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(data[offset + 2]) << 16) | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}
[[nodiscard]] std::optional<double> read_f64(Bytes data, std::size_t offset) noexcept;

// True when the u32 at offset exists and equals value.
[[nodiscard]] inline bool u32_is(Bytes data, std::size_t offset, std::uint32_t value) noexcept {
  const auto v = read_u32(data, offset);
  return v && *v == value;
}

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value);
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value);
void append_f64(std::vector<std::uint8_t>& out, double value);

}  // namespace lumiko::soundswitch
