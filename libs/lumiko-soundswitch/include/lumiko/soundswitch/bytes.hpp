#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumiko::soundswitch {

using Bytes = std::span<const std::uint8_t>;

// Little-endian reads that never step outside the data: a field that does not
// fit (including an offset whose addition would overflow) gives nothing.
[[nodiscard]] bool fits(Bytes data, std::size_t offset, std::size_t width) noexcept;
[[nodiscard]] std::optional<std::uint8_t> read_u8(Bytes data, std::size_t offset) noexcept;
[[nodiscard]] std::optional<std::uint16_t> read_u16(Bytes data, std::size_t offset) noexcept;
[[nodiscard]] std::optional<std::uint32_t> read_u32(Bytes data, std::size_t offset) noexcept;
[[nodiscard]] std::optional<double> read_f64(Bytes data, std::size_t offset) noexcept;

// True when the u32 at offset exists and equals value.
[[nodiscard]] bool u32_is(Bytes data, std::size_t offset, std::uint32_t value) noexcept;

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value);
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value);
void append_f64(std::vector<std::uint8_t>& out, double value);

}  // namespace lumiko::soundswitch
