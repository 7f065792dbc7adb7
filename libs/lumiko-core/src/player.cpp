/*
 * Plays a recording's frames into a sink at the pace of a clock. Control calls change PlayerState
 * under its mutex, raise its generation and wake the player thread. That thread runs player_loop,
 * which repeats player_pass: each pass decides under the lock what is due, sends it with the lock
 * released, or says how long to wait. start_player ties state, frames and thread together, and
 * stop_player asks the loop to quit before it joins.
 */
#include "lumiko/core/player.hpp"

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>
#include <utility>

namespace lumiko::core {

namespace {

using Micros = std::chrono::microseconds;

constexpr auto kIdleWait = std::chrono::milliseconds(200);
constexpr auto kNothingLeftWait = std::chrono::milliseconds(5);
constexpr auto kMinWait = Micros(500);
constexpr auto kMaxWait = std::chrono::milliseconds(20);

double clamp_position(double position, std::uint32_t duration) {
  return std::clamp(position, 0.0, static_cast<double>(duration));
}

// Sends the state at `s`: for every port address of the recording the data of
// its last frame at or before `s`, or zeros as long as its first frame.
void send_state_at(const std::vector<RecordedFrame>& frames, std::size_t cursor, const PlayerSink& sink) {
  // Holds pointers into `frames`, so no frame data is copied. Later entries overwrite earlier
  // ones, which leaves the newest frame before the cursor for each port address.
  std::map<std::uint16_t, const std::vector<std::uint8_t>*> last;
  for (std::size_t i = 0; i < cursor; ++i) last[frames[i].port_address] = &frames[i].data;
  std::map<std::uint16_t, std::vector<std::uint8_t>> zeros;
  for (std::size_t i = cursor; i < frames.size(); ++i) {
    const auto& f = frames[i];
    if (!last.contains(f.port_address) && !zeros.contains(f.port_address)) {
      zeros.emplace(f.port_address, std::vector<std::uint8_t>(f.data.size(), 0));
    }
  }
  // Merges the two sorted maps so that ports go out in ascending order. No port is in both,
  // because `zeros` takes only ports missing from `last`.
  auto l = last.begin();
  auto z = zeros.begin();
  while (l != last.end() || z != zeros.end()) {
    if (z == zeros.end() || (l != last.end() && l->first < z->first)) {
      sink(l->first, *l->second);
      ++l;
    } else {
      sink(z->first, z->second);
      ++z;
    }
  }
}

}  // namespace

PlayerState::PlayerState(const Clock& clock_in, double offset_ms)
    : clock(clock_in), clockStart_(clock_in.now()), offset_(offset_ms) {}

// The caller must hold the mutex. `position_` is the position at `clockStart_`, and time since
// then counts times the rate: 1000 ms plus 200 ms elapsed at rate 2 gives 1400. The result may run
// past the duration, so callers clamp it.
double PlayerState::current_position_locked() const {
  if (!playing_) return position_;
  const MonoTime now = clock.now();
  const double elapsed = now > clockStart_ ? std::chrono::duration<double, std::milli>(now - clockStart_).count() : 0.0;
  return position_ + elapsed * rate_;
}

// A pass remembers the generation it saw. A change made between that pass and the wait after it
// therefore still ends the wait at once.
void PlayerState::wake_locked() { ++generation_; }

void PlayerState::play(std::uint32_t duration) {
  {
    std::lock_guard lock(mutex_);
    // Play while playing goes on from where the player stands.
    if (playing_) position_ = clamp_position(current_position_locked(), duration);
    // Playing from the end starts over. Setting `seek_` makes the next pass reset the cursor and
    // send the opening state, which a changed position alone would not do.
    if (finished_ || static_cast<double>(duration) <= position_) {
      position_ = 0;
      seek_ = 0;
      finished_ = false;
    }
    playing_ = true;
    // Must move together with `position_`, or the time already added to the position would count
    // twice.
    clockStart_ = clock.now();
    wake_locked();
  }
  wake_.notify_all();
}

void PlayerState::pause(std::uint32_t duration) {
  {
    std::lock_guard lock(mutex_);
    // Read before `playing_` is cleared, since a stopped player reports the stored position
    // without the time elapsed.
    position_ = clamp_position(current_position_locked(), duration);
    playing_ = false;
    wake_locked();
  }
  wake_.notify_all();
}

// Leaves `playing_` as it is. A paused player still sends the state at the target, because
// player_pass handles a seek before it looks at `playing_`.
void PlayerState::seek(std::uint32_t duration, std::uint32_t target) {
  {
    std::lock_guard lock(mutex_);
    const std::uint32_t p = std::min(target, duration);
    position_ = p;
    clockStart_ = clock.now();
    seek_ = p;
    finished_ = false;
    wake_locked();
  }
  wake_.notify_all();
}

void PlayerState::set_speed(std::uint32_t duration, double rate) {
  {
    std::lock_guard lock(mutex_);
    // Fixes the position reached at the old rate first. Going from rate 1 to 2 after 1000 ms stays
    // at 1000; without this step the position would jump to 2000.
    position_ = clamp_position(current_position_locked(), duration);
    clockStart_ = clock.now();
    rate_ = std::clamp(rate, kMinPlaybackRate, kMaxPlaybackRate);
    wake_locked();
  }
  wake_.notify_all();
}

void PlayerState::set_loop(bool on) {
  {
    std::lock_guard lock(mutex_);
    loop_ = on;
    wake_locked();
  }
  wake_.notify_all();
}

void PlayerState::set_offset(double offset_ms) {
  {
    std::lock_guard lock(mutex_);
    offset_ = offset_ms;
    wake_locked();
  }
  wake_.notify_all();
}

void PlayerState::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_locked();
  }
  wake_.notify_all();
}

PlayerState::View PlayerState::view() const {
  std::lock_guard lock(mutex_);
  return View{current_position_locked(), rate_, playing_, loop_, finished_, seek_};
}

// One step of the player. `frames` must be sorted by time, as both the seek and the cursor rely on
// it. Quit comes before a seek, and a seek before the pause check.
PlayerPass player_pass(const std::vector<RecordedFrame>& frames, PlayerState& s, const PlayerSink& sink,
                       std::uint32_t duration) {
  std::unique_lock lock(s.mutex_);
  PlayerPass pass;
  pass.generation = s.generation_;
  if (s.quit_) {
    pass.outcome = PlayerPass::Outcome::quit;
    return pass;
  }
  if (s.seek_) {
    const std::uint32_t at = *s.seek_;
    s.seek_.reset();
    // Finds the first frame later than the target. With frames at 0, 40, 40 and 80, a seek to 40
    // sets the cursor to 3, so both frames at 40 belong to the state sent.
    const auto after = std::partition_point(frames.begin(), frames.end(),
                                            [at](const RecordedFrame& f) { return f.t <= at; });
    s.cursor_ = static_cast<std::size_t>(after - frames.begin());
    const std::size_t cursor = s.cursor_;
    // The sink runs without the lock so that a slow one does not hold up control calls. From here
    // on only the local copy of the cursor is used.
    lock.unlock();
    send_state_at(frames, cursor, sink);
    return pass;
  }
  if (!s.playing_) {
    pass.outcome = PlayerPass::Outcome::wait;
    pass.wait = kIdleWait;
    return pass;
  }
  const double w = clamp_position(s.current_position_locked(), duration);
  const std::size_t first_due = s.cursor_;
  while (s.cursor_ < frames.size() && static_cast<double>(frames[s.cursor_].t) <= w) ++s.cursor_;
  const std::size_t end_due = s.cursor_;
  bool restarted_empty = false;
  // The end needs both: no frame left and the full duration elapsed.
  if (s.cursor_ >= frames.size() && static_cast<double>(duration) <= w) {
    if (s.loop_) {
      s.position_ = 0;
      s.clockStart_ = s.clock.now();
      // The next pass treats this as a seek, which rewinds the cursor and sends the state at 0.
      s.seek_ = 0;
      // A recording of no length would restart on every pass: let time pass.
      restarted_empty = duration == 0;
    } else {
      s.playing_ = false;
      s.position_ = duration;
      s.finished_ = true;
    }
  }
  // Waits only if nothing is due and neither a restart nor the end came up in this pass.
  if (first_due == end_due && !s.seek_ && s.playing_) {
    pass.outcome = PlayerPass::Outcome::wait;
    if (s.cursor_ >= frames.size()) {
      pass.wait = kNothingLeftWait;
    } else {
      // Turns recording time into clock time: a frame 30 ms ahead at rate 2 is 15 ms away, so
      // 15000 microseconds. Capping at 20 ms before the cast keeps a far frame from overflowing,
      // and the lower bound keeps the loop from spinning.
      const double ms = (static_cast<double>(frames[s.cursor_].t) - w) / s.rate_;
      const auto wait = Micros(static_cast<std::int64_t>(std::min(ms, 20.0) * 1000.0));
      pass.wait = std::clamp(wait, kMinWait, Micros(kMaxWait));
    }
    return pass;
  }
  lock.unlock();
  // Sends the range fixed under the lock, so a seek that arrives meanwhile takes effect in the
  // next pass.
  for (std::size_t i = first_due; i < end_due; ++i) sink(frames[i].port_address, frames[i].data);
  if (restarted_empty) {
    pass.outcome = PlayerPass::Outcome::wait;
    pass.wait = kNothingLeftWait;
  }
  return pass;
}

void player_loop(const std::vector<RecordedFrame>& frames, PlayerState& state, const PlayerSink& sink,
                 std::uint32_t duration) {
  for (;;) {
    const PlayerPass pass = player_pass(frames, state, sink, duration);
    if (pass.outcome == PlayerPass::Outcome::quit) return;
    if (pass.outcome == PlayerPass::Outcome::wait) {
      std::unique_lock lock(state.mutex_);
      // The predicate compares generations, so spurious wakeups do not cut the wait short.
      state.wake_.wait_for(lock, pass.wait, [&] { return state.generation_ != pass.generation; });
    }
  }
}

std::expected<std::thread, Error> start_player_thread(std::function<void()> body) {
  try {
    // The constructor of std::thread throws when no thread can be started; the catch turns that
    // into an Error.
    return std::thread([body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), "lumiko player");
      body();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(os_error(e.code()));
  }
}

std::expected<std::unique_ptr<Player>, Error> start_player(Recording recording, std::string file, PlayerSink sink,
                                                           double offset_ms, const Clock& clock,
                                                           const ThreadStarter& starter) {
  auto player = std::make_unique<Player>();
  player->name = recording.meta.name;
  player->file = std::move(file);
  // Must be read before the frames are moved out of the recording below.
  player->duration = recording_duration(recording);
  player->state = std::make_shared<PlayerState>(clock, offset_ms);
  // The thread shares ownership of frames and state, so both last as long as its function runs.
  auto frames = std::make_shared<const std::vector<RecordedFrame>>(std::move(recording.frames));
  auto thread = starter([frames, state = player->state, sink = std::move(sink), duration = player->duration] {
    try {
      player_loop(*frames, *state, sink, duration);
    } catch (...) {
      // A fault of the player ends its thread; stop_player still joins it.
    }
  });
  if (!thread) return std::unexpected(thread.error());
  player->thread = std::move(*thread);
  player->state->play(player->duration);
  return player;
}

void stop_player(std::unique_ptr<Player> player) {
  if (!player) return;
  // Has to come before the join, which would otherwise wait for a loop that has not been told to
  // end.
  player->state->quit();
  if (player->thread.joinable()) player->thread.join();
}

PlayerSink player_frame_sink(std::shared_ptr<LiveFeed> feed) {
  return [feed = std::move(feed)](std::uint16_t port_address, std::span<const std::uint8_t> data) {
    store_feed_frame(*feed, FrameSource::replay, port_address, data);
  };
}

PlaybackStatus player_status(const Player& player) {
  return player_status(player.name, player.file, *player.state, player.duration);
}

PlaybackStatus player_status(std::string name, std::string file, const PlayerState& state, std::uint32_t duration) {
  // One snapshot under one lock, so the fields agree with each other.
  const auto v = state.view();
  PlaybackStatus status;
  status.name = std::move(name);
  status.file = std::move(file);
  const double position = clamp_position(v.positionMs, duration);
  // Drops the fraction: 1499.9 becomes 1499.
  status.positionMs = static_cast<std::uint32_t>(position);
  status.durationMs = duration;
  status.playing = v.playing;
  status.looping = v.loop;
  status.speed = v.rate;
  status.finished = v.finished;
  status.music = false;
  return status;
}

}  // namespace lumiko::core
