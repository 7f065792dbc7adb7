#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"

namespace lumiko::soundswitch {

// Most UTF-16 units a stored string may count, its terminating zero included.
inline constexpr std::uint32_t max_string_units = 301;

struct ReadString {
  std::string text;  // UTF-8
  std::size_t end;   // offset just past the terminating zero unit
};

// Reads a counted UTF-16LE string whose count stands at `offset`. Gives
// nothing when the bytes there are not a string SoundSwitch would write
// (bad count, missing terminator, control characters, unpaired surrogates,
// U+FFFE/U+FFFF). Never reads outside `data`.
[[nodiscard]] std::optional<ReadString> read_utf16_string(Bytes data, std::size_t offset);

// Appends the count, the UTF-16LE units of `text` and a zero unit. The caller
// passes only text that read_utf16_string accepts.
void write_utf16_string(std::vector<std::uint8_t>& out, std::string_view text);

}  // namespace lumiko::soundswitch
