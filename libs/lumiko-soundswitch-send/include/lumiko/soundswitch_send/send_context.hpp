#pragma once

// What a send or an undo needs from the program: where the send folders lie,
// the SoundSwitch probe, the clock, new ids and the step hooks; and the one
// lock that makes sends and undos of the process run one at a time.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "lumiko/core/wall_clock.hpp"
#include "lumiko/soundswitch/finding.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"

namespace lumiko::soundswitch {

struct SendContext {
  std::filesystem::path backups;            // the soundswitch-backups folder
  std::function<RunningState()> probe;      // whether SoundSwitch runs
  core::WallClock now = core::system_wall_clock();
  // Ids of new Positions; new_guid_v4 when empty.
  std::function<std::expected<Guid, SendError>()> new_id;
  SendStepHooks hooks;
};

// Held by the look send, the autoloop send and the undo from their checks to
// their answers.
[[nodiscard]] std::mutex& send_lock();

// What the process's send engine does right now, for the program's exit:
// `busy` while a send, an undo or a recovery holds the send lock, `writing`
// while it renames project files (or puts them back).
struct SendActivity {
  bool busy = false;
  bool writing = false;
};
[[nodiscard]] SendActivity send_activity();

// Marks the engine busy (or writing) while it lives.
class SendBusy {
 public:
  SendBusy();
  ~SendBusy();
  SendBusy(const SendBusy&) = delete;
  SendBusy& operator=(const SendBusy&) = delete;
};
class SendWriting {
 public:
  SendWriting();
  ~SendWriting();
  SendWriting(const SendWriting&) = delete;
  SendWriting& operator=(const SendWriting&) = delete;
};

// The send's start time: milliseconds since 1970 from the context's clock.
[[nodiscard]] std::uint64_t send_now_ms(const SendContext& context);

// A new Position id from the context's source.
[[nodiscard]] std::expected<Guid, SendError> next_position_id(const SendContext& context);

// read_project for a send or an undo: its error as Read, and only SoundSwitch
// 2.11 projects (UnknownProjectVersion otherwise).
[[nodiscard]] std::expected<Project, SendError> read_project_to_send(std::string_view path);

// What a send or an undo starts from once SoundSwitch is closed: the project
// (2.11 only), its send folder and its log.
struct SendStart {
  Project project;
  std::filesystem::path folder;
  SendLog log;
};

// Asks the probe, reads the project, makes its send folder and reads the log;
// the first error ends it.
[[nodiscard]] std::expected<SendStart, SendError> start_send(const SendContext& context, std::string_view path);

}  // namespace lumiko::soundswitch
