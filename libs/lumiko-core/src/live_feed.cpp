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
    if (feed.frames.lastFrameAt) {
      feed.lastFrameTicks.store(feed.frames.lastFrameAt->time_since_epoch().count(), std::memory_order_relaxed);
    }
  }
  // The pump waits only while nothing is listed changed: under a flood of frames only the first after each take
  // wakes it.
  if (first_change) feed.framesChanged.notify_all();
}

bool wait_for_changed_frames(LiveFeed& feed, std::stop_token stop, std::chrono::nanoseconds longest) {
  std::unique_lock lock(feed.framesMutex);
  return feed.framesChanged.wait_for(lock, stop, longest,
                                     [&] { return !feed.frames.changed.empty() || feed.resendAll.load(); });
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
  // The pump marks every stored universe with its next take; the frame store's lock is left to the Art-Net threads.
  feed.resendAll.store(true);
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
  feed.sourceNow.store(source);
  feed.lastFrameTicks.store(LiveFeed::kNoFrame);
}

FrameSource frame_source(const LiveFeed& feed) { return feed.sourceNow.load(); }

std::optional<MonoTime> last_frame_at(const LiveFeed& feed) {
  const MonoClock::rep ticks = feed.lastFrameTicks.load(std::memory_order_relaxed);
  if (ticks == LiveFeed::kNoFrame) {
    return std::nullopt;
  }
  return MonoTime(MonoClock::duration(ticks));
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
    if (feed_.resendAll.exchange(false)) {
      mark_all_dirty(feed_.frames);
    }
    batch = take_changed_frames(feed_.frames, &altered);
  }
  const bool had_frames = !batch.empty();
  if (had_frames) {
    // The subscribers are copied out and sent to with no lock held: a send may take long (a merge of thousands of
    // universes for a page that has not collected the last batch), and the event loop subscribes windows meanwhile.
    struct Receiver {
      std::string label;
      std::shared_ptr<FrameSink> sink;
      bool every = false;
    };
    std::vector<Receiver> receivers;
    {
      std::lock_guard lock(feed_.subscribersMutex);
      receivers.reserve(feed_.subscribers.size());
      for (const auto& [label, sink] : feed_.subscribers) {
        receivers.push_back({label, sink, feed_.everyFrame.contains(label)});
      }
    }
    // Each subscriber owns what it is sent: the last one to get a batch gets
    // it itself, the others copies, so one window costs no copy at all.
    std::size_t left_every = 0;
    for (const auto& r : receivers) left_every += r.every ? 1 : 0;
    std::size_t left_altered = receivers.size() - left_every;
    std::vector<const Receiver*> gone;
    for (const auto& r : receivers) {
      std::vector<std::uint8_t>& wanted = r.every ? batch : altered;
      const bool last = --(r.every ? left_every : left_altered) == 0;
      if (!wanted.empty() && !(last ? r.sink->send(std::move(wanted)) : r.sink->send(wanted))) {
        gone.push_back(&r);
      }
    }
    if (!gone.empty()) {
      std::lock_guard lock(feed_.subscribersMutex);
      for (const Receiver* r : gone) {
        // Unless the window subscribed again meanwhile.
        if (auto it = feed_.subscribers.find(r->label); it != feed_.subscribers.end() && it->second == r->sink) {
          feed_.everyFrame.erase(it->first);
          feed_.subscribers.erase(it);
        }
      }
    }
  }

  const MonoTime now = clock_.now();
  if (now <= lastStatus_ || now - lastStatus_ < kStatusInterval) {
    return had_frames;
  }
  lastStatus_ = clock_.now();
  const bool seen_live = frame_source(feed_) == FrameSource::live && last_frame_at(feed_).has_value();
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
