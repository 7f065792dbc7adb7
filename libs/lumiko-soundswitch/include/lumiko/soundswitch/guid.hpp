#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumiko::soundswitch {

// A 16-byte id of a venue, Position or attribute cue, in the byte layout of a
// Windows GUID (first three fields little-endian). Compared byte for byte.
using Guid = std::array<std::uint8_t, 16>;

// Lowercase text in groups 8-4-4-4-12, without braces.
[[nodiscard]] std::string guid_text(const Guid& id);

// Reads a GUID text with or without one pair of braces, in either case.
[[nodiscard]] std::optional<Guid> parse_guid(std::string_view text);

}  // namespace lumiko::soundswitch
