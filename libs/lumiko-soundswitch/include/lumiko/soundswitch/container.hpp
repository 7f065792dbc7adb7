#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch/format_error.hpp"

namespace lumiko::soundswitch {

inline constexpr std::uint32_t container_magic = 0x5509AAAA;
inline constexpr std::uint32_t container_version = 3;
inline constexpr std::string_view container_version_field = "the container's version";

// The first 16 bytes of an autoloop index file or autoloop file.
struct ContainerHeader {
  std::uint32_t magic = container_magic;
  std::uint32_t version = container_version;
  std::uint32_t footer_offset = 0;
  std::uint32_t directory_offset = 0;

  friend bool operator==(const ContainerHeader&, const ContainerHeader&) = default;
};

[[nodiscard]] std::expected<ContainerHeader, FormatError> check_container_header(Bytes file);

// The file kind's own version number at offset 16, which must be one of
// `known`.
[[nodiscard]] std::expected<std::uint32_t, FormatError> read_file_version(Bytes file,
                                                                          std::initializer_list<std::uint32_t> known);

// Cursor for the sequential readers: every failure is a FormatError naming
// the offset of the field's first byte.
class SequentialReader {
 public:
  explicit SequentialReader(Bytes data, std::size_t position = 0) : data_(data), position_(position) {}

  [[nodiscard]] std::size_t position() const noexcept { return position_; }
  [[nodiscard]] std::size_t size() const noexcept { return data_.size(); }

  std::expected<std::uint8_t, FormatError> u8();
  std::expected<std::uint16_t, FormatError> u16();
  std::expected<std::uint32_t, FormatError> u32();
  std::expected<double, FormatError> f64();
  std::expected<Bytes, FormatError> bytes(std::size_t count);
  // A u32 that must hold `value`; anything else is BadField with `field`.
  std::expected<void, FormatError> expect_u32(std::uint32_t value, std::string_view field);
  // A string field: FileEnds at its count or its units, BadField when the
  // string does not read.
  std::expected<std::string, FormatError> string(std::string_view field);
  // LeftOver when bytes remain after the position.
  [[nodiscard]] std::expected<void, FormatError> finish() const;

 private:
  std::expected<void, FormatError> need(std::size_t width) const;

  Bytes data_;
  std::size_t position_;
};

}  // namespace lumiko::soundswitch
