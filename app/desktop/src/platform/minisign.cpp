/*
 * Reads minisign public keys and checks signature files against them. Both parsers split their
 * text with lines_of, decode the base64 lines and cut fixed byte ranges out of the result.
 * verify_minisign goes from form to key id to content signature to comment signature, and hands
 * back the comment after the last check holds. Failures come back as error texts, and libsodium is
 * started on first use.
 */
#include "platform/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace lumiko::platform {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init answers 1 when the library is already running, so anything from 0 up counts as
// ready. The static runs it once, even with several threads calling, and a failed start is
// remembered for the rest of the process.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a small text file, each without its line end ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. A final line end adds no
  // empty line ("a\nb\n" gives two lines), but an empty line in between is kept.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("the cryptography library could not start"));
  // Room for the longest result: three bytes per group of four characters, and three spare for an
  // incomplete group. A 56-character key line gets 45 bytes and uses 42; length then gives the
  // true size.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character outside the alphabet and still
  // reports success. Comparing end with the end of the text is what refuses trailing characters,
  // line ends included.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string("not base64"));
  out.resize(length);
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  std::erase_if(lines, [](std::string_view l) { return l.empty(); });
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::unexpected(std::string("the update key is not a minisign public key"));
  auto raw = base64_decode(lines.front());
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key, which the two copies below
  // take from offsets 2 and 10.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return std::unexpected(std::string("the update key is not a minisign public key"));
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64) {
  auto text = base64_decode(base64);
  if (!text) return std::unexpected(std::string("the update key is not a minisign public key"));
  return parse_minisign_public_key(*text);
}

std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                                        std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return std::unexpected(std::string("the cryptography library could not start"));
  const std::string malformed = "the update's signature is malformed";
  auto lines = lines_of(signature_file);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The order of the four lines is fixed: untrusted comment, signature, trusted comment, global
  // signature. Empty lines are forgiven at the end alone.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(malformed);
  auto signature = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is a bare
  // 64. These sizes must hold before the pointers below reach into the strings.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(malformed);

  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return std::unexpected(malformed);
  const auto* signed_id = reinterpret_cast<const std::uint8_t*>(signature->data() + 2);
  // The id is not proof of anything by itself: it gives a clearer error for a wrong key before the
  // signature is tried.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signed_id))
    return std::unexpected(std::string("the update was signed with another key than this program trusts"));
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);

  int checked;
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data());
  } else {
    checked = crypto_sign_verify_detached(sig, message.data(), message.size(), key.key.data());
  }
  if (checked != 0) return std::unexpected(std::string("the update's signature does not match its content"));

  // The trusted comment is signed together with the signature.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed bytes are the 64 of the signature followed by the comment without its "trusted
  // comment: " prefix, so a comment of 20 characters makes 84 bytes.
  std::vector<unsigned char> signed_comment(sig, sig + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0)
    return std::unexpected(std::string("the update's trusted comment does not match its signature"));
  return std::string(comment);
}

}  // namespace lumiko::platform
