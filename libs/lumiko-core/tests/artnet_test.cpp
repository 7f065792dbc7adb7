/*
 * Checks the Art-Net packet code from both ends: replies built from a set of fields are compared
 * byte by byte, and hand-made packets go through the parser. The parser tests start from header(),
 * which lays down the identifier and OpCode on a zeroed buffer, and dmx_with_length() adds a
 * length field that may disagree with the data present. Refused packets must give an empty
 * optional, accepted ones a variant holding the matching type. The last test covers the dotted
 * text form of the addresses used in both directions.
 */
#include "lumiko/core/artnet.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lumiko::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The reply built from the table, field by field, on a zeroed 239-byte frame.
TEST(ArtPollReply, MatchesGoldenBytes) {
  const std::vector<std::uint16_t> ports{0x0120, 0x0121, 0x0122, 0x012F};
  artnet::PollReplyFields fields;
  fields.advertised = Ipv4::of(192, 168, 1, 5);
  fields.shortName = "lumiko";
  fields.portAddresses = ports;
  fields.outputting = true;
  fields.mac = MacAddress{0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
  fields.replyCounter = 7;

  Bytes golden(239, 0);
  // Overwrites in place and checks no bounds, so an offset plus its bytes must stay within 239.
  // Offsets that no call touches stay zero, which makes the comparison cover the unused fields
  // too.
  const auto put = [&](std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), golden.begin() + at);
  };
  put(0, {'A', 'r', 't', '-', 'N', 'e', 't', 0});
  // The OpCode is sent low byte first, so 0x2100 becomes 00 21.
  put(8, {0x00, 0x21});
  put(10, {192, 168, 1, 5});
  // The port 6454 is 0x1936, also low byte first.
  put(14, {0x36, 0x19});
  put(16, {0x00, 0x01});
  // The upper parts of the port addresses, shared by all four ports: 0x0120 has 1 in its high byte
  // and 2 in the next four bits.
  put(18, {0x01, 0x02});
  put(20, {0x00, 0xFF});
  put(23, {0xD0});
  put(26, text_bytes("lumiko"));
  put(44, text_bytes("lumiko 3D visualizer"));
  // The counter is padded to four digits, so 7 appears as 0007.
  put(108, text_bytes("#0001 [0007] Power On Tests successful"));
  put(172, {0x00, 0x04});
  put(174, {0x80, 0x80, 0x80, 0x80});
  put(182, {0x80, 0x80, 0x80, 0x80});
  // The lowest four bits of each port address. With the 1 and 2 at offset 18, the last one gives
  // 0x012F again.
  put(190, {0x00, 0x01, 0x02, 0x0F});
  put(201, {0x02, 0x42, 0xac, 0x11, 0x00, 0x02});
  put(207, {192, 168, 1, 5});
  put(211, {0x01, 0x08});
  put(226, {0x00, 0x2C});

  const artnet::PollReply reply = artnet::build_poll_reply(fields);
  EXPECT_EQ(Bytes(reply.begin(), reply.end()), golden);
}

TEST(ArtPollReply, IdleVisualiserWithoutMacAndFewerPorts) {
  // One port out of four: the slots after it must stay zero in each of the per-port arrays below.
  const std::vector<std::uint16_t> ports{3};
  artnet::PollReplyFields fields;
  fields.advertised = Ipv4::of(127, 0, 0, 1);
  fields.shortName = "lumiko";
  fields.portAddresses = ports;
  fields.styleVisual = true;
  fields.replyCounter = 1;
  const auto r = artnet::build_poll_reply(fields);
  EXPECT_EQ(r[173], 1);
  EXPECT_EQ(Bytes(r.begin() + 174, r.begin() + 178), (Bytes{0x80, 0, 0, 0}));
  EXPECT_EQ(Bytes(r.begin() + 182, r.begin() + 186), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(r.begin() + 190, r.begin() + 194), (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(r[200], 0x06);
  EXPECT_EQ(Bytes(r.begin() + 201, r.begin() + 207), Bytes(6, 0));
  // Reads up to the first zero byte, so this also needs the text to be terminated inside its
  // field.
  EXPECT_STREQ(reinterpret_cast<const char*>(&r[108]), "#0001 [0001] Power On Tests successful");
}

TEST(ArtPollReply, TextFieldsKeepPrintableAsciiAndEndWithZero) {
  struct Case {
    std::string name;
    std::string shortField;
    std::string longField;
  };
  // The short field holds 17 characters and a zero (26 to 43), the long one 63 and a zero (44 to
  // 107). Each is cut from the full name by itself: 20 letters lose three in the short field and
  // none in the long one. Both UTF-8 bytes of "ü" are dropped, as are the tab and 0x7f. The
  // literal is split after \x7f because the hex escape would otherwise swallow the "c".
  const std::vector<Case> cases{
      {"Bühne", "Bhne", "Bhne 3D visualizer"},
      {"abcdefghijklmnopqrst", "abcdefghijklmnopq", "abcdefghijklmnopqrst 3D visualizer"},
      {"a\tb\x7f"
       "c",
       "abc", "abc 3D visualizer"},
      {std::string(70, 'x'), std::string(17, 'x'), std::string(63, 'x')},
  };
  const std::vector<std::uint16_t> ports{0};
  for (const auto& c : cases) {
    artnet::PollReplyFields fields;
    fields.shortName = c.name;
    fields.portAddresses = ports;
    const auto r = artnet::build_poll_reply(fields);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[26])), c.shortField) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[44])), c.longField) << c.name;
    EXPECT_EQ(r[43], 0);
    EXPECT_EQ(r[107], 0);
  }
}

TEST(ArtPollReply, CounterWrapsModuloTenThousand) {
  // The result is the next counter value, (n + 1) modulo 10000, so 9999 gives 0 and 10000 gives 1.
  EXPECT_EQ(artnet::reply_counter(0), 1U);
  EXPECT_EQ(artnet::reply_counter(9998), 9999U);
  EXPECT_EQ(artnet::reply_counter(9999), 0U);
  EXPECT_EQ(artnet::reply_counter(10000), 1U);
}

// Needs a total of at least 10, since the identifier and OpCode are written without a check. The 8
// copied bytes include the zero that ends "Art-Net".
Bytes header(std::uint16_t opcode, std::size_t total) {
  Bytes b(total, 0);
  std::memcpy(b.data(), "Art-Net", 8);
  b[8] = static_cast<std::uint8_t>(opcode & 0xFF);
  b[9] = static_cast<std::uint8_t>(opcode >> 8);
  return b;
}

// The length field is high byte first, unlike the OpCode: 513 is 0x0201 and is stored as 02 01.
// Data starts at offset 18.
Bytes dmx_with_length(std::size_t declared, std::size_t actual_data) {
  Bytes b = header(artnet::kOpDmx, 18 + actual_data);
  b[16] = static_cast<std::uint8_t>(declared >> 8);
  b[17] = static_cast<std::uint8_t>(declared & 0xFF);
  return b;
}

TEST(ParsePacket, IgnoresWhatIsNotArtNet) {
  Bytes bad_id = header(artnet::kOpPoll, 14);
  bad_id[7] = '!';
  Bytes nine = header(artnet::kOpPoll, 14);
  // Nine bytes cut the packet in the middle of its OpCode.
  nine.resize(9);
  // The short packets sit one byte below the accepted size, and the length cases break one rule at
  // a time: 513 comes with 513 data bytes, so it fails for its value and not for missing data.
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"9 bytes", nine},
      {"no zero after Art-Net", bad_id},
      {"unknown OpCode", header(0x2400, 40)},
      {"poll of 13 bytes", header(artnet::kOpPoll, 13)},
      {"poll reply of 206 bytes", header(artnet::kOpPollReply, 206)},
      {"dmx of 17 bytes", header(artnet::kOpDmx, 17)},
      {"dmx length 0", dmx_with_length(0, 10)},
      {"dmx length 513", dmx_with_length(513, 513)},
      {"dmx short of its length", dmx_with_length(24, 23)},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(artnet::parse_packet(bytes).has_value()) << name;
  }
}

TEST(ParsePacket, ReadsPollAndDmx) {
  EXPECT_TRUE(std::holds_alternative<artnet::ArtPoll>(*artnet::parse_packet(artnet::build_poll())));

  // Declares 512 bytes but carries 530. The surplus is tolerated and must not show up in the
  // parsed data.
  Bytes dmx = dmx_with_length(512, 530);
  dmx[12] = 9;
  dmx[14] = 0x23;
  // The top bit of the high byte is dropped: 0x8123 is read as 0x0123.
  dmx[15] = 0x81;
  dmx[18] = 255;
  dmx[18 + 511] = 7;
  const auto parsed = artnet::parse_packet(dmx);
  // Stops the test here on failure, because the next line dereferences the optional.
  ASSERT_TRUE(parsed);
  const auto& d = std::get<artnet::ArtDmx>(*parsed);
  EXPECT_EQ(d.sequence, 9);
  EXPECT_EQ(d.portAddress, 0x0123);
  ASSERT_EQ(d.data.size(), 512U);
  EXPECT_EQ(d.data.front(), 255);
  EXPECT_EQ(d.data.back(), 7);
}

TEST(ParsePacket, ReadsPollReplyNamesLossily) {
  // 207 bytes is the shortest reply accepted; the 206-byte one is refused in the test above.
  Bytes reply = header(artnet::kOpPollReply, 207);
  const Bytes ip{10, 0, 0, 9};
  std::copy(ip.begin(), ip.end(), reply.begin() + 10);
  // 0xff cannot occur in UTF-8, so the parser puts U+FFFD in its place, the bytes ef bf bd
  // expected below.
  const std::string short_name = "Sound\xffSwitch";
  std::copy(short_name.begin(), short_name.end(), reply.begin() + 26);
  std::fill(reply.begin() + 44, reply.begin() + 108, 'L');  // no zero byte: the whole field
  const auto parsed = artnet::parse_packet(reply);
  ASSERT_TRUE(parsed);
  const auto& r = std::get<artnet::ArtPollReplyIn>(*parsed);
  EXPECT_EQ(r.ip, Ipv4::of(10, 0, 0, 9));
  EXPECT_EQ(r.shortName, "Sound\xef\xbf\xbdSwitch");
  EXPECT_EQ(r.longName, std::string(64, 'L'));
}

TEST(Ipv4, ParsesAndFormatsDottedText) {
  EXPECT_EQ(Ipv4::parse("10.231.0.2"), Ipv4::of(10, 231, 0, 2));
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", "256.1.1.1", "1..2.3", "a.b.c.d"}) {
    EXPECT_FALSE(Ipv4::parse(bad)) << bad;
  }
  EXPECT_EQ((SocketAddr{Ipv4::of(192, 168, 1, 20), 6454}.to_string()), "192.168.1.20:6454");
}

}  // namespace
}  // namespace lumiko::core
