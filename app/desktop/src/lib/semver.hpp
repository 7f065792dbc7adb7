#pragma once
// Semantic versions ("0.35.0", "1.2.3-beta.1+build.5").
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lumiko {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build-metadata identifiers
  bool operator==(const SemVer&) const = default;
};

// Strict: three numbers without leading zeros, then optional "-" pre-release and
// "+" build identifiers of [0-9A-Za-z-], none empty.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// The version as text again ("1.2.3-beta.1+build.5").
std::string format_semver(const SemVer& v);

// Precedence: numbers first, a pre-release below its release, pre-release
// identifiers compared in turn (numbers numerically and below words); build
// metadata does not count.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace lumiko
