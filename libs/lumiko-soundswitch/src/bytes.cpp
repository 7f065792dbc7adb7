#include "lumiko/soundswitch/bytes.hpp"

#include <bit>
#include <cstring>

namespace lumiko::soundswitch {

bool fits(Bytes data, std::size_t offset, std::size_t width) noexcept {
  return offset <= data.size() && width <= data.size() - offset;
}

std::optional<std::uint8_t> read_u8(Bytes data, std::size_t offset) noexcept {
  if (!fits(data, offset, 1)) return std::nullopt;
  return data[offset];
}

std::optional<std::uint16_t> read_u16(Bytes data, std::size_t offset) noexcept {
  if (!fits(data, offset, 2)) return std::nullopt;
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

std::optional<std::uint32_t> read_u32(Bytes data, std::size_t offset) noexcept {
  if (!fits(data, offset, 4)) return std::nullopt;
  return static_cast<std::uint32_t>(data[offset]) | (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(data[offset + 2]) << 16) | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

std::optional<double> read_f64(Bytes data, std::size_t offset) noexcept {
  if (!fits(data, offset, 8)) return std::nullopt;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(data[offset + i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

bool u32_is(Bytes data, std::size_t offset, std::uint32_t value) noexcept {
  const auto v = read_u32(data, offset);
  return v && *v == value;
}

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void append_f64(std::vector<std::uint8_t>& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF));
}

}  // namespace lumiko::soundswitch
