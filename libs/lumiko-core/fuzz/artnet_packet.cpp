// libFuzzer target: any datagram through the packet parser and the node's
// handling of it (a fake socket swallows the replies).

#include "lumiko/core/artnet.hpp"
#include "lumiko/core/node.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

namespace core = lumiko::core;

class NullSocket final : public core::UdpSocket {
 public:
  std::expected<core::Received, core::ReceiveError> receive(std::span<std::uint8_t>) override {
    return std::unexpected(core::ReceiveError{core::ReceiveError::Kind::timeout, 0});
  }
  bool send_to(std::span<const std::uint8_t> bytes, const core::SocketAddr&) override {
    // Only a send of exactly 239 bytes counts as delivered; for another length the node is told
    // that the send failed.
    return bytes.size() == core::artnet::kPollReplySize;
  }
};

class StepClock final : public core::Clock {
 public:
  // Each reading moves time on by 3 ms, so time passes between and within inputs without sleeping.
  core::MonoTime now() const override { return now_ += std::chrono::milliseconds(3); }

 private:
  mutable core::MonoTime now_{std::chrono::seconds(1000)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static StepClock clock;
  static NullSocket socket;
  // Built once and kept across inputs, so what the node remembers builds up and a result can
  // depend on earlier inputs.
  static auto shared = std::make_shared<core::NodeShared>(
      core::default_node_config(),
      [](std::uint16_t, std::span<const std::uint8_t> frame) {
        // A frame handed on must hold 1 to 512 bytes; the trap turns a breach into a crash
        // libFuzzer reports.
        if (frame.empty() || frame.size() > core::artnet::kMaxDmxLength) {
          __builtin_trap();
        }
      },
      clock, [] { return std::vector<core::Adapter>{}; });

  const std::span<const std::uint8_t> datagram(data, size);
  if (const auto packet = core::artnet::parse_packet(datagram)) {
    if (const auto* dmx = std::get_if<core::artnet::ArtDmx>(&*packet)) {
      // The payload borrows from the datagram, so it may end at its last byte but not beyond: 18
      // header bytes plus 512 of data just fit in 530.
      if (dmx->data.data() + dmx->data.size() > data + size) {
        __builtin_trap();
      }
    }
  }
  // The sender varies with the input so the per-sender tables fill up too.
  const core::SocketAddr from{core::Ipv4::of(10, 0, size > 0 ? data[0] : 0, size > 1 ? data[size - 1] : 0),
                              static_cast<std::uint16_t>(size)};
  // Runs even when parse_packet gave nothing, so ignored datagrams reach the node too.
  core::handle_datagram(*shared, socket, datagram, from);
  return 0;
}
