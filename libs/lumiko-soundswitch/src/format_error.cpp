/*
 * Builds the errors that the format readers return and words them for people. Each factory
 * function fills only the fields its kind uses and leaves the others zero or empty, so
 * format_error_text must look at the kind before it picks what to print.
 */
#include "lumiko/soundswitch/format_error.hpp"

namespace lumiko::soundswitch {

// `wanted` is the width that didn't fit. It is kept for callers, but the text names only the
// offset.
FormatError FormatError::file_ends(std::uint64_t at, std::uint64_t wanted) {
  return {FormatErrorKind::FileEnds, 0, at, wanted, {}};
}
FormatError FormatError::not_soundswitch() { return {FormatErrorKind::NotSoundSwitch, 0, 0, 0, {}}; }
// unknown_version(5, 16) reads as "version 5 at 16 isn't one lumiko reads".
FormatError FormatError::unknown_version(std::uint32_t version, std::uint64_t at) {
  return {FormatErrorKind::UnknownVersion, version, at, 0, {}};
}
FormatError FormatError::bad_field(std::uint64_t at, std::string_view field) {
  return {FormatErrorKind::BadField, 0, at, 0, field};
}
FormatError FormatError::bad_pointer(std::uint64_t at, std::string_view field) {
  return {FormatErrorKind::BadPointer, 0, at, 0, field};
}
FormatError FormatError::left_over(std::uint64_t at) { return {FormatErrorKind::LeftOver, 0, at, 0, {}}; }

std::string format_error_text(const FormatError& error) {
  switch (error.kind) {
    case FormatErrorKind::FileEnds:
      return "the file ends inside a field at " + std::to_string(error.at);
    case FormatErrorKind::NotSoundSwitch:
      return "not a SoundSwitch file (its first four bytes)";
    case FormatErrorKind::UnknownVersion:
      return "version " + std::to_string(error.version) + " at " + std::to_string(error.at) + " isn't one lumiko reads";
    case FormatErrorKind::BadField:
      return "at " + std::to_string(error.at) + ": " + std::string(error.field) + " isn't what the format says";
    case FormatErrorKind::BadPointer:
      return "at " + std::to_string(error.at) + ": " + std::string(error.field) + " doesn't point where it must";
    case FormatErrorKind::LeftOver:
      return "bytes left over from " + std::to_string(error.at);
  }
  // Reached only for a kind outside the enum.
  return {};
}

}  // namespace lumiko::soundswitch
