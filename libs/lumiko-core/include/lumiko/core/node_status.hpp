#pragma once

// What the status record shows of a running Art-Net node: its figures as copied out of the node's state, with the
// times its ages are taken from, so that a copy can be read later and still give ages as of the reading.

#include "lumiko/core/clock.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumiko::core {

struct ControllerStatus {
  std::string name;
  std::string longName;
  std::string ip;
  bool polling = false;
  std::uint64_t lastSeenMsAgo = 0;
  MonoTime lastSeen{};
};

struct UniverseStatus {
  std::uint16_t portAddress = 0;
  std::uint8_t net = 0;
  std::uint8_t subNet = 0;
  std::uint8_t universe = 0;
  std::uint32_t fps = 0;
  std::uint64_t frames = 0;
  std::uint64_t lastSeenMsAgo = 0;
  std::uint64_t sequenceGaps = 0;
  std::vector<std::string> senders;
  std::uint64_t channels = 0;
  std::uint64_t nonZeroChannels = 0;
  MonoTime lastSeen{};
};

struct NodeStatus {
  bool running = false;
  std::vector<std::string> sockets;
  std::optional<std::string> advertisedIp;
  std::uint64_t polls = 0;
  std::optional<std::uint64_t> lastPollMsAgo;
  std::uint64_t repliesSent = 0;
  std::vector<ControllerStatus> controllers;
  std::vector<UniverseStatus> universes;
  bool sameIpAsController = false;
  std::uint64_t duplicateFrames = 0;
  std::vector<std::string> errors;
  // Universes the node keeps but the record leaves out (beyond the
  // kMaxStatusUniverses most recently heard).
  std::uint64_t unlistedUniverses = 0;
  std::optional<MonoTime> lastPoll;
};

// The status record lists at most this many universes, the most recently
// heard, so that a host sweeping port addresses cannot make every record
// (built twice a second and parsed by every window) megabytes long.
inline constexpr std::size_t kMaxStatusUniverses = 256;

// Sets every age (the ...MsAgo members) from its time, as of `now`.
void set_ages(NodeStatus& status, MonoTime now);

}  // namespace lumiko::core
