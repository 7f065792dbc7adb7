#pragma once
// What a command body sees, and how the table holds commands.
#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/args.hpp"
#include "lumiko/core/error.hpp"
#include "platform/app.hpp"

namespace lumiko {

// A command's answer: its JSON reply, or its error value (a text, or an object
// {code, message} / {kind, message} for the commands that answer those).
// Objects keep the order their members were made in.
using CommandResult = std::expected<platform::Reply, platform::Reply>;

struct Cmd {
  platform::App& app;
  platform::InvokeCall& call;

  // A managed state, looked up by type.
  template <class T>
  std::expected<std::shared_ptr<T>, nlohmann::json> state(std::string_view param) const {
    if (auto s = app.state<T>()) return s;
    return std::unexpected(nlohmann::json("state not managed for field `" + std::string(param) + "` on command `" +
                                          call.command + "`. You must call `.manage()` before using this command"));
  }
  const std::string& window() const { return call.window; }
};

// Where a command runs: on the event-loop thread (quick work only), on the
// task workers, on the blocking pool (file work that can take a while:
// the event loop never waits for a disk), or on the blocking pool in its lane
// (work that waits on the network: one call of a lane at a time, the others
// queued without holding a thread, so no silent server holds a task worker).
enum class Run { Sync, Async, Blocking, Network };

// The lanes: commands that run one at a time (on the blocking pool), the
// network commands', playback's, show saves', SoundSwitch project reads' and
// SoundSwitch sends' (look and autoloop sends and Undo Send, which never wait
// behind reads).
enum class Lane {
  none,
  describe,
  manual,
  share_list,
  share_download,
  updates,
  reports,
  playback,
  show_save,
  soundswitch_read,
  soundswitch_send
};

// The answer of a call whose caller has gone, dropped or ended early: read by nobody.
inline constexpr const char* kCallerGone = "the caller has gone";

// The largest arguments of a call, in bytes, unless its command says otherwise.
inline constexpr std::size_t kCallBodyLimit = std::size_t(1) << 20;

// Whether calls of a blocking command that only reads share one answer: calls
// from the same window, made while one of them waits to run, whose values of
// the arguments named here (at most two) are the same. Members the command
// doesn't read don't count, so a junk member makes no call of its own. A call
// made once that run has begun runs anew.
struct Share {
  bool same_calls = false;
  std::array<std::string_view, 2> by{};
};
// Reads shared by the values of these arguments (none: every call of the command is the same read).
constexpr Share shared_by(std::string_view first = {}, std::string_view second = {}) { return {true, {first, second}}; }

struct CommandSpec {
  std::string_view name;
  Run run;
  CommandResult (*body)(Cmd&);
  Lane lane = Lane::none;
  std::size_t max_body = kCallBodyLimit;
  Share share{};
  // Its answer may be large (a project's venues file): a call first waits for
  // a place among the large answers (LargeAnswerPlaces), without a thread,
  // then goes into its lane, and holds the place until its answer has gone out.
  // A call whose caller has gone while it waited is never begun.
  bool large_answer = false;
  // Its work is only for its caller (a fetch that stores nothing): a call whose caller has gone while it waited is
  // never begun, and one whose caller goes while it runs ends its work (the body watches Responder::abandoned).
  bool ends_with_caller = false;
};

// A window's calls of one blocking command (without a lane, or in the
// SoundSwitch sends' lane) that may wait or run at once, shared ones included;
// more are refused.
inline constexpr std::size_t kBlockingCallsPerWindow = 8;
// The blocking pool's threads that the blocking commands without a lane may
// take together; the others stay free for the lanes (show saves, SoundSwitch
// sends and undos) and the bridge's own work.
inline constexpr std::size_t kFileWorkThreads = 8;
// Their calls waiting for one of those threads, from every window together.
inline constexpr std::size_t kFileWorkQueue = 64;

// Unwraps an expected inside a command body, answering its error.
#define LUMIKO_TRY(var, expr)                                                      \
  auto var##_result = (expr);                                                      \
  if (!var##_result) return std::unexpected(nlohmann::json(var##_result.error())); \
  auto& var = *var##_result

// A back-end error answered as its message.
inline CommandResult error_text(const core::Error& e) { return std::unexpected(nlohmann::json(e.message)); }

// A status record as a reply.
platform::Reply status_reply(const struct AppState& state);

}  // namespace lumiko
