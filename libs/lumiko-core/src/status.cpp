/*
 * Gathers what the application knows about itself into a Status and turns that into JSON text, or
 * into one packed number for its activity. Node figures come from a capture made under the node's
 * stateMutex, then get the atomics and the ages added. build_status moves collected inputs into a
 * Status, and to_json writes it out through small converters for the optional parts. One snapshot
 * function waits for the lock; the other falls back on the last published capture, which threads
 * share through publishedMutex.
 */
#include "lumiko/core/status.hpp"

#include <algorithm>

namespace lumiko::core {

namespace {

// The reader's part of a node's figures: what is read without a lock, and the ages as of `now`.
NodeStatus finish_node_status(NodeStatus status, const ArtNetNode& node, MonoTime now) {
  status.sockets = node.sockets;
  // Without shared state, `running` and `repliesSent` keep the values the passed status came with.
  if (node.sharedState) {
    status.repliesSent = node.sharedState->repliesSent.load();
    status.running = !node.sharedState->stop.load();
  }
  // Ages come from the caller's `now`, so a capture published earlier still gets ages as of this
  // read.
  set_ages(status, now);
  return status;
}

}  // namespace

// Blocks until stateMutex is free, so the figures are current at the price of a possible wait. A
// node without shared state yields a default status carrying only its `sockets`.
NodeStatus snapshot_node(const ArtNetNode& node) {
  if (!node.sharedState) {
    return finish_node_status({}, node, MonoTime{});
  }
  NodeShared& shared = *node.sharedState;
  std::lock_guard lock(shared.stateMutex);
  // Read after the lock is taken, so the time spent waiting for it is counted in the ages.
  const MonoTime now = shared.clock.now();
  return finish_node_status(capture_node_status(shared, now), node, now);
}

// Tries stateMutex once. On success it captures, publishes and returns fresh figures; when the
// mutex is busy it returns the last published capture, or a default one if nothing was published
// yet, with the atomics and ages brought up to date. It can still wait on publishedMutex, which is
// held here just for a pointer swap or copy.
NodeStatus snapshot_node_without_waiting(const ArtNetNode& node) {
  if (!node.sharedState) {
    return finish_node_status({}, node, MonoTime{});
  }
  NodeShared& shared = *node.sharedState;
  std::unique_lock lock(shared.stateMutex, std::try_to_lock);
  if (lock.owns_lock()) {
    const MonoTime now = shared.clock.now();
    auto fresh = std::make_shared<const NodeStatus>(capture_node_status(shared, now));
    // Cleared while stateMutex is still held, so a change made later under that mutex can set the
    // flag again without this store wiping it.
    shared.unpublished.store(false);
    lock.unlock();
    NodeStatus out = finish_node_status(*fresh, node, now);
    {
      std::lock_guard kept(shared.publishedMutex);
      // The swap leaves the previous capture in `fresh`, so `out` has to be built beforehand. If
      // this was its last owner, the old capture is freed on return, after publishedMutex is
      // unlocked.
      fresh.swap(shared.published);
    }
    return out;
  }
  std::shared_ptr<const NodeStatus> published;
  {
    std::lock_guard kept(shared.publishedMutex);
    // Copying the pointer keeps this capture alive even if another thread swaps in a new one, and
    // its const content can then be read without the lock.
    published = shared.published;
  }
  return finish_node_status(published ? *published : NodeStatus{}, node, shared.clock.now());
}

// Takes the inputs by value so that strings and lists can be moved out of them. Not everything
// comes from the inputs: the config is the default one, the version is kAppVersion and
// `musicSupported` is false.
Status build_status(StatusInputs in) {
  Status s;
  s.node = std::move(in.node);
  s.nodeError = std::move(in.nodeError);
  s.config = default_node_config();
  s.platform = std::move(in.platform);
  s.source = in.source == FrameSource::replay ? "replay" : "live";
  s.recording = std::move(in.recording);
  s.playback = std::move(in.playback);
  s.recordingsDir = std::move(in.recordingsDir);
  s.shows = std::move(in.shows);
  s.activeShow = std::move(in.activeShow);
  s.showsRev = in.showsRev;
  s.appVersion = kAppVersion;
  s.analyticsConsent = in.analyticsConsent;
  s.crashReportsConsent = in.crashReportsConsent;
  s.reportsEnabled = in.reportsEnabled;
  s.pendingCrash = in.pendingCrash;
  s.keepInMenuBar = in.keepInMenuBar;
  s.seenLive = in.seenLive;
  s.guide = std::move(in.guide);
  s.miniPinned = in.miniPinned;
  s.trayShown = in.trayShown;
  s.musicSupported = false;
  s.recordMusic = in.recordMusic;
  s.musicOffsetMs = in.musicOffsetMs;
  return s;
}

namespace {

using Json = nlohmann::ordered_json;

// An empty optional becomes null instead of dropping the key, so readers find the same keys
// whether or not there is a value.
template <class T, class F>
Json optional_json(const std::optional<T>& value, F&& convert) {
  return value ? convert(*value) : Json(nullptr);
}

// ordered_json keeps keys in the order they are inserted, so the order of the assignments is the
// order in the output.
Json node_to_json(const NodeStatus& n) {
  Json controllers = Json::array();
  for (const auto& c : n.controllers) {
    controllers.push_back(Json{{"name", c.name},
                               {"longName", c.longName},
                               {"ip", c.ip},
                               {"polling", c.polling},
                               {"lastSeenMsAgo", c.lastSeenMsAgo}});
  }
  Json universes = Json::array();
  for (const auto& u : n.universes) {
    universes.push_back(Json{{"portAddress", u.portAddress},
                             {"net", u.net},
                             {"subNet", u.subNet},
                             {"universe", u.universe},
                             {"fps", u.fps},
                             {"frames", u.frames},
                             {"lastSeenMsAgo", u.lastSeenMsAgo},
                             {"sequenceGaps", u.sequenceGaps},
                             {"senders", u.senders},
                             {"channels", u.channels},
                             {"nonZeroChannels", u.nonZeroChannels}});
  }
  Json j;
  j["running"] = n.running;
  j["sockets"] = n.sockets;
  j["advertisedIp"] = optional_json(n.advertisedIp, [](const std::string& v) { return Json(v); });
  j["polls"] = n.polls;
  j["lastPollMsAgo"] = optional_json(n.lastPollMsAgo, [](std::uint64_t v) { return Json(v); });
  j["repliesSent"] = n.repliesSent;
  j["controllers"] = std::move(controllers);
  j["universes"] = std::move(universes);
  j["sameIpAsController"] = n.sameIpAsController;
  j["duplicateFrames"] = n.duplicateFrames;
  j["errors"] = n.errors;
  j["unlistedUniverses"] = n.unlistedUniverses;
  return j;
}

// Keeps three answers apart: true, false, and null when no value was set.
Json bool_or_null(const std::optional<bool>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

nlohmann::ordered_json config_to_json(const NodeConfig& config) {
  // A bind that isn't BindShared is taken to be BindOwn, and std::get throws for anything else, so
  // a third kind of bind needs its own branch here.
  Json bind = std::holds_alternative<BindShared>(config.bind)
                  ? Json{{"mode", "shared"}}
                  : Json{{"mode", "own"}, {"address", std::get<BindOwn>(config.bind).address.to_string()}};
  Json j;
  j["bind"] = std::move(bind);
  j["shortName"] = config.shortName;
  j["portAddresses"] = config.portAddresses;
  j["replyBroadcast"] = config.replyBroadcast;
  j["styleVisual"] = config.styleVisual;
  return j;
}

nlohmann::ordered_json to_json(const Status& s) {
  Json j;
  j["node"] = optional_json(s.node, node_to_json);
  j["nodeError"] = optional_json(s.nodeError, [](const NodeError& e) {
    return Json{{"code", e.code}, {"message", e.message}};
  });
  j["config"] = config_to_json(s.config);
  j["platform"] = s.platform;
  j["source"] = s.source;
  j["recording"] = optional_json(s.recording, [](const RecordingStatus& r) {
    Json o;
    o["name"] = r.name;
    o["file"] = r.file;
    o["elapsedMs"] = r.elapsedMs;
    o["frames"] = r.frames;
    o["music"] = r.music ? Json(*r.music) : Json(nullptr);
    return o;
  });
  j["playback"] = optional_json(s.playback, [](const PlaybackStatus& p) {
    Json o;
    o["name"] = p.name;
    o["file"] = p.file;
    o["positionMs"] = p.positionMs;
    o["durationMs"] = p.durationMs;
    o["playing"] = p.playing;
    o["looping"] = p.looping;
    o["speed"] = p.speed;
    o["finished"] = p.finished;
    o["music"] = p.music;
    return o;
  });
  j["recordingsDir"] = s.recordingsDir;
  Json shows = Json::array();
  for (const auto& show : s.shows) {
    shows.push_back(Json{{"id", show.id}, {"name", show.name}});
  }
  j["shows"] = std::move(shows);
  j["activeShow"] = s.activeShow;
  j["showsRev"] = s.showsRev;
  j["appVersion"] = s.appVersion;
  j["analyticsConsent"] = bool_or_null(s.analyticsConsent);
  j["crashReportsConsent"] = bool_or_null(s.crashReportsConsent);
  j["reportsEnabled"] = s.reportsEnabled;
  j["pendingCrash"] = s.pendingCrash;
  j["keepInMenuBar"] = s.keepInMenuBar;
  j["seenLive"] = s.seenLive;
  j["guide"] = optional_json(s.guide, [](const GuideStatus& g) {
    Json o;
    o["dismissed"] = g.dismissed;
    o["done"] = g.done;
    return o;
  });
  j["miniPinned"] = s.miniPinned;
  j["trayShown"] = s.trayShown;
  j["musicSupported"] = s.musicSupported;
  j["recordMusic"] = s.recordMusic;
  j["musicOffsetMs"] = s.musicOffsetMs;
  return j;
}

// Writes one line without indentation. With the `replace` handler, bytes that aren't valid UTF-8,
// as in a path or a controller name, become U+FFFD; the default handler would throw.
std::string status_to_json(const Status& status) {
  return to_json(status).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Packs four bytes, lowest first: replay or not, live frames arriving, replay playing, and the
// node error, with 0xFF for no error. A live source with a frame one second ago and no error gives
// 0xFF000100; a replay that is playing and has a frame gives 0xFF010001.
std::uint32_t activity_state(const ActivityInputs& in) {
  const bool replaying = in.source == FrameSource::replay;
  std::uint32_t byte0 = replaying ? 1 : 0;
  std::uint32_t byte1 = 0;
  if (!replaying && in.lastFrameAt) {
    // A frame stamped at or after `now` counts as recent, and testing this first keeps the
    // subtraction from going negative. A frame 2999 ms old is still active, one of 3000 ms isn't.
    const bool earlier = in.now <= *in.lastFrameAt;
    byte1 = (earlier || in.now - *in.lastFrameAt < std::chrono::seconds(3)) ? 1 : 0;
  }
  std::uint32_t byte2 = 0;
  if (replaying && in.lastFrameAt && in.playerPlaying) {
    byte2 = *in.playerPlaying ? 1 : 0;
  }
  std::uint32_t byte3 = 0xFF;
  if (in.nodeError) {
    // Error codes other than these two share the value 2.
    byte3 = in.nodeError->code == "address_not_available" ? 0 : in.nodeError->code == "port_in_use" ? 1 : 2;
  }
  return byte0 | (byte1 << 8) | (byte2 << 16) | (byte3 << 24);
}

}  // namespace lumiko::core
