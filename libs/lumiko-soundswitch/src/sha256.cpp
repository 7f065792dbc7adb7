/*
 * Feeds typed values to one running SHA-256 through OpenSSL's EVP interface. The constructor opens
 * the digest, the feeds all end in `bytes`, and `hex` closes it. The digest depends on the order
 * and width of the feeds, so changing either changes the result.
 */
#include "sha256.hpp"

#include <bit>
#include <new>
#include <stdexcept>

namespace lumiko::soundswitch {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_) throw std::bad_alloc();
  if (EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
}

void Sha256::bytes(std::span<const std::uint8_t> data) {
  if (!data.empty()) EVP_DigestUpdate(context_.get(), data.data(), data.size());
}

void Sha256::text(std::string_view data) {
  bytes(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// Shifting the bytes out fixes the order on any host: 0x01020304 is fed as 04 03 02 01.
void Sha256::u32(std::uint32_t value) {
  std::array<std::uint8_t, 4> le{};
  for (std::size_t i = 0; i < le.size(); ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
  bytes(le);
}

void Sha256::u64(std::uint64_t value) {
  std::array<std::uint8_t, 8> le{};
  for (std::size_t i = 0; i < le.size(); ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
  bytes(le);
}

void Sha256::f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }

// The length keeps neighbouring fields apart: "ab", "c" and "a", "bc" would otherwise feed the
// same bytes.
void Sha256::counted(std::string_view data) {
  u64(data.size());
  text(data);
}

std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(digits[digest[i] >> 4]);
    out.push_back(digits[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace lumiko::soundswitch
