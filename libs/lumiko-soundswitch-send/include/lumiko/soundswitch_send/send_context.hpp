#pragma once

// What a send or an undo needs from the program: where the send folders lie,
// the SoundSwitch probe, the clock, new ids and the step hooks; and the one
// lock that makes sends and undos of the process run one at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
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

// A project's send folder locked across processes (`flock` on the folder
// itself; the lock ends with the descriptor, so also when its process dies).
// Every send, undo and recovery of the project holds it from before it reads
// the log until it has written its last file, so a second program on the same
// data folder never settles a send that is still running.
class SendFolderLock {
 public:
  SendFolderLock(SendFolderLock&& other) noexcept;
  SendFolderLock& operator=(SendFolderLock&& other) noexcept;
  SendFolderLock(const SendFolderLock&) = delete;
  SendFolderLock& operator=(const SendFolderLock&) = delete;
  ~SendFolderLock();

  // Takes the lock, trying again for up to `patience` while another process
  // holds it (zero: once); none when that one still holds it then. Io when
  // the folder can't be opened (a link there is refused, never followed).
  [[nodiscard]] static std::expected<std::optional<SendFolderLock>, SendError> take(const std::filesystem::path& folder,
                                                                                    std::chrono::milliseconds patience);

 private:
  explicit SendFolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// How long a send or an undo tries for a send folder that another process
// holds: a recovery at that one's start lets go at once, while its send may
// last minutes, and this one is refused rather than left waiting unseen.
inline constexpr std::chrono::milliseconds send_folder_patience{2000};

// The process that holds the send folder's lock now, as the system's list of
// locks says (a lock on the folder's own device and inode); none when it
// names none (or one this process can't see).
[[nodiscard]] std::optional<std::uint64_t> send_folder_holder(const std::filesystem::path& folder);

// Whether `pid` is a live process of this same program other than this one
// (its command name is this process's): a send it marked may still be
// running, and is left to it.
[[nodiscard]] bool another_live_instance(std::uint64_t pid);

// The refusal of a send or an undo whose send folder another process holds:
// AnotherSendRunning when that process is another lumiko, else SendFolderHeld.
[[nodiscard]] SendError send_folder_held_error(const std::filesystem::path& folder);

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
  SendFolderLock lock;
  SendLog log;
  // Undo Send only: recovery rolled back the very send the undo names and
  // marked it undone.
  bool undone_by_recovery = false;
};

// Asks the probe, reads the project, makes its send folder, locks it (or,
// while another process holds it, is refused with send_folder_held_error),
// reads the log and settles an entry an earlier send or undo left marked; the
// first error ends it. `undo_at`: the send an undo names (see
// recover_last_entry).
[[nodiscard]] std::expected<SendStart, SendError> start_send(const SendContext& context, std::string_view path,
                                                             std::optional<std::uint64_t> undo_at = std::nullopt);

}  // namespace lumiko::soundswitch
