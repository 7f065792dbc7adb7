#pragma once

// The wall clock as a seam, so tests can fix the time stamps in file names.

#include <chrono>
#include <cstdint>
#include <functional>

namespace lumiko::core {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The system's wall clock.
WallClock system_wall_clock();

// Whole seconds since 1970 (UTC); 0 for a time before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time);

// Whole milliseconds since 1970 (UTC); 0 for a time before 1970.
std::uint64_t unix_milliseconds(std::chrono::system_clock::time_point time);

}  // namespace lumiko::core
