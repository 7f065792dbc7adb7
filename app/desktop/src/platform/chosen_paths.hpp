#pragma once
// The paths the user chose in a native file dialog, per window, for this run.
// A command that reads or writes a path the page names (fixture export and
// file reads, capture import, PDF export, downloads) asks the scope first:
// only a path the dialog answered to that same window is taken, so a page
// cannot make the program read or write a file the user never picked.
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumiko::platform {

class ChosenPaths {
 public:
  // The most recent choices a window keeps; older ones are forgotten.
  static constexpr std::size_t kPerWindow = 256;

  // What a dialog answered to `window`.
  void grant(const std::string& window, const std::vector<std::string>& paths);
  // Whether `path`, byte for byte, is one the dialog answered to `window`.
  bool allows(std::string_view window, std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<std::string>, std::less<>> granted_;
};

}  // namespace lumiko::platform
