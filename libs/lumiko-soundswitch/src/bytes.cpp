/*
 * Reads and writes fixed-width numbers as little-endian bytes by shifting, so the result doesn't
 * depend on the host's byte order.
 */
#include "lumiko/soundswitch/bytes.hpp"

#include <bit>
#include <cstring>

namespace lumiko::soundswitch {

std::optional<double> read_f64(Bytes data, std::size_t offset) noexcept {
  if (!fits(data, offset, 8)) return std::nullopt;
  std::uint64_t bits = 0;
  // The byte is widened before the shift, as a plain int couldn't take shifts of up to 56 bits.
  for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(data[offset + i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // 0x01020304 is appended as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void append_f64(std::vector<std::uint8_t>& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF));
}

}  // namespace lumiko::soundswitch
