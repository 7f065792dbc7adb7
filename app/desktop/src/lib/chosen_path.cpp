#include "lib/chosen_path.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <semaphore>

#include "lumiko/core/error.hpp"

namespace lumiko {
namespace {

std::counting_semaphore<kLargeReadsAtOnce>& large_reads() {
  static std::counting_semaphore<kLargeReadsAtOnce> turns(kLargeReadsAtOnce);
  return turns;
}

}  // namespace

std::expected<std::filesystem::path, std::string> chosen_path(Cmd& c, const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected("a path can't hold a zero character");
  const std::filesystem::path chosen(path);
  if (!chosen.is_absolute()) return std::unexpected(path + ": not an absolute path");
  if (!c.app.chosen_paths().allows(c.window(), path)) {
    return std::unexpected(path + ": not a file chosen in this window's file dialog");
  }
  struct stat st {};
  if (::stat(chosen.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(core::path_message(chosen, "not a file"));
  } else if (errno != ENOENT) {
    return std::unexpected(core::path_message(chosen, core::last_os_error().message));
  }
  return chosen;
}

LargeReadTurn::LargeReadTurn() { large_reads().acquire(); }
LargeReadTurn::~LargeReadTurn() { large_reads().release(); }

bool LargeAnswerPlaces::free_for_locked(const void* page) const {
  if (held_total_ >= kLargeAnswersAtOnce) return false;
  const auto it = held_.find(page);
  return it == held_.end() || it->second < kLargeAnswersPerPage;
}

LargeAnswerPlaces::Place LargeAnswerPlaces::take_locked(const std::shared_ptr<const void>& page) {
  ++held_[page.get()];
  ++held_total_;
  // The place keeps its page alive, so that no other page takes its address meanwhile.
  return Place(nullptr, [this, page](void*) { give_back(page.get()); });
}

bool LargeAnswerPlaces::ask(std::shared_ptr<const void> page, std::function<void(Place)> go) {
  Place place;
  {
    std::lock_guard lock(mutex_);
    // A call of a page with calls waiting waits behind them; calls of other
    // pages that wait hold their page's share, which leaves this one's free.
    const auto waiting = static_cast<std::size_t>(
        std::ranges::count(waiting_, page.get(), [](const Waiting& w) { return w.page.get(); }));
    if (waiting == 0 && free_for_locked(page.get())) {
      place = take_locked(page);
    } else {
      if (waiting_.size() >= kLargeAnswersWaiting || waiting >= kLargeAnswersWaitingPerPage) return false;
      waiting_.push_back({std::move(page), std::move(go)});
      return true;
    }
  }
  go(std::move(place));
  return true;
}

void LargeAnswerPlaces::give_back(const void* page) {
  std::function<void(Place)> go;
  Place place;
  {
    std::lock_guard lock(mutex_);
    if (auto it = held_.find(page); it != held_.end() && --it->second == 0) held_.erase(it);
    --held_total_;
    // The first call waiting that a place is free for now.
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (!free_for_locked(it->page.get())) continue;
      place = take_locked(it->page);
      go = std::move(it->go);
      waiting_.erase(it);
      break;
    }
  }
  if (go) go(std::move(place));
}

LargeAnswerPlaces& large_answer_places() {
  // Never destroyed: an answer still on its way at the exit gives its place back after the statics are gone.
  static auto* places = new LargeAnswerPlaces;
  return *places;
}

}  // namespace lumiko
