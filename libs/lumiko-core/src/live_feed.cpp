#include "lumiko/core/live_feed.hpp"

#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

namespace lumiko::core {

void on_dmx_frame(LiveFeed& feed, std::uint16_t port_address, std::span<const std::uint8_t> data) {
  {
    std::lock_guard lock(feed.recorderMutex);
    if (feed.recorder) {
      feed.recorder->record_frame(port_address, data);
    }
  }
  store_feed_frame(feed, FrameSource::live, port_address, data);
}

void store_feed_frame(LiveFeed& feed, FrameSource source, std::uint16_t port_address,
                      std::span<const std::uint8_t> data) {
  bool first_change = false;
  {
    std::lock_guard lock(feed.framesMutex);
    const bool had_changes = !feed.frames.changed.empty();
    store_frame(feed.frames, source, port_address, data, feed.clock.now());
    first_change = !had_changes && !feed.frames.changed.empty();
  }
  // The pump waits only while nothing is listed changed: under a flood of frames only the first after each take
  // wakes it.
  if (first_change) feed.framesChanged.notify_all();
}

bool wait_for_changed_frames(LiveFeed& feed, std::stop_token stop, std::chrono::nanoseconds longest) {
  std::unique_lock lock(feed.framesMutex);
  return feed.framesChanged.wait_for(lock, stop, longest, [&] { return !feed.frames.changed.empty(); });
}

FrameCallback frame_callback_for(std::shared_ptr<LiveFeed> feed) {
  return [feed = std::move(feed)](std::uint16_t port_address, std::span<const std::uint8_t> data) {
    on_dmx_frame(*feed, port_address, data);
  };
}

void subscribe_dmx(LiveFeed& feed, std::string label, std::shared_ptr<FrameSink> sink) {
  std::shared_ptr<FrameSink> replaced;
  {
    std::lock_guard lock(feed.subscribersMutex);
    feed.everyFrame.erase(label);
    replaced = std::exchange(feed.subscribers[std::move(label)], std::move(sink));
  }
  {
    std::lock_guard lock(feed.framesMutex);
    mark_all_dirty(feed.frames);
  }
  feed.framesChanged.notify_all();
}

void set_every_frame(LiveFeed& feed, const std::string& label, bool on) {
  std::lock_guard lock(feed.subscribersMutex);
  if (!on) {
    feed.everyFrame.erase(label);
  } else if (feed.subscribers.contains(label)) {
    feed.everyFrame.insert(label);
  }
}

void reset_frame_store(LiveFeed& feed, FrameSource source) {
  std::lock_guard lock(feed.framesMutex);
  reset_frame_store(feed.frames, source);
}

Pump::Pump(LiveFeed& feed, const Clock& clock, PumpHooks hooks) : feed_(feed), clock_(clock), hooks_(std::move(hooks)) {
  const MonoTime now = clock_.now();
  if (now.time_since_epoch() < std::chrono::seconds(1)) {
    throw std::logic_error("monotonic clock reads less than one second");
  }
  lastStatus_ = now - std::chrono::seconds(1);
}

bool Pump::tick() {
  std::vector<std::uint8_t> batch;
  std::vector<std::uint8_t> altered;
  {
    std::lock_guard lock(feed_.framesMutex);
    batch = take_changed_frames(feed_.frames, &altered);
  }
  const bool had_frames = !batch.empty();
  if (had_frames) {
    std::lock_guard lock(feed_.subscribersMutex);
    // Each subscriber owns what it is sent: the last one to get a batch gets
    // it itself, the others copies, so one window costs no copy at all.
    std::size_t left_every = 0;
    for (const auto& [label, sink] : feed_.subscribers) left_every += feed_.everyFrame.contains(label) ? 1 : 0;
    std::size_t left_altered = feed_.subscribers.size() - left_every;
    for (auto it = feed_.subscribers.begin(); it != feed_.subscribers.end();) {
      const bool every = feed_.everyFrame.contains(it->first);
      std::vector<std::uint8_t>& wanted = every ? batch : altered;
      const bool last = --(every ? left_every : left_altered) == 0;
      if (wanted.empty() || (last ? it->second->send(std::move(wanted)) : it->second->send(wanted))) {
        ++it;
      } else {
        feed_.everyFrame.erase(it->first);
        it = feed_.subscribers.erase(it);
      }
    }
  }

  const MonoTime now = clock_.now();
  if (now <= lastStatus_ || now - lastStatus_ < kStatusInterval) {
    return had_frames;
  }
  lastStatus_ = clock_.now();
  bool seen_live = false;
  {
    std::lock_guard lock(feed_.framesMutex);
    seen_live = feed_.frames.source == FrameSource::live && feed_.frames.lastFrameAt.has_value();
  }
  if (seen_live && hooks_.mark_seen_live) {
    hooks_.mark_seen_live();
  }
  if (hooks_.record_activity) {
    hooks_.record_activity();
  }
  if (hooks_.emit_status) {
    hooks_.emit_status();
  }
  return had_frames;
}

std::chrono::nanoseconds Pump::until_status_due() const {
  const MonoTime now = clock_.now();
  if (now <= lastStatus_) {
    return kStatusInterval;
  }
  const auto since = now - lastStatus_;
  return since >= kStatusInterval ? std::chrono::nanoseconds(0) : kStatusInterval - since;
}

void pump_loop(Pump& pump, std::stop_token stop) {
  std::chrono::milliseconds pause = kPumpTick;
  while (!stop.stop_requested()) {
    std::this_thread::sleep_for(pause);
    pause = kPumpTick;
    if (pump.tick()) {
      continue;
    }
    // Nothing to send: sleep until frames are stored or the slow work is due.
    while (!stop.stop_requested()) {
      if (wait_for_changed_frames(pump.feed(), stop, pump.until_status_due())) {
        pause = kPumpGather;
        break;
      }
      if (pump.tick()) {
        break;
      }
    }
  }
}

}  // namespace lumiko::core
