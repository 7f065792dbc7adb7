#pragma once

// Incremental SHA-256 for the autoloop digests, with the little-endian field
// feeds they are made of.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace lumiko::soundswitch {

class Sha256 {
 public:
  Sha256();
  void bytes(std::span<const std::uint8_t> data);
  void text(std::string_view data);
  void u32(std::uint32_t value);
  void u64(std::uint64_t value);
  void f64(double value);
  // A byte length as u64, then the bytes.
  void counted(std::string_view data);
  // 64 lowercase hexadecimal digits; the object is spent afterwards.
  [[nodiscard]] std::string hex();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace lumiko::soundswitch
