/*
 * Follows DMX frames from their arrival to the windows that show them. A frame is offered to the
 * recorder, then kept as the latest of its universe and marked changed; a pump tick gathers the
 * marked universes into one batch and hands it to each subscriber's sink. Frames, subscribers and
 * their settings live together in a LiveFeed, which the network side, the event loop and the
 * pump's thread share. Most tests drive ticks by hand on a manual clock, while the loop tests at
 * the end use real threads.
 */
#include "lumiko/core/live_feed.hpp"

#include "artnet_test_support.hpp"
#include "hang_bound.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace lumiko::core {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using Bytes = std::vector<std::uint8_t>;

// Keeps each batch it is given and answers with `alive`. A false answer tells the pump to drop the
// subscriber, but the batch of that call has been recorded by then.
class RecordingSink final : public FrameSink {
 public:
  bool send(std::vector<std::uint8_t> batch) override {
    batches.push_back(std::move(batch));
    return alive;
  }
  std::vector<Bytes> batches;
  bool alive = true;
};

// Spells out the batch layout independently of the code under test: port address and data length,
// both as 16 bits with the low byte first, then the data. record(0x7001, {3}) gives 01 70 01 00
// 03.
Bytes record(std::uint16_t pa, const Bytes& data) {
  Bytes r{static_cast<std::uint8_t>(pa & 0xFF), static_cast<std::uint8_t>(pa >> 8),
          static_cast<std::uint8_t>(data.size() & 0xFF), static_cast<std::uint8_t>(data.size() >> 8)};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// Joins records in the order given without sorting them, so an expected batch has to be listed by
// ascending port address.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// A feed and its pump on one manual clock, with hooks that only count their calls. The hooks hold
// a pointer to the fixture, so it must stay where it was built.
struct PumpFixture {
  PumpFixture()
      : feed(clock),
        pump(feed, clock,
             PumpHooks{[this] { ++seenLiveCalls; }, [this] { ++activityCalls; }, [this] { ++statusCalls; }}) {}
  void frame(std::uint16_t pa, const Bytes& data) { on_dmx_frame(feed, pa, data); }
  // The returned sink is shared with the feed, so a test can still look at its batches after the
  // feed has dropped it. A label already in use is taken over by the new sink.
  std::shared_ptr<RecordingSink> subscribe(const std::string& label) {
    auto sink = std::make_shared<RecordingSink>();
    subscribe_dmx(feed, label, sink);
    return sink;
  }
  // Moves the clock by one tick before running the pump, and passes on whether any universe had
  // changed.
  bool tick() {
    clock.advance(kPumpTick);
    return pump.tick();
  }

  // The order of these members matters: the feed is built with the clock and the pump with both,
  // and members are constructed from top to bottom and destroyed in reverse.
  ManualClock clock;
  LiveFeed feed;
  int seenLiveCalls = 0;
  int activityCalls = 0;
  int statusCalls = 0;
  Pump pump;
};

TEST(FrameStore, KeepsLatestFramePerUniverse) {
  FrameStore store;
  const MonoTime t{1000s};
  store_frame(store, FrameSource::live, 7, Bytes(512, 9), t);
  store_frame(store, FrameSource::live, 7, Bytes(24, 1), t + 1ms);
  const FrameSlot& slot = store.slots.at(7);
  EXPECT_EQ(slot.length, 24);
  EXPECT_EQ(slot.data[23], 1);
  EXPECT_EQ(slot.data[24], 9);  // older bytes stay but are not sent
  // Only the 24 bytes of the newest frame go out. Taking the batch also clears the marks, so
  // universe 7 is missing from the next one below.
  EXPECT_EQ(take_changed_frames(store), record(7, Bytes(24, 1)));

  // A universe has 512 channels, so a frame of 600 bytes is cut to that.
  store_frame(store, FrameSource::live, 8, Bytes(600, 3), t);
  EXPECT_EQ(store.slots.at(8).length, 512);

  // A frame without data still creates its universe and is sent as a record of length 0.
  store_frame(store, FrameSource::live, 9, {}, t);
  EXPECT_EQ(take_changed_frames(store), concat({record(8, Bytes(512, 3)), record(9, {})}));
  EXPECT_TRUE(take_changed_frames(store).empty());
}

TEST(FrameStore, OtherSourceIsIgnoredAndResetEmpties) {
  FrameStore store;
  store_frame(store, FrameSource::live, 1, Bytes{1}, MonoTime{1000s});
  // Changing the source empties the store and forgets the time of the last frame. From then on
  // live frames leave no trace, not even in lastFrameAt, until the source is changed again.
  reset_frame_store(store, FrameSource::replay);
  EXPECT_TRUE(store.slots.empty());
  EXPECT_FALSE(store.lastFrameAt);
  store_frame(store, FrameSource::live, 1, Bytes{2}, MonoTime{1001s});
  EXPECT_TRUE(store.slots.empty());
  EXPECT_FALSE(store.lastFrameAt);
  store_frame(store, FrameSource::replay, 1, Bytes{3}, MonoTime{1002s});
  EXPECT_EQ(store.lastFrameAt, MonoTime{1002s});
}

TEST(FrameStore, KeepsAtMostTheCapForgettingTheLeastRecentlyStored) {
  FrameStore store;
  const MonoTime t{1000s};
  // All frames here carry the same time, so what is forgotten must follow the order of storing and
  // not the timestamps.
  for (std::uint16_t pa = 0; pa < kMaxUniverses; ++pa) {
    store_frame(store, FrameSource::live, pa, Bytes{1}, t);
  }
  store_frame(store, FrameSource::live, 0, Bytes{2}, t);       // the most recent again
  store_frame(store, FrameSource::live, 0x7000, Bytes{3}, t);  // forgets universe 1, changed but not yet sent
  store_frame(store, FrameSource::live, 0x7001, Bytes{3}, t);  // forgets universe 2
  EXPECT_EQ(store.slots.size(), kMaxUniverses);
  EXPECT_FALSE(store.slots.contains(1));
  EXPECT_FALSE(store.slots.contains(2));
  EXPECT_TRUE(store.slots.contains(3));
  // Universes 1 and 2 were marked changed when they were forgotten. They must not appear in the
  // batch, which holds 0 with its newer value, then 3 and up, then the two late arrivals.
  Bytes expected = record(0, Bytes{2});
  for (std::uint16_t pa = 3; pa < kMaxUniverses; ++pa) {
    const Bytes r = record(pa, Bytes{1});
    expected.insert(expected.end(), r.begin(), r.end());
  }
  expected = concat({expected, record(0x7000, Bytes{3}), record(0x7001, Bytes{3})});
  EXPECT_EQ(take_changed_frames(store), expected);
  EXPECT_TRUE(take_changed_frames(store).empty());
}

TEST(FrameBatch, ParsesBackIntoRecords) {
  const Bytes batch = concat({record(0, Bytes{1, 2}), record(0x7FFF, {})});
  const auto records = parse_frame_batch(batch);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2U);
  EXPECT_EQ((*records)[1].portAddress, 0x7FFF);
  // The header announces 5 bytes and only 1 follows. The next input ends in the middle of a
  // header. Either one makes the whole batch invalid instead of giving the records before the
  // break.
  EXPECT_FALSE(parse_frame_batch(Bytes{0, 0, 5, 0, 1}));
  EXPECT_FALSE(parse_frame_batch(Bytes{0, 0}));
}

// A window that has not collected a batch gets one in its place: every universe of both, the newer data winning.
TEST(FrameBatch, MergesAnUncollectedBatchWithTheNext) {
  const Bytes a1 = record(1, {10}), a3 = record(3, {30}), a9 = record(9, {90, 91});
  // The newer record of universe 9 is empty and still replaces the older two bytes: newer wins by
  // being newer, not by carrying more.
  const Bytes b1 = record(1, {11, 12}), b2 = record(2, {20}), b9 = record(9, {});
  struct Case {
    const char* name;
    Bytes older, newer, merged;
  };
  for (const auto& c : std::vector<Case>{
           {"interleaved", concat({a1, a3, a9}), concat({b1, b2, b9}), concat({b1, b2, a3, b9})},
           {"disjoint, newer first", concat({a3, a9}), concat({b1, b2}), concat({b1, b2, a3, a9})},
           {"nothing older", {}, concat({b2}), concat({b2})},
           {"nothing newer", concat({a1}), {}, concat({a1})},
           {"older not a batch", Bytes{0, 0, 5}, concat({b2}), concat({b2})},
       }) {
    // The result stays sorted by port address whichever side a record came from. An older batch
    // that can't be parsed is dropped and the newer one passed on unchanged.
    EXPECT_EQ(merge_frame_batches(c.older, c.newer), c.merged) << c.name;
  }
}

TEST(Pump, SendsChangedUniversesInOrderOncePerTick) {
  PumpFixture f;
  auto main = f.subscribe("main");
  auto mini = f.subscribe("mini");
  // Stored as 3, 0, 1 and expected as 0, 1, 3. Of the three frames for universe 1 only the last is
  // sent.
  f.frame(3, Bytes{3});
  f.frame(0, Bytes{0, 0});
  f.frame(1, Bytes{1});
  f.frame(1, Bytes{11});
  f.frame(1, Bytes{21, 22});
  EXPECT_TRUE(f.tick());
  const Bytes expected = concat({record(0, Bytes{0, 0}), record(1, Bytes{21, 22}), record(3, Bytes{3})});
  ASSERT_EQ(main->batches.size(), 1U);
  EXPECT_EQ(main->batches[0], expected);
  EXPECT_EQ(mini->batches, main->batches);

  EXPECT_FALSE(f.tick());  // nothing changed: no message, and the tick says so (the pump may sleep)
  EXPECT_EQ(main->batches.size(), 1U);
  f.frame(3, Bytes{4});
  f.tick();
  EXPECT_EQ(main->batches.back(), record(3, Bytes{4}));
}

TEST(Pump, WorkAfterASweepFollowsWhatChanged) {
  PumpFixture f;
  auto main = f.subscribe("main");
  // That is 32768 addresses, more than the store keeps, so the sweep also pushes out older
  // universes that are still marked changed.
  for (std::uint32_t pa = 0; pa < 0x8000; ++pa) {  // one frame for every port address
    f.frame(static_cast<std::uint16_t>(pa), Bytes{1});
  }
  f.tick();
  ASSERT_EQ(main->batches.size(), 1U);
  // Each record is 5 bytes: 4 of header and 1 of data.
  EXPECT_EQ(main->batches[0].size(), kMaxUniverses * 5);  // the slots kept, once each
  // slotsVisited is a running count of the slots looked at, so the checks below compare its growth
  // and don't depend on timing.
  const std::uint64_t after_sweep = f.feed.frames.slotsVisited;
  EXPECT_LE(after_sweep, 0x8000U);

  for (int i = 0; i < 10; ++i) {
    f.tick();
  }
  EXPECT_EQ(f.feed.frames.slotsVisited, after_sweep) << "idle ticks look at no slot";
  f.frame(0x7FFF, Bytes{2});
  f.frame(0x7FFF, Bytes{3});
  f.tick();
  // Two frames for one universe within a tick cost a single visit.
  EXPECT_EQ(f.feed.frames.slotsVisited, after_sweep + 1);
  EXPECT_EQ(main->batches.back(), record(0x7FFF, Bytes{3}));
}

TEST(Pump, SubscriptionReplacesAndResendsEverything) {
  PumpFixture f;
  f.frame(2, Bytes{2});
  f.frame(5, Bytes{5});
  f.tick();  // no subscriber: flags cleared, batch dropped

  auto first = f.subscribe("main");
  auto other = f.subscribe("mini");
  // Takes over the label before any tick has run, so the first sink gets nothing and the feed
  // holds two subscribers, not three.
  auto second = f.subscribe("main");  // a reloaded page
  EXPECT_EQ(f.feed.subscribers.size(), 2U);
  f.tick();
  EXPECT_TRUE(first->batches.empty());
  ASSERT_EQ(second->batches.size(), 1U);
  // Both universes had been taken by the tick above and haven't changed since. They are sent again
  // because a new subscriber has to start from the complete picture.
  EXPECT_EQ(second->batches[0], concat({record(2, Bytes{2}), record(5, Bytes{5})}));
  EXPECT_EQ(other->batches, second->batches);
}

// A controller resends a still look many times a second. Every stored frame still marks its universe changed, and
// a window that asked for every frame (its show-mode director counts them) gets each one; the others get a
// universe only when its values, or how many it carries, changed.
TEST(Pump, RepeatsOfUnchangedValuesGoOnlyToWindowsThatAskForEveryFrame) {
  PumpFixture f;
  auto main = f.subscribe("main");
  auto mini = f.subscribe("mini");
  set_every_frame(f.feed, "main", true);
  // The setting belongs to a subscription. Without one it isn't remembered, so a later window with
  // that label doesn't inherit it.
  set_every_frame(f.feed, "other", true);  // not subscribed: nothing
  EXPECT_FALSE(f.feed.everyFrame.contains("other"));
  f.frame(1, Bytes{1, 2});
  f.frame(2, Bytes{7});
  f.tick();
  const Bytes both = concat({record(1, Bytes{1, 2}), record(2, Bytes{7})});
  EXPECT_EQ(main->batches, std::vector<Bytes>{both});
  EXPECT_EQ(mini->batches, std::vector<Bytes>{both});

  struct Step {
    const char* what;
    // Stored in this order within one tick. The second step stores 2 before 1 and still expects
    // the batch sorted.
    std::vector<std::pair<std::uint16_t, Bytes>> frames;
    Bytes toMain;
    Bytes toMini;  // empty: no message for the mini window
  };
  // Each step builds on the values left by the ones before, so their order matters. A change is
  // judged frame by frame and not against the last batch sent: universe 2 going from 7 to 8 and
  // back within a tick still reaches the mini window, although the value it gets is the one it
  // already had.
  const std::vector<Step> steps = {
      {"a repeat", {{1, Bytes{1, 2}}}, record(1, Bytes{1, 2}), {}},
      {"repeats of both", {{2, Bytes{7}}, {1, Bytes{1, 2}}}, both, {}},
      {"one changed, one repeated",
       {{1, Bytes{1, 3}}, {2, Bytes{7}}},
       concat({record(1, Bytes{1, 3}), record(2, Bytes{7})}),
       record(1, Bytes{1, 3})},
      {"changed and back within a tick", {{2, Bytes{8}}, {2, Bytes{7}}}, record(2, Bytes{7}), record(2, Bytes{7})},
      {"the same values, fewer of them", {{1, Bytes{1}}}, record(1, Bytes{1}), record(1, Bytes{1})},
      {"a new universe of nothing", {{9, Bytes{}}}, record(9, {}), record(9, {})},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Counting before the frames are stored lets the checks below tell no message apart from a
    // message with the old content.
    const std::size_t main_before = main->batches.size();
    const std::size_t mini_before = mini->batches.size();
    for (const auto& [pa, data] : step.frames) {
      f.frame(pa, data);
    }
    EXPECT_TRUE(f.tick()) << "every stored frame counts as changed";
    ASSERT_EQ(main->batches.size(), main_before + 1);
    EXPECT_EQ(main->batches.back(), step.toMain);
    ASSERT_EQ(mini->batches.size(), mini_before + (step.toMini.empty() ? 0 : 1));
    if (!step.toMini.empty()) {
      EXPECT_EQ(mini->batches.back(), step.toMini);
    }
  }

  // Asking no more, or subscribing again (a reloaded page), ends the repeats; a new subscription still gets
  // every universe once.
  set_every_frame(f.feed, "main", false);
  const std::size_t sent = main->batches.size();
  f.frame(2, Bytes{7});
  f.tick();
  EXPECT_EQ(main->batches.size(), sent);
  set_every_frame(f.feed, "main", true);
  // The new subscription starts without the setting made just before it. Its first batch has
  // universe 1 with the single byte left by the step that shortened it.
  auto again = f.subscribe("main");
  f.tick();
  EXPECT_EQ(again->batches, std::vector<Bytes>{concat({record(1, Bytes{1}), record(2, Bytes{7}), record(9, {})})});
  f.frame(2, Bytes{7});
  f.tick();
  // Still one batch: the repeat of universe 2 wasn't sent, since the setting didn't survive the
  // new subscription.
  EXPECT_EQ(again->batches.size(), 1U);
}

TEST(Pump, FailedSendDropsOnlyThatSubscriber) {
  PumpFixture f;
  auto gone = f.subscribe("mini");
  auto main = f.subscribe("main");
  // The sink fails from its first send, and the other subscriber must still get that same batch.
  gone->alive = false;
  f.frame(1, Bytes{1});
  f.tick();
  EXPECT_EQ(f.feed.subscribers.size(), 1U);
  EXPECT_TRUE(f.feed.subscribers.contains("main"));
  f.frame(1, Bytes{2});
  f.tick();
  // The one batch is from the send that failed; after that the sink wasn't called again.
  EXPECT_EQ(gone->batches.size(), 1U);
  EXPECT_EQ(main->batches.size(), 2U);
}

// A window's channel that takes its time over a batch (a merge of thousands of universes for a page that has not
// collected the last one) holds up no one else: the event loop subscribes a window and switches its frames meanwhile.
TEST(Pump, ASlowSendHoldsUpNoSubscription) {
  PumpFixture f;
  // Blocks inside send until the test lets it go, and reports through `entered` that it got there.
  // Once released it stays released, so later sends return at once.
  struct SlowSink final : FrameSink {
    bool send(std::vector<std::uint8_t>) override {
      std::unique_lock lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      return true;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
  };
  auto slow = std::make_shared<SlowSink>();
  subscribe_dmx(f.feed, "slow", slow);
  f.frame(0, Bytes(512, 1));
  std::thread pump([&] { f.tick(); });
  {
    std::unique_lock lock(slow->mutex);
    // The subscription below may only start while the send is under way. Started earlier, it could
    // finish before the pump got to the sink, and the test would prove nothing.
    slow->changed.wait(lock, [&] { return slow->entered; });
  }
  auto subscribing = std::async(std::launch::async, [&] {
    auto other = std::make_shared<RecordingSink>();
    subscribe_dmx(f.feed, "other", other);
    set_every_frame(f.feed, "other", true);
  });
  // A hang guard only: a subscription that waited for the send ends when the send is let go.
  const bool waited = subscribing.wait_for(testing::hang_bound) != std::future_status::ready;
  {
    // The sink is let go whatever the wait above found, since otherwise the join below would never
    // return. The result is checked only after both threads have ended.
    std::lock_guard lock(slow->mutex);
    slow->released = true;
  }
  slow->changed.notify_all();
  pump.join();
  subscribing.get();
  EXPECT_FALSE(waited) << "subscribing waited for another window's send";
  // Both stay subscribed; the new one takes every stored universe with the next batch.
  auto other = std::make_shared<RecordingSink>();
  // Takes the place of the sink subscribed from the other thread, so the batch is complete again.
  // The slow sink is no longer blocking, which lets this tick run on the test's own thread.
  subscribe_dmx(f.feed, "other", other);
  EXPECT_TRUE(f.tick());
  EXPECT_EQ(other->batches, std::vector<Bytes>{record(0, Bytes(512, 1))});
}

TEST(Pump, StatusWorkAtMostEveryHalfSecond) {
  PumpFixture f;
  f.tick();  // the first tick emits
  EXPECT_EQ(f.statusCalls, 1);
  EXPECT_EQ(f.activityCalls, 1);
  EXPECT_EQ(f.seenLiveCalls, 0);
  for (int i = 0; i < 31; ++i) {  // 31 * 16 = 496 ms
    f.tick();
  }
  EXPECT_EQ(f.statusCalls, 1);
  f.frame(0, Bytes{1});
  // The 32nd tick since the first emission brings the time to 512 ms, past the half second. The
  // frame stored just before it is what makes the live hook run.
  f.tick();  // 512 ms
  EXPECT_EQ(f.statusCalls, 2);
  EXPECT_EQ(f.seenLiveCalls, 1);

  reset_frame_store(f.feed, FrameSource::replay);
  on_dmx_frame(f.feed, 0, Bytes{1});  // live frames do not reach a replaying store
  for (int i = 0; i < 32; ++i) {
    f.tick();
  }
  // Another 32 ticks, 512 ms, bring one more round of status work. The live hook stays at 1
  // because the replaying store ignored the frame.
  EXPECT_EQ(f.statusCalls, 3);
  EXPECT_EQ(f.seenLiveCalls, 1);
}

TEST(Pump, SaysHowLongUntilTheStatusWorkIsDue) {
  PumpFixture f;
  f.tick();  // the first tick emits
  EXPECT_EQ(f.pump.until_status_due(), kStatusInterval);
  f.clock.advance(200ms);
  EXPECT_EQ(f.pump.until_status_due(), kStatusInterval - 200ms);
  // Now 600 ms since the last emission, past the interval. The answer stops at zero and doesn't
  // turn negative.
  f.clock.advance(400ms);
  EXPECT_EQ(f.pump.until_status_due(), 0ns);
  // Calls the pump directly, not through the fixture's tick, so the clock stands still and the
  // full interval is left afterwards.
  f.pump.tick();
  EXPECT_EQ(f.statusCalls, 2);
  EXPECT_EQ(f.pump.until_status_due(), kStatusInterval);
}

// The pump's sleep ends when a frame is stored, a window subscribes, or the pump is asked to stop; each waiter
// here would otherwise sleep for an hour.
TEST(PumpLoop, AnIdleWaitEndsWhenFramesAreStoredOrAWindowSubscribes) {
  const std::function<void(LiveFeed&)> wakers[] = {
      [](LiveFeed& feed) {
        on_dmx_frame(feed, 7, Bytes{1, 2});
      },
      [](LiveFeed& feed) { store_feed_frame(feed, FrameSource::live, 7, Bytes{1}); },
      [](LiveFeed& feed) { subscribe_dmx(feed, "main", std::make_shared<RecordingSink>()); },
  };
  for (const auto& wake : wakers) {
    ManualClock clock;
    LiveFeed feed(clock);
    on_dmx_frame(feed, 3, Bytes{3});
    (void)take_changed_frames(feed.frames);  // something stored, nothing changed since
    std::promise<bool> woke;
    // The result tells why the wait ended: true when there is something to send, false when a stop
    // was requested. Should an assertion below end the test early, the jthread's destructor
    // requests that stop and joins, so the hour is never waited out.
    std::jthread waiter([&](std::stop_token stop) { woke.set_value(wait_for_changed_frames(feed, stop, 1h)); });
    auto result = woke.get_future();
    // Shows that the frame stored and taken beforehand doesn't count as a change. Without this
    // check a wait that returned at once would pass.
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);  // it waits while nothing changed
    wake(feed);
    ASSERT_EQ(result.wait_for(testing::hang_bound), std::future_status::ready);
    EXPECT_TRUE(result.get());
  }
  ManualClock clock;
  LiveFeed feed(clock);
  std::promise<bool> woke;
  std::jthread waiter([&](std::stop_token stop) { woke.set_value(wait_for_changed_frames(feed, stop, 1h)); });
  // The stop may arrive before the thread has begun to wait or while it sleeps, and either way the
  // wait has to end with false.
  waiter.request_stop();
  auto result = woke.get_future();
  ASSERT_EQ(result.wait_for(testing::hang_bound), std::future_status::ready);
  EXPECT_FALSE(result.get());
}

// The loop itself: idle (its manual clock never makes the status work due again), a frame reaches the window.
TEST(PumpLoop, SendsAFrameThatArrivesWhileIdle) {
  ManualClock clock;
  LiveFeed feed(clock);
  std::promise<Bytes> sent;
  class FirstBatch final : public FrameSink {
   public:
    explicit FirstBatch(std::promise<Bytes>& p) : promise(p) {}
    bool send(std::vector<std::uint8_t> batch) override {
      // A promise can be set only once and a second set_value would throw, so later batches are
      // accepted and ignored.
      if (!done) promise.set_value(std::move(batch));
      done = true;
      return true;
    }
    std::promise<Bytes>& promise;
    bool done = false;
  };
  subscribe_dmx(feed, "main", std::make_shared<FirstBatch>(sent));
  std::promise<void> idle;
  bool said_idle = false;
  // The first two hooks are left empty. The status hook runs on the first tick and is used as the
  // signal that the loop has started; the flag keeps a further call from setting the promise
  // twice.
  Pump pump(feed, clock, PumpHooks{{}, {}, [&] {
                                     if (!said_idle) idle.set_value();
                                     said_idle = true;
                                   }});
  // Declared after the pump, the feed and the promises, so it is destroyed before them: its
  // destructor requests the stop and joins while everything the loop uses still exists.
  std::jthread loop([&](std::stop_token stop) { pump_loop(pump, stop); });
  // Storing the frame before the first tick would let that tick send it, and the wake-up from idle
  // would go untested.
  ASSERT_EQ(idle.get_future().wait_for(testing::hang_bound), std::future_status::ready);
  on_dmx_frame(feed, 2, Bytes{9, 8});
  auto batch = sent.get_future();
  ASSERT_EQ(batch.wait_for(testing::hang_bound), std::future_status::ready);
  EXPECT_EQ(batch.get(), record(2, Bytes{9, 8}));
}

class CountingRecorder final : public FrameRecorder {
 public:
  void record_frame(std::uint16_t pa, std::span<const std::uint8_t> data) override {
    // Copies the bytes, because the span only refers to the caller's data.
    frames.push_back({pa, Bytes(data.begin(), data.end())});
  }
  std::vector<std::pair<std::uint16_t, Bytes>> frames;
};

TEST(OnDmxFrame, OffersTheRecorderEveryLiveFrameFirst) {
  ManualClock clock;
  auto feed = std::make_shared<LiveFeed>(clock);
  auto recorder = std::make_unique<CountingRecorder>();
  // The feed takes ownership in the next line. This pointer is valid only as long as the feed
  // keeps the recorder.
  auto* seen = recorder.get();
  feed->recorder = std::move(recorder);
  const FrameCallback callback = frame_callback_for(feed);
  // With the store on replay the live frame isn't stored, yet the recorder must have it. Recording
  // therefore doesn't depend on which source is being shown.
  reset_frame_store(*feed, FrameSource::replay);
  callback(4, Bytes{1, 2});
  ASSERT_EQ(seen->frames.size(), 1U);
  EXPECT_EQ(seen->frames[0].first, 4);
  EXPECT_TRUE(feed->frames.slots.empty());
}

}  // namespace
}  // namespace lumiko::core
