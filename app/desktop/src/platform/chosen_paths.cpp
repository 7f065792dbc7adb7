/*
 * Keeps a bounded list of paths for each window, with one mutex guarding both granting and asking.
 */
#include "platform/chosen_paths.hpp"

#include <algorithm>

namespace lumiko::platform {

void ChosenPaths::grant(const std::string& window, const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  auto& kept = granted_[window];
  for (const auto& path : paths) {
    // Choosing a path again moves it to the newest end, so it is stored once and forgotten last.
    std::erase(kept, path);
    kept.push_back(path);
    if (kept.size() > kPerWindow) kept.pop_front();
  }
}

bool ChosenPaths::allows(std::string_view window, std::string_view path) const {
  std::lock_guard lock(mutex_);
  const auto it = granted_.find(window);
  return it != granted_.end() && std::find(it->second.begin(), it->second.end(), path) != it->second.end();
}

}  // namespace lumiko::platform
