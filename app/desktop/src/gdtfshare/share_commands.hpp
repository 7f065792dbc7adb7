#pragma once
// The GDTF Share commands of the command table.
#include "lib/command.hpp"

namespace lumiko {

CommandResult cmd_gdtf_share_status(Cmd& c);
CommandResult cmd_gdtf_share_list(Cmd& c);
CommandResult cmd_gdtf_share_download(Cmd& c);
CommandResult cmd_gdtf_share_open_site(Cmd& c);

}  // namespace lumiko
