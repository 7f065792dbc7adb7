/*
 * Makes version 4 ids from scripted random sources, then from the real ones. The OpenSSL source is
 * asked first and the system's only stands in when that fails, so each test decides by its two
 * callables which path is taken. If both fail, the error must name both.
 */
#include "lumiko/soundswitch_send/guid_v4.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace lumiko::soundswitch {
namespace {

// A generator that gives the bytes 00 11 22 ... FF, or fails.
std::expected<void, unsigned long> counting(std::span<std::uint8_t> out) {
  // Sixteen bytes end at 15 * 0x11 = 0xFF, the largest that fits.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 0x11);
  return {};
}

TEST(NewGuidV4, VersionAndVariantInTheFilesByteOrder) {
  GuidRandomSources sources;
  sources.openssl = counting;
  // Fails, so the id can only come from the first source.
  sources.system = [](std::span<std::uint8_t>) -> std::expected<void, int> { return std::unexpected(EIO); };
  const auto id = new_guid_v4(sources);
  ASSERT_TRUE(id);
  // Random 00112233-4455-6677-8899-aabbccddeeff, with version 4 and variant
  // 10: 00112233-4455-4677-8899-aabbccddeeff; its text is the stored id's.
  EXPECT_EQ(guid_text(*id), "00112233-4455-4677-8899-aabbccddeeff");
  // The first three groups are stored low byte first: 00112233 begins with 0x33, and 4677 has its
  // version digit in byte 7.
  EXPECT_EQ((*id)[0], 0x33);
  EXPECT_EQ((*id)[7], 0x46);
}

TEST(NewGuidV4, FallsBackToTheSystemGenerator) {
  GuidRandomSources sources;
  sources.openssl = [](std::span<std::uint8_t> out) -> std::expected<void, unsigned long> {
    std::fill(out.begin(), out.end(), 0xEE);  // a failed call may leave anything behind
    return std::unexpected(0x2A000041ul);
  };
  sources.system = [](std::span<std::uint8_t> out) -> std::expected<void, int> {
    // Zeros leave only the version and variant bits set, so any 0xEE kept from the failed call
    // would show in the text.
    std::fill(out.begin(), out.end(), 0);
    return {};
  };
  const auto id = new_guid_v4(sources);
  ASSERT_TRUE(id);
  EXPECT_EQ(guid_text(*id), "00000000-0000-4000-8000-000000000000");
}

TEST(NewGuidV4, BothGeneratorsFailingIsIoNamingThem) {
  GuidRandomSources sources;
  sources.openssl = [](std::span<std::uint8_t>) -> std::expected<void, unsigned long> {
    return std::unexpected(0x2A000041ul);
  };
  sources.system = [](std::span<std::uint8_t>) -> std::expected<void, int> { return std::unexpected(ENOSYS); };
  const auto id = new_guid_v4(sources);
  ASSERT_FALSE(id);
  EXPECT_EQ(send_error_kind_word(id.error()), "io");
  const std::string text = send_error_text(id.error());
  // Finding the text at position 0 means the message starts with it.
  EXPECT_EQ(text.rfind("random source (OpenSSL RAND_bytes, getrandom): OpenSSL error 0x2a000041, then ", 0), 0u) << text;
  // ENOSYS is 38 on Linux.
  EXPECT_NE(text.find("(os error 38)"), std::string::npos) << text;
}

TEST(NewGuidV4, TheSystemsSourcesGiveDistinctVersion4Ids) {
  std::set<Guid> seen;
  for (int i = 0; i < 64; ++i) {
    const auto id = new_guid_v4();
    ASSERT_TRUE(id) << send_error_text(id.error());
    EXPECT_EQ((*id)[7] >> 4, 4);
    // The variant is the top two bits, binary 10.
    EXPECT_EQ((*id)[8] >> 6, 2);
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 64u);
  // The system generator on its own works too.
  std::array<std::uint8_t, 16> bytes{};
  EXPECT_TRUE(system_guid_sources().system(bytes));
}

}  // namespace
}  // namespace lumiko::soundswitch
