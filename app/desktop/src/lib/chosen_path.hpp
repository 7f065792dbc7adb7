#pragma once
// Paths that pages name for commands that read or write a file the user
// picked: the one check every such command makes before touching the path.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
// read, built or on their way to pages at once, so their memory is bounded
// however slowly pages read them; at most kLargeAnswersPerPage of them for one
// page. An answer whose reader has stopped taking it gives way to a call of
// another page that waits for its place (see platform::Delivery), so pages
// whose readers stop reading never hold another page's reads for long.
inline constexpr std::size_t kLargeAnswersAtOnce = kLargeReadsAtOnce + 1;
inline constexpr std::size_t kLargeAnswersPerPage = kLargeAnswersAtOnce - 1;
// The calls that wait for a place, from one page and from every page together;
// more are refused.
inline constexpr std::size_t kLargeAnswersWaitingPerPage = 32;
inline constexpr std::size_t kLargeAnswersWaiting = 2 * kLargeAnswersWaitingPerPage;

// The places of the large answers. A call waits for its place without a
// thread, in the order asked; a call whose page holds its share waits only for
// its own page's answers. Outlives every place it gives.
class LargeAnswerPlaces {
 public:
  // Held while it lives; the answer's writer asks it whether to give way.
  using Place = std::shared_ptr<platform::Delivery>;
  // Hands `go` a place for an answer to `page` (compared by address, kept
  // alive while its places are): at once, on this thread, when one is free
  // for it, else on the thread that gives one back. False, and `go` dropped,
  // when too many calls wait. A call whose caller has gone while it waits
  // (reply.abandoned()) is answered so and dropped, `go` never called.
  bool ask(std::shared_ptr<const void> page, const platform::Responder& reply, std::function<void(Place)> go);

 private:
  struct Waiting {
    std::shared_ptr<const void> page;
    platform::Responder reply;
    std::function<void(Place)> go;
  };
  struct Held {
    const void* page = nullptr;
    std::weak_ptr<platform::Delivery> delivery;
    bool giving_way = false;
  };
  // A place for `page`, counted; the caller holds the lock and finds it free.
  Place take_locked(const std::shared_ptr<const void>& page);
  void give_back(std::uint64_t id);
  bool give_way(std::uint64_t id);
  // The places `page` holds; `staying`: not counting those giving way.
  std::size_t held_by_locked(const void* page, bool staying) const;
  bool free_for_locked(const void* page) const;
  // Takes the waiting calls whose callers have gone out of the queue, into `gone`.
  void drop_abandoned_locked(std::vector<Waiting>& gone);

  std::mutex mutex_;
  std::map<std::uint64_t, Held> held_;
  std::uint64_t next_id_ = 0;
  std::deque<Waiting> waiting_;
};

// The program's places.
LargeAnswerPlaces& large_answer_places();

}  // namespace lumiko
