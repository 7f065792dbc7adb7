/*
 * Declares the update handlers, which share one shape: each takes the running command by reference
 * and answers a CommandResult.
 */
#pragma once
// The update commands.
#include "lib/command.hpp"

namespace lumiko {

CommandResult cmd_updates_enabled(Cmd& c);
CommandResult cmd_skip_update_version(Cmd& c);
CommandResult cmd_open_whats_new_page(Cmd& c);
CommandResult cmd_check_for_update(Cmd& c);
CommandResult cmd_download_update(Cmd& c);
CommandResult cmd_restart_to_update(Cmd& c);

}  // namespace lumiko
