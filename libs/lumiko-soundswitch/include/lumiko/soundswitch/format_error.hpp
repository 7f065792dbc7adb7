#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumiko::soundswitch {

enum class FormatErrorKind { FileEnds, NotSoundSwitch, UnknownVersion, BadField, BadPointer, LeftOver };

// The error of the sequential readers of SoundSwitch's files. `at` is the
// offset of the first byte of the field concerned; `wanted` is set only for
// FileEnds, `version` only for UnknownVersion, `field` only for BadField and
// BadPointer (a fixed lower-case description such as "a bank's name").
struct FormatError {
  FormatErrorKind kind = FormatErrorKind::NotSoundSwitch;
  std::uint32_t version = 0;
  std::uint64_t at = 0;
  std::uint64_t wanted = 0;
  std::string_view field;

  static FormatError file_ends(std::uint64_t at, std::uint64_t wanted);
  static FormatError not_soundswitch();
  static FormatError unknown_version(std::uint32_t version, std::uint64_t at);
  static FormatError bad_field(std::uint64_t at, std::string_view field);
  static FormatError bad_pointer(std::uint64_t at, std::string_view field);
  static FormatError left_over(std::uint64_t at);

  friend bool operator==(const FormatError&, const FormatError&) = default;
};

[[nodiscard]] std::string format_error_text(const FormatError& error);

}  // namespace lumiko::soundswitch
