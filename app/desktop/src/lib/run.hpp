#pragma once

namespace lumiko {

// The program's entry: builds the context, the application and runs the event
// loop. Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace lumiko
