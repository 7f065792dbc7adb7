#pragma once
// Runs a command's blocking work (network, files, the browser opener) on the
// runtime's blocking pool and waits for it, so that a long wait never holds
// one of the few task workers.
#include <expected>
#include <future>
#include <string>
#include <type_traits>

#include "lib/command.hpp"

namespace lumiko {

// The work's result. A task the runtime dropped answers the runtime's
// description of that; a fault inside the work stays a fault, as it does in a
// command the table runs on the blocking pool.
template <class F>
auto on_blocking_pool(Cmd& c, F fn) -> std::expected<std::invoke_result_t<F>, std::string> {
  auto future = c.app.runtime().spawn_blocking(std::move(fn));
  try {
    return future.get();
  } catch (const std::future_error& e) {
    return std::unexpected(std::string("the background task failed: ") + e.what());
  }
}

// The same for work that answers the command itself.
template <class F>
CommandResult command_on_blocking_pool(Cmd& c, F work) {
  auto done = on_blocking_pool(c, std::move(work));
  if (!done) return std::unexpected(nlohmann::json(done.error()));
  return std::move(*done);
}

}  // namespace lumiko
