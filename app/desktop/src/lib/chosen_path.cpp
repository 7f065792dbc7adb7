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

std::size_t LargeAnswerPlaces::held_by_locked(const void* page, bool staying) const {
  return static_cast<std::size_t>(std::ranges::count_if(held_, [page, staying](const auto& held) {
    return held.second.page == page && !(staying && held.second.giving_way);
  }));
}

bool LargeAnswerPlaces::free_for_locked(const void* page) const {
  return held_.size() < kLargeAnswersAtOnce && held_by_locked(page, false) < kLargeAnswersPerPage;
}

LargeAnswerPlaces::Place LargeAnswerPlaces::take_locked(const std::shared_ptr<const void>& page) {
  const std::uint64_t id = next_id_++;
  // The place keeps its page alive, so that no other page takes its address meanwhile.
  Place place(new platform::Delivery([this, id] { return give_way(id); }), [this, id, page](platform::Delivery* delivery) {
    give_back(id);
    delete delivery;
  });
  held_.emplace(id, Held{page.get(), place, false});
  return place;
}

void LargeAnswerPlaces::drop_abandoned_locked(std::vector<Waiting>& gone) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (!it->reply.abandoned()) {
      ++it;
      continue;
    }
    gone.push_back(std::move(*it));
    it = waiting_.erase(it);
  }
}

bool LargeAnswerPlaces::ask(std::shared_ptr<const void> page, const platform::Responder& reply,
                            std::function<void(Place)> go) {
  Place place;
  std::vector<Waiting> gone;
  // The answers of other pages on their way, woken to ask whether to give way.
  std::vector<Place> others;
  bool asked = true;
  {
    std::lock_guard lock(mutex_);
    drop_abandoned_locked(gone);
    // A call of a page with calls waiting waits behind them; calls of other
    // pages that wait hold their page's share, which leaves this one's free.
    const auto waiting = static_cast<std::size_t>(
        std::ranges::count(waiting_, page.get(), [](const Waiting& w) { return w.page.get(); }));
    if (waiting == 0 && free_for_locked(page.get())) {
      place = take_locked(page);
    } else if (waiting_.size() >= kLargeAnswersWaiting || waiting >= kLargeAnswersWaitingPerPage) {
      asked = false;
    } else {
      for (const auto& [id, held] : held_)
        if (held.page != page.get())
          if (auto delivery = held.delivery.lock()) others.push_back(std::move(delivery));
      waiting_.push_back({std::move(page), reply, std::move(go)});
    }
  }
  for (const auto& call : gone) call.reply.reject(kCallerGone);
  for (const auto& other : others) other->nudge();
  // The last of them may be given back here, with the lock let go.
  others.clear();
  if (place) go(std::move(place));
  return asked;
}

bool LargeAnswerPlaces::give_way(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto self = held_.find(id);
  if (self == held_.end()) return false;
  if (self->second.giving_way) return true;
  // The places free once those giving way are back, and the calls of other
  // pages waiting that could take one then, each page's up to its share.
  const auto leaving = static_cast<std::size_t>(
      std::ranges::count_if(held_, [](const auto& held) { return held.second.giving_way; }));
  const std::size_t room = kLargeAnswersAtOnce - (held_.size() - leaving);
  std::map<const void*, std::size_t> taking;
  std::size_t could_go = 0;
  for (const Waiting& w : waiting_) {
    if (w.page.get() == self->second.page || w.reply.abandoned()) continue;
    auto& taken = taking[w.page.get()];
    if (held_by_locked(w.page.get(), true) + taken >= kLargeAnswersPerPage) continue;
    ++taken;
    ++could_go;
  }
  if (could_go <= room) return false;
  self->second.giving_way = true;
  return true;
}

void LargeAnswerPlaces::give_back(std::uint64_t id) {
  std::function<void(Place)> go;
  Place place;
  std::vector<Waiting> gone;
  {
    std::lock_guard lock(mutex_);
    held_.erase(id);
    drop_abandoned_locked(gone);
    // The first call waiting that a place is free for now.
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (!free_for_locked(it->page.get())) continue;
      place = take_locked(it->page);
      go = std::move(it->go);
      waiting_.erase(it);
      break;
    }
  }
  for (const auto& call : gone) call.reply.reject(kCallerGone);
  if (go) go(std::move(place));
}

LargeAnswerPlaces& large_answer_places() {
  // Never destroyed: an answer still on its way at the exit gives its place back after the statics are gone.
  static auto* places = new LargeAnswerPlaces;
  return *places;
}

}  // namespace lumiko
