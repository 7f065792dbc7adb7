/*
 * Makes random version 4 GUIDs in the byte order the venue file uses. The sixteen random bytes
 * come from OpenSSL, and from the system source only when OpenSSL fails. If both fail, the caller
 * gets one I/O error that names both causes.
 */
#include "lumiko/soundswitch_send/guid_v4.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "lumiko/core/analytics.hpp"

namespace lumiko::soundswitch {

GuidRandomSources system_guid_sources() {
  GuidRandomSources sources;
  sources.openssl = [](std::span<std::uint8_t> out) -> std::expected<void, unsigned long> {
    // Empties the error queue of earlier OpenSSL calls, because ERR_get_error returns the oldest
    // entry and would otherwise blame the wrong one.
    ERR_clear_error();
    if (out.size() > INT_MAX) return std::unexpected(0ul);
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return {};
    return std::unexpected(ERR_get_error());
  };
  sources.system = core::system_random();
  return sources;
}

std::expected<Guid, SendError> new_guid_v4(const GuidRandomSources& sources) {
  Guid random{};
  const auto first = sources.openssl(random);
  if (!first) {
    const auto second = sources.system(random);
    if (!second) {
      char code[32];
      std::snprintf(code, sizeof code, "0x%lx", first.error());
      core::Error error = core::os_error(second.error());
      error.message = "OpenSSL error " + std::string(code) + ", then " + error.message;
      return std::unexpected(SendError{send_errors::Io{"random source (OpenSSL RAND_bytes, getrandom)", error}});
    }
  }
  // RFC 4122 in network order: version 4, variant 10.
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x40);
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80);
  // The file keeps the first three fields little-endian.
  Guid id = random;
  // Bytes 00 11 22 33 44 55 66 77 become 33 22 11 00 55 44 77 66, so the version set in byte 6
  // ends up in byte 7.
  std::reverse(id.begin(), id.begin() + 4);
  std::swap(id[4], id[5]);
  std::swap(id[6], id[7]);
  return id;
}

std::expected<Guid, SendError> new_guid_v4() { return new_guid_v4(system_guid_sources()); }

}  // namespace lumiko::soundswitch
