#pragma once
// The command table: every command the UI may call, by exact name.
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace lumiko {

// Takes a call whose name is one of our commands (true) or declines it (false).
bool invoke_handler(platform::App& app, platform::InvokeCall& call);

// Runs a call of `spec` where the command says it runs, and answers it (the table's
// commands go through invoke_handler).
struct CommandSpec;
void run_command(platform::App& app, platform::InvokeCall& call, const CommandSpec& spec);

// The largest arguments a call of the command may have, in bytes.
std::size_t call_body_limit(std::string_view command);

// The names in the table.
std::vector<std::string_view> command_names();

}  // namespace lumiko
