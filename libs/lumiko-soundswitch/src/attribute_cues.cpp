/*
 * Finds the one attribute cue list in a file by its byte pattern, as no fixed offset leads to it.
 * read_cue_record tests whether a record can start at a given offset, and the shared list scanner
 * calls it to build lists of such records. read_attribute_cues adds the empty lists it can tell
 * apart, then succeeds only when exactly one list remains.
 */
#include "lumiko/soundswitch/attribute_cues.hpp"

#include <algorithm>
#include <cstring>

#include "lumiko/soundswitch/utf16_string.hpp"
#include "record_list.hpp"

namespace lumiko::soundswitch {
namespace {

constexpr std::uint32_t max_cue_entries = 256;
constexpr std::uint32_t max_cue_items = 4096;

struct CueRecord {
  AttributeCue cue;
  std::size_t end = 0;
};

// A record is four u32 (index, 1, entry count, then the entries), a closing 1, the name, four
// unread bytes and a 16-byte id. One mismatch rejects the whole record.
std::optional<CueRecord> read_cue_record(Bytes file, std::size_t r, std::uint32_t index,
                                         const std::vector<CueRecord>& earlier) {
  if (!u32_is(file, r + 4, 1)) return std::nullopt;
  const auto entries = read_u32(file, r + 8);
  if (!entries || *entries < 1 || *entries > max_cue_entries) return std::nullopt;
  std::size_t at = r + 12;
  for (std::uint32_t e = 0; e < *entries; ++e) {
    if (!fits(file, at, 28) || !u32_is(file, at + 16, 1) || !u32_is(file, at + 20, 1)) return std::nullopt;
    const auto items = read_u32(file, at + 24);
    // The cap and the fits check come before the item loop, which dereferences read_u32 without
    // testing it.
    if (!items || *items > max_cue_items || !fits(file, at + 28, 16 * static_cast<std::size_t>(*items))) {
      return std::nullopt;
    }
    at += 28;
    for (std::uint32_t i = 0; i < *items; ++i, at += 16) {
      if (*read_u32(file, at) != 1) return std::nullopt;
    }
  }
  if (!u32_is(file, at, 1)) return std::nullopt;
  auto name = read_utf16_string(file, at + 4);
  if (!name) return std::nullopt;
  at = name->end;
  if (!fits(file, at, 20)) return std::nullopt;
  // The id fills the last 16 of the 20 bytes after the name, so the record ends where the id does.
  CueRecord record{{index, std::move(name->text), {}}, at + 20};
  std::memcpy(record.cue.id.data(), file.data() + at + 4, 16);
  const bool repeated = std::any_of(earlier.begin(), earlier.end(),
                                    [&](const CueRecord& other) { return other.cue.id == record.cue.id; });
  if (repeated) return std::nullopt;
  return record;
}

}  // namespace

std::expected<AttributeCueList, VenueFileError> read_attribute_cues(Bytes file) {
  auto lists = detail::scan_record_lists<CueRecord>(file, 1, read_cue_record);
  std::vector<AttributeCueList> found;
  for (auto& list : lists) {
    AttributeCueList cues;
    for (auto& record : list.records) cues.cues.push_back(std::move(record.cue));
    cues.order = std::move(list.order);
    cues.start = list.start;
    cues.end = list.end;
    found.push_back(std::move(cues));
  }
  // SoundSwitch's form of a list without cues; the one where a light tree
  // ends is the Position list's.
  const auto empties = detail::find_empty_lists(file);
  if (!empties.empty()) {
    const auto tree_ends = detail::light_tree_ends(file);
    for (const auto q : empties) {
      if (std::find(tree_ends.begin(), tree_ends.end(), q) == tree_ends.end()) {
        // The list proper starts 4 bytes after the match and is 8 bytes long.
        found.push_back({{}, {}, q + 4, q + 12});
      }
    }
  }
  if (found.size() > 1) return std::unexpected(VenueFileError{VenueFileErrorKind::TwoAttributeCueLists, {}, 0});
  if (found.empty()) return std::unexpected(VenueFileError{VenueFileErrorKind::NoAttributeCues, {}, 0});
  return std::move(found.front());
}

}  // namespace lumiko::soundswitch
