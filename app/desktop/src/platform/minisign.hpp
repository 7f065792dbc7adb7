#pragma once
// Checking minisign signatures (Ed25519 through libsodium): the key id of the
// signature must be the key's, the signature must hold over the file (for the
// "ED" form over the file's BLAKE2b-512 digest, for the legacy "Ed" form over
// the file itself), and the global signature must hold over the signature and
// its trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace lumiko::platform {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key from the text of a minisign public-key file (an "untrusted comment:"
// line, then the base64 key line) or from its key line alone.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// The key from the base64 of a whole public-key file, as the build settings hold it.
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64);

// Checks `message` against the text of a minisign signature file. Answers the
// trusted comment when every check holds.
std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                                        std::span<const std::uint8_t> message);

// Standard base64 (with padding) to bytes; none for anything else.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace lumiko::platform
