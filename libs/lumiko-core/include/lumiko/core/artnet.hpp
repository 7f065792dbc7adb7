#pragma once

// Art-Net wire format: the packets the node reads and the ArtPollReply it sends.
// Pure functions over byte buffers; no sockets here.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumiko::core {

// An IPv4 address as its four octets in dotted order; orders octet by octet.
struct Ipv4 {
  std::array<std::uint8_t, 4> octets{};

  friend auto operator<=>(const Ipv4&, const Ipv4&) = default;

  [[nodiscard]] static constexpr Ipv4 of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return Ipv4{{a, b, c, d}};
  }
  // Host-order 32-bit value (first octet highest).
  [[nodiscard]] std::uint32_t to_u32() const;
  [[nodiscard]] static Ipv4 from_u32(std::uint32_t value);
  [[nodiscard]] static std::optional<Ipv4> parse(std::string_view dotted);
  [[nodiscard]] std::string to_string() const;
};

// An IPv4 address with a UDP port.
struct SocketAddr {
  Ipv4 ip;
  std::uint16_t port = 0;

  friend auto operator<=>(const SocketAddr&, const SocketAddr&) = default;

  // "192.168.1.20:6454"
  [[nodiscard]] std::string to_string() const;
};

using MacAddress = std::array<std::uint8_t, 6>;

namespace artnet {

inline constexpr std::uint16_t kPort = 6454;
inline constexpr std::uint16_t kOpPoll = 0x2000;
inline constexpr std::uint16_t kOpPollReply = 0x2100;
inline constexpr std::uint16_t kOpDmx = 0x5000;
inline constexpr std::size_t kPollReplySize = 239;
inline constexpr std::size_t kMinPollSize = 14;
inline constexpr std::size_t kMinPollReplySize = 207;
inline constexpr std::size_t kDmxHeaderSize = 18;
inline constexpr std::size_t kMaxDmxLength = 512;
inline constexpr std::size_t kMaxPorts = 4;

// Port address parts: Net bits 8..14, SubNet bits 4..7, Universe bits 0..3.
[[nodiscard]] constexpr std::uint8_t net_of(std::uint16_t port_address) {
  return static_cast<std::uint8_t>((port_address >> 8) & 0x7F);
}
[[nodiscard]] constexpr std::uint8_t sub_net_of(std::uint16_t port_address) {
  return static_cast<std::uint8_t>((port_address >> 4) & 0x0F);
}
[[nodiscard]] constexpr std::uint8_t universe_of(std::uint16_t port_address) {
  return static_cast<std::uint8_t>(port_address & 0x0F);
}

struct ArtPoll {};

struct ArtPollReplyIn {
  Ipv4 ip;
  std::string shortName;
  std::string longName;
};

// Borrows `data` from the datagram it was read from.
struct ArtDmx {
  std::uint8_t sequence = 0;
  std::uint16_t portAddress = 0;
  std::span<const std::uint8_t> data;
};

using Packet = std::variant<ArtPoll, ArtPollReplyIn, ArtDmx>;

// Reads one datagram; nullopt for anything the node ignores without a trace
// (short, foreign, unknown OpCode, bad length).
[[nodiscard]] std::optional<Packet> parse_packet(std::span<const std::uint8_t> datagram);

// Bytes of a zero-terminated name field decoded as UTF-8, invalid sequences
// replaced by U+FFFD.
[[nodiscard]] std::string read_name_field(std::span<const std::uint8_t> field);

// The printable-ASCII text written into a reply field: characters 32..126
// kept in order, everything else left out, at most `max_chars`.
[[nodiscard]] std::string printable_ascii(std::string_view text, std::size_t max_chars);

// (repliesSent + 1) modulo 10000.
[[nodiscard]] constexpr std::uint32_t reply_counter(std::uint64_t replies_sent) {
  return static_cast<std::uint32_t>((replies_sent % 10000 + 1) % 10000);
}

struct PollReplyFields {
  Ipv4 advertised;
  std::string_view shortName;
  // At most 4, all with the same Net and SubNet (the caller checks).
  std::span<const std::uint16_t> portAddresses;
  bool outputting = false;
  bool styleVisual = false;
  std::optional<MacAddress> mac;
  std::uint32_t replyCounter = 1;
};

using PollReply = std::array<std::uint8_t, kPollReplySize>;

[[nodiscard]] PollReply build_poll_reply(const PollReplyFields& fields);

// Packets the node never sends but its tests, benchmark and probes do.
[[nodiscard]] std::vector<std::uint8_t> build_poll();
[[nodiscard]] std::vector<std::uint8_t> build_dmx(std::uint8_t sequence, std::uint16_t port_address,
                                                  std::span<const std::uint8_t> data);

}  // namespace artnet
}  // namespace lumiko::core
