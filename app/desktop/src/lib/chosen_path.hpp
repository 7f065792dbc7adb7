#pragma once
// Paths that pages name for commands that read or write a file the user
// picked: the one check every such command makes before touching the path.
#include <expected>
#include <filesystem>
#include <string>

#include "lib/command.hpp"

namespace lumiko {

// `path` when the calling window's file dialog answered it in this run, it
// is absolute and holds no zero byte, and what stands there now (following
// a link) is a regular file or nothing; otherwise the text that says why not.
std::expected<std::filesystem::path, std::string> chosen_path(Cmd& c, const std::string& path);

// At most this many large reads (imports, picked files, SoundSwitch venue
// files) run at once; more wait for a turn on their pool thread.
inline constexpr std::ptrdiff_t kLargeReadsAtOnce = 2;

// Holds one turn for a large read while it lives.
class LargeReadTurn {
 public:
  LargeReadTurn();
  ~LargeReadTurn();
  LargeReadTurn(const LargeReadTurn&) = delete;
  LargeReadTurn& operator=(const LargeReadTurn&) = delete;
};

}  // namespace lumiko
