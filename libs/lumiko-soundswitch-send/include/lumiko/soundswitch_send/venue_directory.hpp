#pragma once

// The end of SoundSwitchVenues.bin: the header's u32 at offset 8 names a
// 30-byte footer, the u32 at 12 (30 further on) a directory that runs to the
// end of the file:
//   u32 1, u32 n, u32 -n, n entries {u32 1, u32 offset, u32 length, u32 0},
//   then bytes this program carries over without reading them.
// The entries name absolute byte ranges early in the file. A splice keeps
// them true only when every change lies after the last of those ranges and
// before the footer; then the footer and the directory move as a whole and
// the header's two fields move by the length change.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "lumiko/soundswitch/bytes.hpp"

namespace lumiko::soundswitch {

inline constexpr std::size_t venue_file_header_size = 16;
inline constexpr std::size_t venue_file_footer_size = 30;

struct DirectoryEntry {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

struct VenueFileDirectory {
  std::uint32_t footer = 0;     // the u32 at offset 8
  std::uint32_t directory = 0;  // the u32 at offset 12: footer + 30
  std::vector<DirectoryEntry> entries;
  // The end of the furthest range the entries name (the header's end when
  // there is none); changes must start at or after it.
  std::size_t ranges_end = venue_file_header_size;
};

// The footer and directory as the header places them, or nothing when they
// don't read in that form: a field out of the file, the footer not 30 bytes
// before the directory, a count that doesn't match its negation, an entry
// without its 1 and 0, or a range outside the bytes before the footer.
[[nodiscard]] std::optional<VenueFileDirectory> read_venue_file_directory(Bytes file);

}  // namespace lumiko::soundswitch
