#pragma once
// The user's privacy answers and the anonymous install id, kept as
// `stats.json` in the data folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lumiko::core {

// The consent revision under which an analytics answer counts.
inline constexpr std::uint32_t kConsentRevision = 1;

struct Consent {
  std::optional<bool> consent;           // the analytics answer; none: not asked yet
  std::optional<std::string> installId;  // 32 lower-case hexadecimal digits, or none
  std::uint32_t revision = 0;
  std::optional<bool> crashReports;  // the crash-report answer; none: not asked yet
  friend bool operator==(const Consent&, const Consent&) = default;
};

// The record in its file form: all four members in order, two-space
// indentation, unset values as null, no final line end.
std::string consent_text(const Consent& consent);

// Reads `stats.json`. A missing, unreadable or malformed file (wrong member
// type, repeated member, trailing text) gives the unset record. A given
// analytics answer recorded under another revision is forgotten (the
// crash-report answer is kept).
Consent deserialize_consent(const std::filesystem::path& path);

// Guards, creates the folder, writes "stats.json.tmp" and renames it over the
// file. Errors: the guard's message or the operating system's error text.
std::expected<void, std::string> save_consent(const std::filesystem::path& path, const Consent& consent);

}  // namespace lumiko::core
