/*
 * Converts a 16-byte id to and from its dashed hexadecimal text. Both directions go through the
 * same order table, so each undoes the other.
 */
#include "lumiko/soundswitch/guid.hpp"

#include <vector>

namespace lumiko::soundswitch {
namespace {

// Entry i is the stored byte behind the i-th pair of digits. The first three groups are stored
// little-endian: leading bytes 04 03 02 01 print as 01020304.
constexpr std::array<std::size_t, 16> text_order = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string guid_text(const Guid& id) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes after 4, 6, 8 and 10 bytes give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    const std::uint8_t byte = id[text_order[i]];
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

std::optional<Guid> parse_guid(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Braces are removed only as a pair; a lone one stays and makes its group too long.
  if (text.front() == '{' && text.size() > 1 && text.back() == '}') text = text.substr(1, text.size() - 2);

  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (true) {
    const auto dash = text.find('-', from);
    pieces.push_back(text.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
    if (dash == std::string_view::npos) break;
    from = dash + 1;
  }
  static constexpr std::array<std::size_t, 5> lengths = {8, 4, 4, 4, 12};
  if (pieces.size() != lengths.size()) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // With each length checked, `digits` holds exactly 32 characters, which the indexing below
    // relies on.
    if (pieces[i].size() != lengths[i]) return std::nullopt;
    digits.append(pieces[i]);
  }

  std::array<std::uint8_t, 16> in_text_order{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_value(digits[2 * i]);
    const int low = hex_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    in_text_order[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  Guid id{};
  for (std::size_t i = 0; i < 16; ++i) id[text_order[i]] = in_text_order[i];
  return id;
}

}  // namespace lumiko::soundswitch
