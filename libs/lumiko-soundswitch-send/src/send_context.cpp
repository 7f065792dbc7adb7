#include "lumiko/soundswitch_send/send_context.hpp"

#include "lumiko/soundswitch_send/guid_v4.hpp"

namespace lumiko::soundswitch {

std::mutex& send_lock() {
  static std::mutex lock;
  return lock;
}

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

}  // namespace lumiko::soundswitch
