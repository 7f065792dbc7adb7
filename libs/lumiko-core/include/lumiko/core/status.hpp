#pragma once

// The status record behind `get_status` and "lumiko://status", built from
// plain values the host gathers under its own locks.

#include "lumiko/core/clock.hpp"
#include "lumiko/core/frame_store.hpp"
#include "lumiko/core/node.hpp"
#include "lumiko/core/node_status.hpp"
#include "lumiko/core/preferences.hpp"
#include "lumiko/core/shows.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumiko::core {

struct RecordingStatus {
  std::string name;
  std::string file;
  std::uint64_t elapsedMs = 0;
  std::uint64_t frames = 0;
  std::optional<std::string> music;
};

struct PlaybackStatus {
  std::string name;
  std::string file;
  std::uint32_t positionMs = 0;
  std::uint32_t durationMs = 0;
  bool playing = false;
  bool looping = false;
  double speed = 1.0;
  bool finished = false;
  bool music = false;
};

// The status lists the shows and the guide as their stores keep them.
using ShowEntry = ShowInfo;
using GuideStatus = Guide;

inline constexpr const char* kAppVersion = "0.35.0";

// Members in the order the JSON object carries them.
struct Status {
  std::optional<NodeStatus> node;
  std::optional<NodeError> nodeError;
  NodeConfig config;
  std::string platform;
  std::string source;
  std::optional<RecordingStatus> recording;
  std::optional<PlaybackStatus> playback;
  std::string recordingsDir;
  std::vector<ShowEntry> shows;
  std::string activeShow;
  std::uint64_t showsRev = 0;
  std::string appVersion;
  std::optional<bool> analyticsConsent;
  std::optional<bool> crashReportsConsent;
  bool reportsEnabled = true;
  bool pendingCrash = false;
  bool keepInMenuBar = false;
  bool seenLive = false;
  std::optional<GuideStatus> guide;
  bool miniPinned = false;
  bool trayShown = false;
  bool musicSupported = false;
  bool recordMusic = false;
  std::int32_t musicOffsetMs = 0;
};

// What the host copies out of its stores, each under its own lock.
struct StatusInputs {
  std::optional<NodeStatus> node;  // from snapshot_node or snapshot_node_without_waiting
  std::optional<NodeError> nodeError;
  FrameSource source = FrameSource::live;
  std::optional<RecordingStatus> recording;
  std::optional<PlaybackStatus> playback;
  std::string recordingsDir;
  std::vector<ShowEntry> shows;
  std::string activeShow;
  std::uint64_t showsRev = 0;
  std::optional<bool> analyticsConsent;
  std::optional<bool> crashReportsConsent;
  bool reportsEnabled = false;  // the built-in crash-report address parses
  bool pendingCrash = false;
  bool keepInMenuBar = false;
  bool seenLive = false;
  std::optional<GuideStatus> guide;
  bool miniPinned = false;
  bool trayShown = false;
  bool recordMusic = false;
  std::int32_t musicOffsetMs = 0;
  std::string platform = "linux";
};

// Reads the running node under its state lock (see capture_node_status), waiting for it.
[[nodiscard]] NodeStatus snapshot_node(const ArtNetNode& node);

// Reads the running node without waiting: afresh when its state lock is free at once (and then publishes what it
// read), else its last published figures (at most kPublishInterval old while datagrams arrive). Ages are as of
// the call either way. For every record built where no wait may happen: the event loop's, and the pump's, which
// holds the host's node lock meanwhile.
[[nodiscard]] NodeStatus snapshot_node_without_waiting(const ArtNetNode& node);

// The record from the gathered values; no lock is taken here.
[[nodiscard]] Status build_status(StatusInputs inputs);

[[nodiscard]] nlohmann::ordered_json config_to_json(const NodeConfig& config);
[[nodiscard]] nlohmann::ordered_json to_json(const Status& status);

// Compact JSON text: no spaces, no line breaks.
[[nodiscard]] std::string status_to_json(const Status& status);

struct ActivityInputs {
  FrameSource source = FrameSource::live;
  std::optional<MonoTime> lastFrameAt;
  // The player's playing flag; none when no player exists.
  std::optional<bool> playerPlaying;
  std::optional<NodeError> nodeError;
  MonoTime now{};
};

// Byte 0 replaying, byte 1 live DMX in the last 3 s, byte 2 the player
// playing, byte 3 the node error code (0xFF for none).
[[nodiscard]] std::uint32_t activity_state(const ActivityInputs& inputs);

}  // namespace lumiko::core
