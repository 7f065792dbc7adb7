#pragma once

#include <chrono>

namespace lumiko::core::testing {

// How long a test waits for something that is sure to come. Only a hang takes
// this long: the libraries' tests run beside the program's at a lower priority
// and may get a small share of a processor for minutes, so a wait's bound says
// nothing about speed.
inline constexpr std::chrono::minutes hang_bound{10};

}  // namespace lumiko::core::testing
