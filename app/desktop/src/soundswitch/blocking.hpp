#pragma once
// Runs a SoundSwitch command's file work on the blocking pool.
#include "lib/blocking.hpp"
#include "lib/command.hpp"
#include "soundswitch/host.hpp"

namespace lumiko {

// The work's answer. A task that never ran (the runtime stopped) answers
// {kind "io", the runtime's text}; a fault inside the work is not an answer:
// it goes on as the fault it is.
template <class F>
CommandResult run_blocking(Cmd& c, F work) {
  auto done = on_blocking_pool(c, std::move(work));
  if (!done) return std::unexpected(error_reply({"io", std::move(done.error())}));
  return std::move(*done);
}

}  // namespace lumiko
