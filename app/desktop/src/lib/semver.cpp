/*
 * Turns version text into a SemVer, and back, and orders two of them. Parsing cuts the text into
 * core, pre-release and build parts, then checks each with the helpers above it; the first fault
 * ends the parse with a message. Ordering reuses the digit test from parsing and leans on the
 * leading-zero rule enforced there. The functions share no state, so calls need no order.
 */
#include "lib/semver.hpp"

#include <charconv>
#include <tuple>

namespace lumiko {
namespace {

bool digits_only(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The size test lets a lone "0" through while "01" is refused.
std::expected<std::uint64_t, std::string> number(std::string_view s, const char* what) {
  if (!digits_only(s)) return std::unexpected(std::string("invalid ") + what + " number");
  if (s.size() > 1 && s[0] == '0') return std::unexpected(std::string("leading zero in ") + what + " number");
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // With digits alone left, this fails just for values above 18446744073709551615.
  if (ec != std::errc() || end != s.data() + s.size()) return std::unexpected(std::string(what) + " number too large");
  return v;
}

std::expected<std::vector<std::string>, std::string> identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  for (;;) {
    const auto dot = s.find('.');
    const std::string_view id = s.substr(0, dot);
    // Also catches "a..b" and a trailing dot, which leaves an empty rest for one more round.
    if (id.empty()) return std::unexpected(std::string("empty identifier"));
    for (char c : id) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return std::unexpected("invalid character '" + std::string(1, c) + "' in identifier");
    }
    // Build identifiers may keep their zeros: "+001" passes, "-001" doesn't.
    if (pre && digits_only(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected(std::string("leading zero in pre-release identifier"));
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The plus is cut off first because build text may hold dashes: "1.0.0+a-b" has no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::unexpected(std::string("expected major.minor.patch"));
    auto n = number(core.substr(0, dot), names[i]);
    if (!n) return std::unexpected(n.error());
    *parts[i] = *n;
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }
  // The flag, not the text's length, decides: "1.2.3-" must reach the empty-identifier error.
  if (has_pre) {
    auto ids = identifiers(pre, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = identifiers(build, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::string format_semver(const SemVer& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) out += (i == 0 ? "-" : ".") + v.pre[i];
  for (std::size_t i = 0; i < v.build.size(); ++i) out += (i == 0 ? "+" : ".") + v.build[i];
  return out;
}

// An equal result doesn't imply operator==, which compares build identifiers too.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool xn = digits_only(x), yn = digits_only(y);
    std::strong_ordering c = std::strong_ordering::equal;
    // Comparing digits as text avoids overflow for identifiers of any length: "9" is below "10" by
    // size, "10" below "11" by character.
    if (xn && yn)
      c = x.size() != y.size() ? x.size() <=> y.size() : x <=> y;  // no leading zeros: longer is larger
    else if (xn != yn)
      c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      c = x <=> y;
    if (c != 0) return c;
  }
  // When the shared identifiers tie, the shorter list is lower: "alpha" comes before "alpha.1".
  return a.pre.size() <=> b.pre.size();
}

}  // namespace lumiko
