/*
 * Supplies the system clock as a callable and turns its time points into whole Unix seconds or
 * milliseconds.
 */
#include "lumiko/core/wall_clock.hpp"

namespace lumiko::core {

WallClock system_wall_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  // Times before 1970 become 0 first, since -1 cast to unsigned would be a huge time.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t unix_milliseconds(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace lumiko::core
