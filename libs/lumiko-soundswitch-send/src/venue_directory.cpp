/*
 * Reads the directory at the end of a venues file: the header gives the footer and directory
 * offsets, and the directory lists the byte ranges between header and footer. Any mismatch gives
 * nullopt, never a partial result.
 */
#include "lumiko/soundswitch_send/venue_directory.hpp"

#include <algorithm>

namespace lumiko::soundswitch {

std::optional<VenueFileDirectory> read_venue_file_directory(Bytes file) {
  const auto footer = read_u32(file, 8);
  const auto directory = read_u32(file, 12);
  if (!footer || !directory) return std::nullopt;
  if (*footer < venue_file_header_size) return std::nullopt;
  if (static_cast<std::uint64_t>(*footer) + venue_file_footer_size != *directory) return std::nullopt;
  const std::size_t at = *directory;
  const auto count = read_u32(file, at + 4);
  // The count is followed by its negative modulo 2^32: 3 goes with 0xFFFFFFFD.
  if (!u32_is(file, at, 1) || !count || !u32_is(file, at + 8, 0u - *count)) return std::nullopt;
  // Must precede the reserve and the unchecked reads in the loop.
  if (!fits(file, at + 12, 16 * static_cast<std::size_t>(*count))) return std::nullopt;

  VenueFileDirectory result;
  result.footer = *footer;
  result.directory = *directory;
  result.entries.reserve(*count);
  for (std::size_t e = at + 12; e < at + 12 + 16 * static_cast<std::size_t>(*count); e += 16) {
    const std::uint32_t offset = *read_u32(file, e + 4);
    const std::uint32_t length = *read_u32(file, e + 8);
    if (!u32_is(file, e, 1) || !u32_is(file, e + 12, 0)) return std::nullopt;
    // Added in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass the footer check.
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
    if (offset < venue_file_header_size || end > *footer) return std::nullopt;
    result.entries.push_back({offset, length});
    result.ranges_end = std::max<std::size_t>(result.ranges_end, end);
  }
  return result;
}

}  // namespace lumiko::soundswitch
