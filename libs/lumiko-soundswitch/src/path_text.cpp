#include "lumiko/soundswitch/path_text.hpp"

#include <unicode/unistr.h>

namespace lumiko::soundswitch {

std::string lossy_utf8(std::string_view bytes) {
  // ICU replaces each ill-formed sequence with U+FFFD on the way in.
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace lumiko::soundswitch
