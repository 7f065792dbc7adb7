#pragma once

#include <chrono>
#include <thread>

namespace lumiko::core::testing {

// How long a test waits for something that is sure to come. Only a hang takes
// this long: the libraries' tests run beside the program's at a lower priority
// and may get a small share of a processor for minutes, so a wait's bound says
// nothing about speed.
inline constexpr std::chrono::minutes hang_bound{10};

// Asks `done` every `step` until it holds: false only once the hang bound has
// passed. A `done` that works while it asks (turns a loop) may take no step.
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto hung = std::chrono::steady_clock::now() + hang_bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > hung) return false;
    if (step.count() > 0) std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace lumiko::core::testing
