/*
 * Converts IPv4 addresses to and from numbers and text, and reads and writes Art-Net packets as
 * raw bytes at fixed offsets. parse_packet checks the id and then the size each opcode needs
 * before it touches any field, and returns nullopt for whatever it doesn't accept. The builders
 * start from the same id and lay out poll, poll reply and DMX packets. Text going out is reduced
 * to printable ASCII, while names coming in are decoded as UTF-8 with bad sequences replaced.
 */
#include "lumiko/core/artnet.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdio>

namespace lumiko::core {

std::uint32_t Ipv4::to_u32() const {
  return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
         std::uint32_t{octets[3]};
}

Ipv4 Ipv4::from_u32(std::uint32_t value) {
  return Ipv4{{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
               static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}};
}

std::optional<Ipv4> Ipv4::parse(std::string_view dotted) {
  Ipv4 out;
  const char* p = dotted.data();
  const char* end = dotted.data() + dotted.size();
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') {
        return std::nullopt;
      }
      ++p;
    }
    unsigned value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    // from_chars takes no sign or leading space for an unsigned value. The digit limit rejects
    // "0001", while "010" passes and reads as decimal 10.
    if (ec != std::errc{} || next == p || next - p > 3 || value > 255) {
      return std::nullopt;
    }
    out.octets[i] = static_cast<std::uint8_t>(value);
    p = next;
  }
  if (p != end) {
    return std::nullopt;
  }
  return out;
}

std::string Ipv4::to_string() const {
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
         std::to_string(octets[3]);
}

std::string SocketAddr::to_string() const { return ip.to_string() + ":" + std::to_string(port); }

namespace artnet {
namespace {

constexpr std::array<std::uint8_t, 8> kId{'A', 'r', 't', '-', 'N', 'e', 't', 0};

// The caller must make sure that at + 1 is inside the span. The low byte comes first: 0x00, 0x50
// reads as 0x5000.
std::uint16_t read_u16_le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Bytes after the text are left as they were, so the field must already be zeroed, and it must
// hold at least one byte or the size below wraps around.
void write_text(std::span<std::uint8_t> field, std::string_view text) {
  // Keeps a final zero byte: at most field.size() - 1 characters.
  const std::string kept = printable_ascii(text, field.size() - 1);
  std::copy(kept.begin(), kept.end(), field.begin());
}

}  // namespace

std::string read_name_field(std::span<const std::uint8_t> field) {
  // A field with no zero byte is used at its full length, so an unterminated name is never read
  // past its end.
  const auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
  const auto length = static_cast<std::int32_t>(zero - field.begin());
  if (length == 0) {
    return {};
  }
  // Every invalid sequence becomes U+FFFD; at most one UTF-16 unit per byte.
  std::vector<UChar> utf16(static_cast<std::size_t>(length) + 1);
  std::int32_t utf16_length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<std::int32_t>(utf16.size()), &utf16_length,
                       reinterpret_cast<const char*>(field.data()), length, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) {
    return {};
  }
  // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
  // units, so this size always suffices.
  std::string out(static_cast<std::size_t>(utf16_length) * 3 + 1, '\0');
  std::int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_length, utf16.data(), utf16_length, &status);
  if (U_FAILURE(status)) {
    return {};
  }
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

// Drops control and non-ASCII characters without a placeholder: "Zoë1" becomes "Zo1". The limit
// counts kept characters, so skipped ones don't use it up.
std::string printable_ascii(std::string_view text, std::size_t max_chars) {
  // Walks whole UTF-8 characters, so a multi-byte character counts once and is skipped.
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < max_chars;) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t width = 1;
    if (byte >= 0xF0) {
      width = 4;
    } else if (byte >= 0xE0) {
      width = 3;
    } else if (byte >= 0xC0) {
      width = 2;
    }
    if (byte >= 32 && byte <= 126) {
      out.push_back(static_cast<char>(byte));
    }
    // A character cut off at the end of the text moves i past the size, which just ends the loop.
    i += width;
  }
  return out;
}

// The DMX result holds a view into d rather than a copy, so the caller must keep the receive
// buffer alive and unchanged while using it.
std::optional<Packet> parse_packet(std::span<const std::uint8_t> d) {
  // Ten bytes cover the 8-byte id and the 2-byte opcode, which is all that is read before the
  // switch.
  if (d.size() < 10 || !std::equal(kId.begin(), kId.end(), d.begin())) {
    return std::nullopt;
  }
  switch (read_u16_le(d, 8)) {
    case kOpPoll:
      if (d.size() < kMinPollSize) {
        return std::nullopt;
      }
      return Packet{ArtPoll{}};
    case kOpPollReply: {
      if (d.size() < kMinPollReplySize) {
        return std::nullopt;
      }
      ArtPollReplyIn reply;
      std::copy_n(d.begin() + 10, 4, reply.ip.octets.begin());
      reply.shortName = read_name_field(d.subspan(26, 18));
      reply.longName = read_name_field(d.subspan(44, 64));
      return Packet{std::move(reply)};
    }
    case kOpDmx: {
      if (d.size() < kDmxHeaderSize) {
        return std::nullopt;
      }
      // Unlike the opcode, the length is sent high byte first: 0x02, 0x00 means 512. Bytes beyond
      // the stated length are ignored.
      const std::size_t length = (std::size_t{d[16]} << 8) | d[17];
      if (length == 0 || length > kMaxDmxLength || d.size() < kDmxHeaderSize + length) {
        return std::nullopt;
      }
      ArtDmx dmx;
      dmx.sequence = d[12];
      // A 15-bit address, with the upper 7 bits from byte 15 and the lower 8 from byte 14; 0x34,
      // 0x12 gives 0x1234.
      dmx.portAddress = static_cast<std::uint16_t>(((d[15] & 0x7F) << 8) | d[14]);
      dmx.data = d.subspan(kDmxHeaderSize, length);
      return Packet{dmx};
    }
    default:
      return std::nullopt;
  }
}

PollReply build_poll_reply(const PollReplyFields& f) {
  // Zeroing the whole reply matters: bytes not written below, and the tails of the text fields, go
  // out as zeros.
  PollReply r{};
  std::copy(kId.begin(), kId.end(), r.begin());
  r[8] = 0x00;
  r[9] = 0x21;
  std::copy(f.advertised.octets.begin(), f.advertised.octets.end(), r.begin() + 10);
  // The port, low byte first: 0x1936 is 6454, the Art-Net UDP port.
  r[14] = 0x36;
  r[15] = 0x19;
  r[16] = 0x00;
  r[17] = 0x01;
  const std::size_t n = std::min(f.portAddresses.size(), kMaxPorts);
  if (n > 0) {
    // The reply has one net and one sub-net for all its ports, taken from the first address, so
    // the other addresses should share them. Addresses past kMaxPorts are left out.
    r[18] = net_of(f.portAddresses[0]);
    r[19] = sub_net_of(f.portAddresses[0]);
  }
  r[20] = 0x00;
  r[21] = 0xFF;
  r[23] = 0xD0;
  write_text(std::span(r).subspan(26, 18), f.shortName);
  write_text(std::span(r).subspan(44, 64), std::string(f.shortName) + " 3D visualizer");
  char report[64] = {};
  // The modulo keeps the counter at four digits, so 12345 is shown as 2345 and the text has a
  // fixed length.
  std::snprintf(report, sizeof report, "#0001 [%04u] Power On Tests successful", f.replyCounter % 10000);
  write_text(std::span(r).subspan(108, 64), report);
  r[173] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) {
    r[174 + i] = 0x80;
    r[182 + i] = f.outputting ? 0x80 : 0x00;
    r[190 + i] = universe_of(f.portAddresses[i]);
  }
  r[200] = f.styleVisual ? 0x06 : 0x00;
  // Without a MAC address these six bytes stay zero.
  if (f.mac) {
    std::copy(f.mac->begin(), f.mac->end(), r.begin() + 201);
  }
  std::copy(f.advertised.octets.begin(), f.advertised.octets.end(), r.begin() + 207);
  r[211] = 1;
  r[212] = 0x08;
  r[226] = 0x00;
  r[227] = 44;
  return r;
}

std::vector<std::uint8_t> build_poll() {
  std::vector<std::uint8_t> p(kId.begin(), kId.end());
  // The opcode goes low byte first (0x2000), but the protocol version, 14, goes high byte first.
  p.insert(p.end(), {0x00, 0x20, 0x00, 14, 0x02, 0x00});
  return p;
}

// Writes an 18-byte header and then the data as given, with no padding or size check. parse_packet
// refuses a length of 0 or above kMaxDmxLength, so callers should stay within that range.
std::vector<std::uint8_t> build_dmx(std::uint8_t sequence, std::uint16_t port_address,
                                    std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> p(kId.begin(), kId.end());
  p.insert(p.end(), {0x00, 0x50, 0x00, 14, sequence, 0x00, static_cast<std::uint8_t>(port_address & 0xFF),
                     static_cast<std::uint8_t>((port_address >> 8) & 0x7F), static_cast<std::uint8_t>(data.size() >> 8),
                     static_cast<std::uint8_t>(data.size() & 0xFF)});
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

}  // namespace artnet
}  // namespace lumiko::core
