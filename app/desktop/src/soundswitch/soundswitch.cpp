// The SoundSwitch commands that find projects, tell whether SoundSwitch runs
// and read a project.
#include "lib/chosen_path.hpp"
#include "lib/handlers.hpp"
#include "lumiko/soundswitch/finding.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch_send/send_error.hpp"
#include "soundswitch/blocking.hpp"
#include "soundswitch/host.hpp"

namespace lumiko {
namespace {

using Reply = platform::Reply;

Reply read_error_reply(soundswitch::ProjectReadError error) {
  return error_reply(soundswitch::command_error_from_read_error(std::move(error)));
}

}  // namespace

CommandResult cmd_soundswitch_projects(Cmd& c) {
  const SoundSwitchHost& host = soundswitch_host(c.app);
  soundswitch::ProjectCandidates candidates{host.open_project(), host.music_folder()};
  Reply answer = Reply::array();
  for (const auto& found : soundswitch::find_projects(candidates)) {
    Reply entry = Reply::object();
    entry["path"] = core::path_text(found.path);
    entry["source"] = soundswitch::project_source_word(found.source);
    entry["exists"] = found.exists;
    answer.push_back(std::move(entry));
  }
  return answer;
}

CommandResult cmd_soundswitch_running(Cmd& c) {
  return Reply(soundswitch::running_answer(soundswitch_host(c.app).is_running()));
}

CommandResult cmd_soundswitch_read(Cmd& c) {
  LUMIKO_TRY(path, path_arg(c.call, "path"));
  return run_blocking(c, [path, reply = c.call.reply, before = soundswitch_host(c.app).before_read]() -> CommandResult {
    if (before) before();
    // A venues file is up to 64 MiB: few answers in memory at once, each with
    // its place from before the read until it has gone out whole (the command
    // table gives it, see LargeAnswerPlaces); few read at once, each until its
    // answer is handed to the connection's writer (readers that read nothing
    // hold their answers' places until those give way, never the turns).
    // Reads queue in their lane without holding a thread; the first waits here
    // for a turn.
    reply.keep_until_handed_over(std::make_shared<LargeReadTurn>());
    auto project = soundswitch::read_project(path);
    if (!project) return std::unexpected(read_error_reply(std::move(project.error())));
    Reply version = nullptr;
    if (project->version) {
      version = Reply::object();
      version["major"] = project->version->major;
      version["minor"] = project->version->minor;
      version["hotfix"] = project->version->hotfix;
      version["build"] = project->version->build;
    }
    Reply answer = Reply::object();
    answer["path"] = core::path_text(project->folder);
    answer["id"] = project->id ? Reply(*project->id) : Reply(nullptr);
    answer["version"] = std::move(version);
    answer["venuesSize"] = project->venues.size();
    answer["venuesSavedMs"] = soundswitch::unix_ms(project->venues_saved);
    // The file's bytes go to the page as they are (the bridge's parts form),
    // never copied: they come last, as a member added after them could move
    // the answer's members to a larger array, copying each.
    answer["venues"] = Reply::binary(std::move(project->venues));
    return answer;
  });
}

CommandResult cmd_soundswitch_venues_saved(Cmd& c) {
  LUMIKO_TRY(path, path_arg(c.call, "path"));
  auto checked = soundswitch::check_project_folder(path);
  if (!checked) return std::unexpected(read_error_reply(std::move(checked.error())));
  return soundswitch::unix_ms(*checked);
}

}  // namespace lumiko
