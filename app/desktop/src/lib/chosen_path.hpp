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

// At most this many large answers (a venues file of up to 64 MiB each) are
// read, built or on their way to a page at once, so their memory is bounded
// however slowly pages read them; more wait on their pool thread. One more
// than the read turns: readers that stop reading hold theirs until their
// connections are cut, and reads still go on beside them.
inline constexpr std::ptrdiff_t kLargeAnswersAtOnce = kLargeReadsAtOnce + 1;

// Holds one place for a large answer while it lives.
class LargeAnswerPlace {
 public:
  LargeAnswerPlace();
  ~LargeAnswerPlace();
  LargeAnswerPlace(const LargeAnswerPlace&) = delete;
  LargeAnswerPlace& operator=(const LargeAnswerPlace&) = delete;
};

}  // namespace lumiko
