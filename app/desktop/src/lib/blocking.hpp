#pragma once
// Runs a command's blocking work (network, files, the browser opener) on the
// runtime's blocking pool and waits for it, so that a long wait never holds
// one of the few task workers.
#include <exception>
#include <expected>
#include <string>
#include <type_traits>

#include "lib/command.hpp"

namespace lumiko {

// The work's result; a task that never ran or failed answers the runtime's
// description of that failure.
template <class F>
auto on_blocking_pool(Cmd& c, F fn) -> std::expected<std::invoke_result_t<F>, std::string> {
  auto future = c.app.runtime().spawn_blocking(std::move(fn));
  try {
    return future.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the background task failed: ") + e.what());
  }
}

}  // namespace lumiko
