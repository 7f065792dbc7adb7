#pragma once

// The live feed: the windows' DMX subscribers, the frame store, the recorder
// slot, and the pump that sends changed universes to every subscriber.

#include "lumiko/core/clock.hpp"
#include "lumiko/core/frame_store.hpp"
#include "lumiko/core/node.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace lumiko::core {

// Where a window receives its frame batches. `send` answers false once the
// receiver is gone; the feed then drops the subscriber.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool send(std::vector<std::uint8_t> batch) = 0;
};

// The running recorder's intake: offered every accepted live frame first.
class FrameRecorder {
 public:
  virtual ~FrameRecorder() = default;
  virtual void record_frame(std::uint16_t port_address, std::span<const std::uint8_t> data) = 0;
  // The recording file being written (the library keeps it out of lists and
  // deletes); empty when the recorder writes none.
  virtual std::filesystem::path file_path() const { return {}; }
};

// Each member behind its own lock; never two of them held at once.
struct LiveFeed {
  explicit LiveFeed(const Clock& clock_in = steady_clock()) : clock(clock_in) {}

  const Clock& clock;

  std::mutex subscribersMutex;
  std::map<std::string, std::shared_ptr<FrameSink>> subscribers;
  // The subscribers that take every stored frame, a controller's repeats of a
  // still look included; the others get a universe only when its values changed.
  std::set<std::string> everyFrame;

  std::mutex framesMutex;
  FrameStore frames;
  // Rung after frames were stored or marked to be sent again; the pump waits on it (under framesMutex) while it
  // has nothing to send.
  std::condition_variable_any framesChanged;
  // The store's source and the time of its last frame as of its last change, for readers that must not wait for
  // its lock (the Art-Net threads take it for every frame): the status record and the activity word. Written
  // under the lock by store_feed_frame and reset_frame_store; read with frame_source and last_frame_at.
  std::atomic<FrameSource> sourceNow{FrameSource::live};
  std::atomic<MonoClock::rep> lastFrameTicks{kNoFrame};
  static constexpr MonoClock::rep kNoFrame = std::numeric_limits<MonoClock::rep>::min();
  // Set by subscribe_dmx: the pump marks every stored universe to be sent with its next take (a subscriber does
  // not wait for the store's lock to mark them itself).
  std::atomic<bool> resendAll{false};

  std::mutex recorderMutex;
  std::unique_ptr<FrameRecorder> recorder;
};

// The node's frame callback: recorder first, then the frame store (live).
void on_dmx_frame(LiveFeed& feed, std::uint16_t port_address, std::span<const std::uint8_t> data);

// `on_dmx_frame` bound to a reference to the feed, for `start_node`.
[[nodiscard]] FrameCallback frame_callback_for(std::shared_ptr<LiveFeed> feed);

// Puts `sink` under `label` (the subscriber: a window, and what hosts its
// page), replacing that subscriber's earlier sink, and marks every stored
// universe changed so the next batch carries them all. A new subscriber gets
// a universe only when its values changed, until it asks for every frame.
void subscribe_dmx(LiveFeed& feed, std::string label, std::shared_ptr<FrameSink> sink);

// Whether the subscriber under `label` takes every stored frame (repeats of
// unchanged values included) or only the universes whose values changed.
// Nothing for a label that has not subscribed.
void set_every_frame(LiveFeed& feed, const std::string& label, bool on);

// Switches the frame store's source and empties it, under its lock.
void reset_frame_store(LiveFeed& feed, FrameSource source);

// The frame store's source and the time its last frame was stored (none after a reset), read without its lock.
[[nodiscard]] FrameSource frame_source(const LiveFeed& feed);
[[nodiscard]] std::optional<MonoTime> last_frame_at(const LiveFeed& feed);

// Stores a frame of `source` under the store's lock and wakes a waiting pump: the way every frame producer (the
// node, the player) puts frames into the feed.
void store_feed_frame(LiveFeed& feed, FrameSource source, std::uint16_t port_address,
                      std::span<const std::uint8_t> data);

// Waits, at most `longest`, until the store lists changed frames or `stop` is requested; answers whether frames
// changed.
bool wait_for_changed_frames(LiveFeed& feed, std::stop_token stop, std::chrono::nanoseconds longest);

inline constexpr std::chrono::milliseconds kPumpTick{16};
// After a rest, how long the pump gathers the frames that arrive together (a controller's burst of universes)
// before it sends them.
inline constexpr std::chrono::milliseconds kPumpGather{2};
inline constexpr std::chrono::milliseconds kStatusInterval{500};

// What the pump's slow work needs from the host, at most every 500 ms.
struct PumpHooks {
  // Live DMX has been seen: set seenLive in the preferences and save them
  // when it was not yet set (a failed save is dropped).
  std::function<void()> mark_seen_live;
  // Hand the activity word to the analytics tick.
  std::function<void()> record_activity;
  // Build the status record and emit "lumiko://status" to every window.
  std::function<void()> emit_status;
};

// The pump's state; `tick` is one 16 ms turn without the sleep. It answers whether it found frames to send.
class Pump {
 public:
  Pump(LiveFeed& feed, const Clock& clock, PumpHooks hooks);

  bool tick();
  // How long until the slow work is due (0 when it is).
  [[nodiscard]] std::chrono::nanoseconds until_status_due() const;
  [[nodiscard]] LiveFeed& feed() const { return feed_; }

 private:
  LiveFeed& feed_;
  const Clock& clock_;
  PumpHooks hooks_;
  MonoTime lastStatus_;
};

// Ticks every 16 ms while frames change. After a tick that found nothing to send it sleeps until frames are stored
// or the slow work is due, so a program that receives no DMX is not woken 62 times a second; frames that end the
// rest are sent after kPumpGather, sooner than the next 16 ms tick would have sent them. Runs until `stop` is
// requested (the application's pump never asks it to stop).
void pump_loop(Pump& pump, std::stop_token stop);

}  // namespace lumiko::core
