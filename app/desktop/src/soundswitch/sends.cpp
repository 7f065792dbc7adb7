// Writing into a SoundSwitch project: the look send, the autoloop send, Undo
// Send and the send history. The file work runs on the blocking pool; the
// engine reads the clock, then takes the one send lock of the process and the
// project's send folder lock (across processes) for the whole send or undo
// (the history takes neither).
#include <cstdio>

#include "lib/chosen_path.hpp"
#include "lib/handlers.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch_send/autoloop_send.hpp"
#include "lumiko/soundswitch_send/look_send.hpp"
#include "lumiko/soundswitch_send/recover_send.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send/send_log.hpp"
#include "lumiko/soundswitch_send/undo_send.hpp"
#include "soundswitch/blocking.hpp"
#include "soundswitch/requests.hpp"

namespace lumiko {
namespace {

namespace ss = soundswitch;
using Reply = platform::Reply;

// Gathers what the send library needs for one send, undo or recovery: where backups go, the probe
// for a running SoundSwitch, the source of new position ids and the host's hooks. Callers build it
// before the work goes to the pool and move it into the task, so the task has no need of the host
// reference.
ss::SendContext send_context(const SoundSwitchHost& host, std::filesystem::path backups) {
  ss::SendContext context;
  context.backups = std::move(backups);
  context.probe = host.is_running;
  context.new_id = host.new_position_id;
  context.hooks = host.send_hooks;
  return context;
}

// {venue, slot, name} of a look or an autoloop.
template <class Entry>
Reply summaries(const std::vector<Entry>& entries) {
  // Starting from an array makes an empty log entry answer with an empty list rather than null.
  Reply list = Reply::array();
  for (const auto& entry : entries) {
    Reply o = Reply::object();
    o["venue"] = ss::guid_text(entry.venue);
    o["slot"] = entry.slot;
    o["name"] = entry.name;
    list.push_back(std::move(o));
  }
  return list;
}

// One object per result, in the order look_send returned them, so the page can match them by slot.
Reply look_results(const std::vector<ss::LookSendResult>& results) {
  Reply list = Reply::array();
  for (const auto& result : results) {
    Reply o = Reply::object();
    o["slot"] = result.slot;
    o["replaced"] = result.replaced;
    // A result without a position answers null. Both branches are wrapped in Reply because the
    // conditional operator needs one common type.
    o["position"] = result.position ? Reply(ss::guid_text(*result.position)) : Reply(nullptr);
    list.push_back(std::move(o));
  }
  return list;
}

// Differs from look_results in two fields: what was replaced goes through replaced_json, and the
// positions are put in as they are instead of one optional id.
Reply autoloop_results(const std::vector<ss::AutoloopSendResult>& results) {
  Reply list = Reply::array();
  for (const auto& result : results) {
    Reply o = Reply::object();
    o["slot"] = result.slot;
    o["replaced"] = ss::replaced_json(result.replaced);
    o["positions"] = result.positions;
    list.push_back(std::move(o));
  }
  return list;
}

// Keeps the log's own order. Looks go through look_entry_json, while autoloops are cut down to
// venue, slot and name by summaries. A state other than the three tested by name is reported as
// "completed".
Reply history(const ss::SendLog& log) {
  Reply sends = Reply::array();
  for (const auto& entry : log.sends) {
    Reply o = Reply::object();
    o["atMs"] = entry.at_ms;
    Reply looks = Reply::array();
    for (const auto& look : entry.looks) looks.push_back(ss::look_entry_json(look));
    o["looks"] = std::move(looks);
    o["autoloops"] = summaries(entry.autoloops);
    o["backup"] = entry.backup;
    o["beforeSha256"] = entry.before_sha256;
    o["afterSha256"] = entry.after_sha256;
    // Null as long as the entry carries no undo time, which lets the page tell an undone send from
    // one that still stands.
    o["undoneAtMs"] = entry.undone_at_ms ? Reply(*entry.undone_at_ms) : Reply(nullptr);
    // Until recovery settles it, a send or undo cut off (or still running in
    // another process) is not an ordinary send.
    o["state"] = entry.state == ss::EntryState::Started       ? "started"
                 : entry.state == ss::EntryState::UndoStarted ? "undoStarted"
                 : entry.state == ss::EntryState::Interrupted ? "interrupted"
                                                              : "completed";
    sends.push_back(std::move(o));
  }
  Reply answer = Reply::object();
  answer["sends"] = std::move(sends);
  return answer;
}

}  // namespace

// Takes no call and gives no answer: without a backups folder it returns silently, and the task's
// handle is dropped, so the caller does not wait for recovery to end.
void recover_interrupted_sends(platform::App& app) {
  auto backups = soundswitch_backups_dir(app);
  if (!backups) return;
  auto context = send_context(soundswitch_host(app), std::move(*backups));
  (void)app.runtime().spawn_blocking([context = std::move(context)] {
    // The lines recovery returns go to stderr only, one per line with the program's prefix.
    for (const auto& line : ss::recover_sends_at_start(context)) std::fprintf(stderr, "lumiko: %s\n", line.c_str());
  });
}

// The arguments are read and the backups folder is found before the task is made, so a malformed
// request is answered without look_send having run.
CommandResult cmd_soundswitch_send_looks(Cmd& c) {
  LUMIKO_TRY(path, path_arg(c.call, "path"));
  LUMIKO_TRY(argument, arg<nlohmann::json>(c.call, "looks"));
  auto looks = read_looks(argument);
  // The reader's error is only the tail of the message; invalid_args puts the argument's and the
  // command's name in front of it.
  if (!looks) return std::unexpected(Reply(invalid_args("looks", c.call.command, looks.error())));
  auto backups = soundswitch_backups_dir(c.app);
  if (!backups) return std::unexpected(std::move(backups.error()));
  auto context = send_context(soundswitch_host(c.app), std::move(*backups));
  // The task owns its path, looks and context and does not refer to the call. The return type is
  // written out so that the Reply from look_results turns into a CommandResult.
  return run_blocking(c, [path, looks = std::move(*looks), context = std::move(context)]() -> CommandResult {
    auto sent = ss::look_send(context, path, looks);
    if (!sent) return send_failure(std::move(sent.error()));
    return look_results(*sent);
  });
}

// Same steps as the look send, with its own reader, library call and result form; a change to the
// order of checks in one belongs in the other too.
CommandResult cmd_soundswitch_send_autoloops(Cmd& c) {
  LUMIKO_TRY(path, path_arg(c.call, "path"));
  LUMIKO_TRY(argument, arg<nlohmann::json>(c.call, "autoloops"));
  auto autoloops = read_autoloops(argument);
  if (!autoloops) return std::unexpected(Reply(invalid_args("autoloops", c.call.command, autoloops.error())));
  auto backups = soundswitch_backups_dir(c.app);
  if (!backups) return std::unexpected(std::move(backups.error()));
  auto context = send_context(soundswitch_host(c.app), std::move(*backups));
  return run_blocking(c, [path, autoloops = std::move(*autoloops), context = std::move(context)]() -> CommandResult {
    auto sent = ss::send_autoloops(context, path, autoloops);
    if (!sent) return send_failure(std::move(sent.error()));
    return autoloop_results(*sent);
  });
}

// The send to undo is named by its time, under the same key "atMs" that history gives for each
// entry. The force flag is handed to undo_send unchanged; nothing is decided about it here.
CommandResult cmd_soundswitch_undo_send(Cmd& c) {
  LUMIKO_TRY(path, path_arg(c.call, "path"));
  LUMIKO_TRY(at_ms, arg<std::uint64_t>(c.call, "atMs"));
  LUMIKO_TRY(force, arg<bool>(c.call, "force"));
  auto backups = soundswitch_backups_dir(c.app);
  if (!backups) return std::unexpected(std::move(backups.error()));
  auto context = send_context(soundswitch_host(c.app), std::move(*backups));
  return run_blocking(c, [path, at_ms, force, context = std::move(context)]() -> CommandResult {
    auto undone = ss::undo_send(context, path, at_ms, force);
    if (!undone) return send_failure(std::move(undone.error()));
    Reply answer = Reply::object();
    // The answer is built from what undo_send reports, not from the request. Looks are given in
    // the short form of summaries here, unlike in the history.
    answer["atMs"] = undone->at_ms;
    answer["looks"] = summaries(undone->looks);
    answer["autoloops"] = summaries(undone->autoloops);
    return answer;
  });
}

// Only reads, so it needs the backups folder but no send context.
CommandResult cmd_soundswitch_sends(Cmd& c) {
  LUMIKO_TRY(path, path_arg(c.call, "path"));
  auto backups = soundswitch_backups_dir(c.app);
  if (!backups) return std::unexpected(std::move(backups.error()));
  return run_blocking(
      c, [path, backups = std::move(*backups), before = soundswitch_host(c.app).before_read]() -> CommandResult {
        // The hook is optional, so it is tested first; it runs before a turn is taken and does not
        // use one up while it works.
        if (before) before();
        // A venues file is up to 64 MiB: few at once.
        const LargeReadTurn turn;
        // The project has to be read first because send_folder works from it. A project that
        // cannot be read therefore answers with a read error, not with an empty history. The turn
        // lasts until the task returns, so it also covers reading the log.
        auto project = ss::read_project(path);
        if (!project)
          return std::unexpected(error_reply(ss::command_error_from_read_error(std::move(project.error()))));
        auto folder = ss::send_folder(backups, *project);
        if (!folder) return send_failure(std::move(folder.error()));
        auto log = ss::read_send_log(*folder);
        if (!log) return send_failure(std::move(log.error()));
        return history(*log);
      });
}

}  // namespace lumiko
