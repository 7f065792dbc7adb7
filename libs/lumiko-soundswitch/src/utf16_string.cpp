/*
 * Converts between UTF-8 and the file's strings: a u32 count of units, then little-endian UTF-16
 * with a closing zero unit. Reading is strict, since it also serves to decide whether a string
 * stands at an offset at all. Writing accepts ill-formed UTF-8 and puts U+FFFD in its place.
 */
#include "lumiko/soundswitch/utf16_string.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace lumiko::soundswitch {
namespace {

std::uint16_t unit_at(Bytes data, std::size_t offset) {
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

// Refuses control characters, including a zero before the terminator, and two noncharacters.
// Loosening this makes `scan_strings` take more binary data for text.
bool refused_code_point(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  char buf[U8_MAX_LENGTH];
  std::int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
  (void)error;  // cannot happen: every code point here is valid and fits
  out.append(buf, static_cast<std::size_t>(len));
}

}  // namespace

// The count includes the terminator. "Hi" has a count of 3, its zero unit at offset + 8 and its
// end at offset + 10; a count of 1 is an empty string of six bytes.
std::optional<ReadString> read_utf16_string(Bytes data, std::size_t offset) {
  const auto count = read_u32(data, offset);
  if (!count || *count == 0 || *count > max_string_units) return std::nullopt;
  const std::size_t units_at = offset + 4;
  const std::size_t n = *count;
  if (!fits(data, units_at, 2 * n)) return std::nullopt;
  const std::size_t last = units_at + 2 * (n - 1);
  if (unit_at(data, last) != 0) return std::nullopt;

  // Check every unit before decoding anything: the venues scanner calls this
  // at almost every offset of a file.
  for (std::size_t at = units_at; at < last;) {
    const std::uint16_t unit = unit_at(data, at);
    std::uint32_t cp = unit;
    if (U16_IS_SURROGATE(unit)) {
      // A trail unit can't come first, and a lead unit needs a partner before the terminator.
      if (U16_IS_TRAIL(unit) || at + 2 >= last) return std::nullopt;
      const std::uint16_t low = unit_at(data, at + 2);
      if (!U16_IS_TRAIL(low)) return std::nullopt;
      cp = static_cast<std::uint32_t>(U16_GET_SUPPLEMENTARY(unit, low));
      at += 4;
    } else {
      at += 2;
    }
    if (refused_code_point(cp)) return std::nullopt;
  }

  ReadString result{{}, last + 2};
  result.text.reserve(n - 1);
  // The pairs were checked above, so a lead unit's partner is read here without a test.
  for (std::size_t at = units_at; at < last;) {
    const std::uint16_t unit = unit_at(data, at);
    if (unit < 0x80) {  // most of SoundSwitch's text
      result.text.push_back(static_cast<char>(unit));
      at += 2;
    } else if (U16_IS_LEAD(unit)) {
      append_utf8(result.text, static_cast<std::uint32_t>(U16_GET_SUPPLEMENTARY(unit, unit_at(data, at + 2))));
      at += 4;
    } else {
      append_utf8(result.text, unit);
      at += 2;
    }
  }
  return result;
}

void write_utf16_string(std::vector<std::uint8_t>& out, std::string_view text) {
  std::vector<std::uint16_t> units;
  // A UTF-8 byte gives at most one unit, so this is enough room with the terminator.
  units.reserve(text.size() + 1);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 cp = 0;
    U8_NEXT_OR_FFFD(s, i, length, cp);
    if (cp > 0xFFFF) {
      units.push_back(static_cast<std::uint16_t>(U16_LEAD(cp)));
      units.push_back(static_cast<std::uint16_t>(U16_TRAIL(cp)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  units.push_back(0);
  // Counts units, not characters: U+1F600 alone becomes two surrogates and a zero, so 3 is
  // written.
  append_u32(out, static_cast<std::uint32_t>(units.size()));
  for (const auto unit : units) append_u16(out, unit);
}

}  // namespace lumiko::soundswitch
