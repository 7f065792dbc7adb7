#pragma once
// The command table: every command the UI may call, by exact name.
#include "platform/app.hpp"

namespace lumiko {

// Takes a call whose name is one of our commands (true) or declines it (false).
bool invoke_handler(platform::App& app, platform::InvokeCall& call);

}  // namespace lumiko
