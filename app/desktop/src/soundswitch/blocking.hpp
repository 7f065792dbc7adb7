#pragma once
// Runs a SoundSwitch command's file work on the blocking pool.
#include <future>

#include "lib/command.hpp"
#include "soundswitch/host.hpp"

namespace lumiko {

// The work's answer. A task that never ran (the runtime stopped) answers
// {kind "io", the runtime's text}; a fault inside the work is not an answer:
// it goes on as the fault it is.
template <class F>
CommandResult run_blocking(Cmd& c, F work) {
  auto future = c.app.runtime().spawn_blocking(std::move(work));
  try {
    return future.get();
  } catch (const std::future_error& e) {
    return std::unexpected(error_reply({"io", e.what()}));
  }
}

}  // namespace lumiko
