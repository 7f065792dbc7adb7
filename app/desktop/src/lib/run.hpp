#pragma once

namespace lumiko {

// The exit code of a process that ended by a fault (also when the generated
// configuration cannot be made).
inline constexpr int kFaultExitCode = 101;

// The program's entry: builds the context, the application and runs the event
// loop. Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace lumiko
