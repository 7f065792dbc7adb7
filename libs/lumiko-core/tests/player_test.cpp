// The player, pass by pass under a manual clock: timing, seek, loop, pause,
// speed and the end of a recording; then the thread against the frame store.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "artnet_test_support.hpp"
#include "hang_bound.hpp"
#include "lumiko/core/player.hpp"

namespace {

using namespace lumiko::core;
namespace support = lumiko::core::testing;
using support::ManualClock;
using std::chrono::milliseconds;

struct Sent {
  std::uint16_t port;
  std::vector<std::uint8_t> data;
  friend bool operator==(const Sent&, const Sent&) = default;
};

// Holds all that one player_pass needs, so a test can run the player without a thread: time moves
// only through clock.advance and everything sent lands in a list. The usual round is load, play,
// settle, then take.
struct PlayerTest : ::testing::Test {
  ManualClock clock;
  std::vector<RecordedFrame> frames;
  std::uint32_t duration = 0;
  std::shared_ptr<PlayerState> state;
  std::vector<Sent> sent;
  // The span only views the bytes, so they are copied for comparing after the pass is over.
  PlayerSink sink = [this](std::uint16_t p, std::span<const std::uint8_t> d) {
    sent.push_back({p, std::vector<std::uint8_t>(d.begin(), d.end())});
  };

  void load(std::vector<RecordedFrame> f) {
    frames = std::move(f);
    // The length is the time of the last frame, so the frames given must be in time order. With no
    // frames it is 0.
    duration = frames.empty() ? 0 : frames.back().t;
    state = std::make_shared<PlayerState>(clock);
  }
  // Passes until the player would wait; answers the wait and what was sent.
  PlayerPass settle() {
    // The bound turns a player that answers "again" for ever into a failed test instead of a hang.
    for (int i = 0; i < 100; ++i) {
      auto pass = player_pass(frames, *state, sink, duration);
      if (pass.outcome != PlayerPass::Outcome::again) return pass;
    }
    ADD_FAILURE() << "the player never settles";
    return {};
  }
  // Empties the list as it answers it, so the next expectation sees only what was sent since.
  std::vector<Sent> take() { return std::exchange(sent, {}); }
};

TEST_F(PlayerTest, SendsFramesAtTheirTimesAndFinishesAtTheEnd) {
  load({{0, 1, {1}}, {100, 2, {2}}, {100, 1, {3}}, {250, 1, {4}}});
  state->play(duration);
  auto pass = settle();
  // The state at 0: port 1's frame at 0, zeros for port 2 (whose first
  // frame has one byte); the frame at 0 is part of that state.
  EXPECT_EQ(take(), (std::vector<Sent>{{1, {1}}, {2, {0}}}));
  EXPECT_EQ(pass.outcome, PlayerPass::Outcome::wait);
  EXPECT_EQ(pass.wait, milliseconds(20));  // at most 20 ms
  clock.advance(milliseconds(99));
  // The next frame is due at 100 and the clock stands at 99, so the wait is the 1 ms left and not
  // the 20 ms cap.
  EXPECT_EQ(settle().wait, milliseconds(1));
  EXPECT_TRUE(take().empty());
  clock.advance(milliseconds(1));
  settle();
  EXPECT_EQ(take(), (std::vector<Sent>{{2, {2}}, {1, {3}}}));  // equal times in one pass, file order
  // This brings the position to 200, between the frames at 100 and 250: nothing is due and the
  // recording is not over yet.
  clock.advance(milliseconds(100));
  settle();
  EXPECT_FALSE(state->view().finished);
  clock.advance(milliseconds(50));
  pass = settle();
  EXPECT_EQ(take(), (std::vector<Sent>{{1, {4}}}));
  const auto v = state->view();
  EXPECT_TRUE(v.finished);
  EXPECT_FALSE(v.playing);
  EXPECT_EQ(v.positionMs, 250);
  EXPECT_EQ(pass.wait, milliseconds(200));  // finished: idle waits
}

TEST_F(PlayerTest, SeekSendsTheStateAtTheTargetPausedOrPlaying) {
  load({{0, 1, {1, 1}}, {6000, 2, std::vector<std::uint8_t>(512, 9)}, {7000, 1, {5, 5}}, {8000, 1, {6, 6}}});
  state->play(duration);
  settle();
  take();
  state->pause(duration);
  // At 5000 port 1 still holds its frame from 0. Port 2 has no frame before 6000, so it gets
  // zeros, 512 of them to match the length of its first frame. Sending this must work while
  // paused, since no time passes.
  state->seek(duration, 5000);
  settle();
  EXPECT_EQ(take(), (std::vector<Sent>{{1, {1, 1}}, {2, std::vector<std::uint8_t>(512, 0)}}));
  EXPECT_EQ(state->view().positionMs, 5000);
  EXPECT_FALSE(state->view().playing);
  // Beyond the end: the position is the duration and the state at the end.
  state->seek(duration, 99999);
  // The state at the end takes the last frame of each port: 8000 for port 1, not the one at 7000,
  // and 6000 for port 2.
  settle();
  EXPECT_EQ(take(), (std::vector<Sent>{{1, {6, 6}}, {2, std::vector<std::uint8_t>(512, 9)}}));
  EXPECT_EQ(state->view().positionMs, 8000);
  state->play(duration);  // paused at the end: play starts over, state at 0 first
  settle();
  EXPECT_EQ(take(), (std::vector<Sent>{{1, {1, 1}}, {2, std::vector<std::uint8_t>(512, 0)}}));
}

TEST_F(PlayerTest, PlayOnAFinishedPlayerRestartsAndLoopingStartsOver) {
  load({{0, 1, {1}}, {50, 1, {2}}});
  state->play(duration);
  settle();
  // 60 ms is beyond the last frame at 50, so the recording runs out without a loop being set.
  clock.advance(milliseconds(60));
  settle();
  ASSERT_TRUE(state->view().finished);
  take();
  state->play(duration);
  // The flag is cleared by play itself, before any pass has run.
  EXPECT_FALSE(state->view().finished);
  settle();
  EXPECT_EQ(take(), (std::vector<Sent>{{1, {1}}}));

  state->set_loop(true);
  // The position reaches 50, which is both the time of the last frame and the length. That frame
  // must still go out before the loop starts over.
  clock.advance(milliseconds(50));
  settle();
  const auto v = state->view();
  EXPECT_TRUE(v.playing);
  EXPECT_FALSE(v.finished);
  EXPECT_LT(v.positionMs, 1);
  EXPECT_EQ(take(), (std::vector<Sent>{{1, {2}}, {1, {1}}}));  // the last frame, then the state at 0
}

TEST_F(PlayerTest, AnEmptyRecordingFinishesAtOnceAndALoopOfNoLengthWaits) {
  load({});
  state->play(duration);
  settle();
  EXPECT_TRUE(state->view().finished);
  EXPECT_EQ(state->view().positionMs, 0);

  load({{0, 1, {1}}});
  state->set_loop(true);
  state->play(duration);
  // With its only frame at 0 the recording has length 0, so each loop would end where it began.
  // The second pass must therefore answer a short wait, or the player would spin without a pause.
  player_pass(frames, *state, sink, duration);  // the state at 0
  auto pass = player_pass(frames, *state, sink, duration);
  EXPECT_EQ(pass.outcome, PlayerPass::Outcome::wait);
  EXPECT_EQ(pass.wait, milliseconds(5));
}

TEST_F(PlayerTest, SpeedScalesTimeAndIsClamped) {
  load({{0, 1, {1}}, {1000, 1, {2}}});
  state->play(duration);
  settle();
  clock.advance(milliseconds(100));
  // 900 ms of the recording are left at position 100, and at ten times the speed they take 90 ms
  // of the clock. After 89 ms the position is 990 and nothing is due; one more millisecond reaches
  // 1000.
  state->set_speed(duration, 10);
  // Changing the speed must not move the position: the 100 ms already played count at the old
  // speed.
  EXPECT_EQ(state->view().positionMs, 100);
  take();
  clock.advance(milliseconds(89));
  settle();
  EXPECT_TRUE(take().empty());
  clock.advance(milliseconds(1));
  settle();
  EXPECT_EQ(take(), (std::vector<Sent>{{1, {2}}}));
  // Pairs of the speed asked for and the speed in force: 0.01 is raised to 0.05, 1000 is lowered
  // to 100, and 2.5 lies between and is kept.
  const std::pair<double, double> cases[] = {{0.01, 0.05}, {1000, 100}, {2.5, 2.5}};
  for (const auto& [asked, got] : cases) {
    state->set_speed(duration, asked);
    EXPECT_EQ(state->view().rate, got) << asked;
  }
}

TEST_F(PlayerTest, PauseHoldsThePositionAndPlayWhilePlayingKeepsIt) {
  load({{0, 1, {1}}, {1000, 1, {2}}});
  state->play(duration);
  settle();
  clock.advance(milliseconds(300));
  state->play(duration);  // already playing: no step back
  EXPECT_EQ(state->view().positionMs, 300);
  state->pause(duration);
  // The clock runs on for 5 s during the pause and none of it may count towards the position.
  clock.advance(milliseconds(5000));
  EXPECT_EQ(state->view().positionMs, 300);
  EXPECT_EQ(settle().wait, milliseconds(200));
}

TEST(Player, TheThreadFillsTheFrameStoreAsReplayAndStops) {
  auto feed = std::make_shared<LiveFeed>();
  // The store has to take replay as its source first; this is also what makes it ignore the live
  // frame sent further down.
  reset_frame_store(*feed, FrameSource::replay);
  Recording recording{{"Gig", "c", "live", "0.35.0"}, {{0, 4, {9, 8}}, {5, 5, {7}}}};
  auto player = start_player(recording, "Gig.lumikorec", player_frame_sink(feed), 0);
  ASSERT_TRUE(player);
  // The player now runs on its own thread, so the test polls for the end instead of counting
  // passes.
  lumiko::core::testing::eventually([&] { return (*player)->state->view().finished; });
  const auto status = player_status(**player);
  EXPECT_TRUE(status.finished);
  EXPECT_EQ(status.positionMs, 5u);
  EXPECT_EQ(status.name, "Gig");
  {
    // The store is shared with the player's thread, so its slots are read only under the mutex.
    // The inner scope releases it before on_dmx_frame is called.
    std::lock_guard lock(feed->framesMutex);
    ASSERT_EQ(feed->frames.slots.size(), 2u);
    EXPECT_EQ(feed->frames.slots[4].data[0], 9);
  }
  on_dmx_frame(*feed, 4, std::vector<std::uint8_t>{1});  // live frames are ignored meanwhile
  {
    std::lock_guard lock(feed->framesMutex);
    // Had the live frame been taken, the first byte for port 4 would now be 1.
    EXPECT_EQ(feed->frames.slots[4].data[0], 9);
  }
  stop_player(std::move(*player));
}

TEST(Player, AThreadThatCannotStartIsAnError) {
  // Passing in the starter makes the failure happen on demand. The error has to come back through
  // start_player's result, with the system's error number in its message.
  const ThreadStarter refuse = [](std::function<void()>) -> std::expected<std::thread, Error> {
    return std::unexpected(os_error(EAGAIN));
  };
  auto player = start_player(Recording{}, "x.lumikorec", [](std::uint16_t, std::span<const std::uint8_t>) {}, 0,
                             steady_clock(), refuse);
  ASSERT_FALSE(player);
  EXPECT_NE(player.error().message.find("os error 11"), std::string::npos);
}

}  // namespace
