/*
 * Checks, cleans and cuts UTF-8 text by code points instead of bytes. Apart from is_xml_text,
 * which looks at bytes, the functions rest on for_each_scalar, which walks the text with ICU and
 * hands each piece to a callback. The callback decides what an ill-formed piece means and returns
 * false to stop early.
 */
#include "lumiko/core/unicode_text.hpp"

#include <cstdint>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace lumiko::core {

namespace {

// Calls `visit(start, end, code_point)` for every scalar value; an ill-formed
// sequence is reported with a negative code point.
template <class Visit>
void for_each_scalar(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU indexes with 32-bit signed numbers, so longer text is reported as a single ill-formed
  // piece: is_valid_utf8 rejects it and lossy_utf8 returns one replacement character.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    visit(std::size_t{0}, text.size(), UChar32{-1});
    return;
  }
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves `i` past the sequence, also when it is ill-formed, so the loop always advances.
    U8_NEXT(bytes, i, length, c);
    if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c)) return;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  bool valid = true;
  for_each_scalar(text, [&](std::size_t, std::size_t, UChar32 c) {
    if (c < 0) valid = false;
    return valid;
  });
  return valid;
}

// Expects well-formed UTF-8. Refuses control characters below 0x20 other than tab, line feed and
// carriage return, and also U+FFFE and U+FFFF.
bool is_xml_text(std::string_view text) {
  // In well-formed UTF-8 a byte below 0x80 is a character of its own, and 0xEF
  // only starts U+F000 to U+FFFF: the bytes alone tell.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
    if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF'))
      return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  // Just a starting size: an ill-formed byte grows to three in the output.
  out.reserve(text.size());
  for_each_scalar(text, [&](std::size_t start, std::size_t end, UChar32 c) {
    if (c < 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
    } else {
      out.append(text.substr(start, end - start));
    }
    return true;
  });
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string trim_white_space(std::string_view text) {
  // The text size can't be the start of a character, so it marks that nothing was kept yet. For "
  // ab " the bounds become 2 and 4; for blank text they stay 5 and 0 with five spaces, and the
  // result is empty. Ill-formed pieces count as content.
  std::size_t keep_begin = text.size();
  std::size_t keep_end = 0;
  for_each_scalar(text, [&](std::size_t start, std::size_t end, UChar32 c) {
    if (c < 0 || !u_isUWhiteSpace(c)) {
      if (keep_begin == text.size()) keep_begin = start;
      keep_end = end;
    }
    return true;
  });
  if (keep_end <= keep_begin) return {};
  return std::string(text.substr(keep_begin, keep_end - keep_begin));
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for_each_scalar(text, [&](std::size_t start, std::size_t end, UChar32 c) {
    const bool control = c >= 0 && (c <= 0x1F || (c >= 0x7F && c <= 0x9F));
    if (control || (c >= 0 && u_isUWhiteSpace(c))) {
      // The space is only noted here and written before the next kept character, so none appears
      // at either end: " a \n b " becomes "a b". Control characters count as white space too.
      pending_space = !out.empty();
      return true;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(start, end - start));
    return true;
  });
  return out;
}

// Cuts between characters, never inside one: two scalars of "aéb" are three bytes. An ill-formed
// piece counts as one and is kept as it is, which matches count_scalars.
std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t kept = 0;
  std::size_t end_of_kept = 0;
  for_each_scalar(text, [&](std::size_t, std::size_t end, UChar32) {
    if (kept == count) return false;
    ++kept;
    end_of_kept = end;
    return true;
  });
  return std::string(text.substr(0, end_of_kept));
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for_each_scalar(text, [&](std::size_t, std::size_t, UChar32) {
    ++count;
    return true;
  });
  return count;
}

}  // namespace lumiko::core
