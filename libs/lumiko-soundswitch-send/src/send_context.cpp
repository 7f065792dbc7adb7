#include "lumiko/soundswitch_send/send_context.hpp"

#include <atomic>

#include "lumiko/soundswitch_send/guid_v4.hpp"
#include "lumiko/soundswitch_send/recover_send.hpp"
#include "lumiko/soundswitch_send/safe_write.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"

namespace lumiko::soundswitch {

std::mutex& send_lock() {
  static std::mutex lock;
  return lock;
}

namespace {
std::atomic<int> busy_count{0};
std::atomic<int> writing_count{0};
}  // namespace

SendActivity send_activity() { return {busy_count.load() > 0, writing_count.load() > 0}; }
SendBusy::SendBusy() { ++busy_count; }
SendBusy::~SendBusy() { --busy_count; }
SendWriting::SendWriting() { ++writing_count; }
SendWriting::~SendWriting() { --writing_count; }

std::uint64_t send_now_ms(const SendContext& context) {
  return core::unix_milliseconds(context.now ? context.now() : std::chrono::system_clock::now());
}

std::expected<Guid, SendError> next_position_id(const SendContext& context) {
  return context.new_id ? context.new_id() : new_guid_v4();
}

std::expected<Project, SendError> read_project_to_send(std::string_view path) {
  auto project = read_project(path);
  if (!project) return std::unexpected(SendError{send_errors::Read{std::move(project.error())}});
  if (!project->version || project->version->major != 2 || project->version->minor != 11)
    return std::unexpected(SendError{send_errors::UnknownProjectVersion{project->version}});
  return std::move(*project);
}

std::expected<SendStart, SendError> start_send(const SendContext& context, std::string_view path) {
  if (auto closed = require_soundswitch_closed(context.probe); !closed) return std::unexpected(std::move(closed.error()));
  auto project = read_project_to_send(path);
  if (!project) return std::unexpected(std::move(project.error()));
  auto folder = send_folder(context.backups, *project);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto log = read_send_log(*folder);
  if (!log) return std::unexpected(std::move(log.error()));
  // A send or undo cut off earlier is settled first; the project is read
  // again when that wrote its files.
  bool changed = false;
  if (auto recovered = recover_last_entry(project->folder, *folder, *log, send_now_ms(context), context.hooks, changed);
      !recovered)
    return std::unexpected(std::move(recovered.error()));
  if (changed) {
    project = read_project_to_send(path);
    if (!project) return std::unexpected(std::move(project.error()));
  }
  return SendStart{std::move(*project), std::move(*folder), std::move(*log)};
}

}  // namespace lumiko::soundswitch
