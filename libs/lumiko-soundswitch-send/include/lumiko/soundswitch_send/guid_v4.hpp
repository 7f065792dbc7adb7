#pragma once

// Random ids for the Positions a send makes.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"

namespace lumiko::soundswitch {

// The generators new_guid_v4 tries in turn. Each fills the whole buffer or
// answers its error code: OpenSSL's error code for the first, errno for the
// second.
struct GuidRandomSources {
  std::function<std::expected<void, unsigned long>(std::span<std::uint8_t>)> openssl;
  std::function<std::expected<void, int>(std::span<std::uint8_t>)> system;
};

// OpenSSL's RAND_bytes, then getrandom(2) (with /dev/urandom behind it, as the
// program's other random bytes; the error is getrandom's).
[[nodiscard]] GuidRandomSources system_guid_sources();

// A random RFC 4122 version-4 GUID, in the byte order SoundSwitch's files
// keep (so that its GUID text is the random GUID's text). When neither
// generator gives bytes: Io naming the generators, with both error codes.
[[nodiscard]] std::expected<Guid, SendError> new_guid_v4(const GuidRandomSources& sources);
[[nodiscard]] std::expected<Guid, SendError> new_guid_v4();

}  // namespace lumiko::soundswitch
