#pragma once

// The player: a thread of its own ("lumiko player") sends a recording's
// frames, at their recorded times and at the chosen speed, into the frame
// store under the replay source. Controls change the shared PlayerState under
// its lock and wake the thread, so they take effect at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "lumiko/core/clock.hpp"
#include "lumiko/core/error.hpp"
#include "lumiko/core/live_feed.hpp"
#include "lumiko/core/recording_file.hpp"
#include "lumiko/core/status.hpp"

namespace lumiko::core {

inline constexpr double kMinPlaybackRate = 0.05;
inline constexpr double kMaxPlaybackRate = 100.0;

using PlayerSink = std::function<void(std::uint16_t port_address, std::span<const std::uint8_t> data)>;

// One pass of the player thread: carries out a pending seek, or sends the
// frames now due, or finds how long to wait. The loop waits that long (or
// until a control wakes it) and passes again.
struct PlayerPass {
  enum class Outcome { quit, again, wait };
  Outcome outcome = Outcome::again;
  std::chrono::microseconds wait{0};
  std::uint64_t generation = 0;
};
class PlayerState;
// One pass (tests drive it with a manual clock); player_loop is the body of
// the player thread: passes until the state says quit.
PlayerPass player_pass(const std::vector<RecordedFrame>& frames, PlayerState& state, const PlayerSink& sink,
                       std::uint32_t duration);
void player_loop(const std::vector<RecordedFrame>& frames, PlayerState& state, const PlayerSink& sink,
                 std::uint32_t duration);

class PlayerState {
 public:
  explicit PlayerState(const Clock& clock = steady_clock(), double offset_ms = 0.0);

  // The controls; `duration` is the player's.
  void play(std::uint32_t duration);
  void pause(std::uint32_t duration);
  void seek(std::uint32_t duration, std::uint32_t target);
  void set_speed(std::uint32_t duration, double rate);
  void set_loop(bool on);
  void set_offset(double offset_ms);
  void quit();

  // A copy of the fields under the lock.
  struct View {
    double positionMs = 0;  // the current position, not clamped
    double rate = 1.0;
    bool playing = false;
    bool loop = false;
    bool finished = false;
    std::optional<std::uint32_t> seek;
  };
  View view() const;

  const Clock& clock;

 private:
  friend PlayerPass player_pass(const std::vector<RecordedFrame>&, PlayerState&, const PlayerSink&, std::uint32_t);
  friend void player_loop(const std::vector<RecordedFrame>&, PlayerState&, const PlayerSink&, std::uint32_t);
  double current_position_locked() const;
  void wake_locked();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t generation_ = 0;  // bumped by every control
  std::optional<std::uint32_t> seek_{0};
  MonoTime clockStart_;
  double position_ = 0;
  double rate_ = 1.0;
  std::size_t cursor_ = 0;
  double offset_ = 0;
  bool playing_ = false;
  bool loop_ = false;
  bool quit_ = false;
  bool finished_ = false;
};

struct Player {
  std::string name;
  std::string file;
  std::shared_ptr<PlayerState> state;
  std::thread thread;
  std::uint32_t duration = 0;
};

// How a player thread is started; a failure to start is an error answer.
using ThreadStarter = std::function<std::expected<std::thread, Error>(std::function<void()> body)>;
// The default: a thread named "lumiko player".
std::expected<std::thread, Error> start_player_thread(std::function<void()> body);

// Starts the thread on the recording (which it then owns) and plays from 0.
std::expected<std::unique_ptr<Player>, Error> start_player(Recording recording, std::string file, PlayerSink sink,
                                                           double offset_ms, const Clock& clock = steady_clock(),
                                                           const ThreadStarter& starter = start_player_thread);

// Stops the thread, waits for it and discards the player.
void stop_player(std::unique_ptr<Player> player);

// The sink of played frames: the frame store, source replay.
PlayerSink player_frame_sink(std::shared_ptr<LiveFeed> feed);

// The status record's view of a player, or of what a snapshot of one keeps.
PlaybackStatus player_status(const Player& player);
PlaybackStatus player_status(std::string name, std::string file, const PlayerState& state, std::uint32_t duration);

}  // namespace lumiko::core
