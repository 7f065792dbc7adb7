#pragma once
// Keeps a web view's clicks behind the keys typed before them.
//
// WebKitGTK passes a key on to its page only once the page has taken the key before it, while pointer events go at
// once: when the page is busier than the typing, a click overtakes the keys still waiting, and they land in the
// field the click focused. The platform counts the key presses it passes to the view, the page counts the keydowns
// it takes; a button press that comes while keys are outstanding is held, with every event after it, in order, until
// the page has taken them.
//
// A key the page never sees (kept by an input method or by WebKit itself) must not hold clicks for good. While events
// are held the platform asks the page, again and again, for its count: a page that answers, yet has taken no key for
// the bound (a second), lets what is held go, and the counts start again from the page's; so does a question that
// fails, and a new document in the view. The bound runs only while the page answers: a page busy for long holds the
// click for as long as it holds the keys.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace lumiko::platform {

template <class Event>
class KeyOrder {
 public:
  using Clock = std::chrono::steady_clock;
  explicit KeyOrder(std::chrono::milliseconds bound = std::chrono::seconds(1)) : bound_(bound) {}

  enum class Kind {
    Key,     // a key press: counted as it goes on to the view
    Press,   // a button's first press: held while keys are outstanding
    Follow,  // what follows a press or a key (double and triple presses, releases, motion, key releases)
  };

  // Whether the event has to wait: a press while keys are outstanding, anything behind what is held already.
  bool must_hold(Kind kind) const { return !held_.empty() || (kind == Kind::Press && outstanding() > 0); }

  // Takes an event that must wait (after must_hold answered true).
  void hold(Kind kind, Event event) {
    if (held_.empty()) {
      stalled_since_.reset();
      taken_at_answer_ = taken_;
    }
    held_.push_back(Held{kind, std::move(event)});
  }

  // A key press went on to the view.
  void key_passed() { ++passed_; }

  // The page's count of the keydowns it took since its document started. Answers the events that may go now, in order.
  std::vector<Event> page_took(std::uint64_t count) {
    note(count);
    return release();
  }

  // A question for the page's count to ask now, if any: one at a time, only while something is held. The number
  // identifies the document it goes to.
  std::optional<std::uint64_t> question() {
    if (held_.empty() || asking_) return std::nullopt;
    asking_ = true;
    return document_;
  }

  // The page's answer (none when the question failed), come at `now`. Answers the events that may go now, in order.
  std::vector<Event> page_answered(std::uint64_t document, std::optional<std::uint64_t> count, Clock::time_point now) {
    if (document != document_) return {};
    asking_ = false;
    if (!count) {
      resynchronise();
      return release();
    }
    note(*count);
    if (taken_ != taken_at_answer_) {
      taken_at_answer_ = taken_;
      stalled_since_.reset();
    } else if (!stalled_since_) {
      stalled_since_ = now;
    } else if (now - *stalled_since_ >= bound_) {
      resynchronise();
    }
    return release();
  }

  // The view shows a new document: its count starts at none, and everything held goes, in order.
  std::vector<Event> page_changed() {
    ++document_;
    asking_ = false;
    passed_ = taken_ = 0;
    std::vector<Event> out;
    for (auto& h : held_) {
      if (h.kind == Kind::Key) ++passed_;
      out.push_back(std::move(h.event));
    }
    held_.clear();
    return out;
  }

  std::uint64_t outstanding() const { return passed_ - taken_; }
  bool holding() const { return !held_.empty(); }

 private:
  struct Held {
    Kind kind;
    Event event;
  };

  // A count may come late from a document the view no longer shows: never more than was passed.
  void note(std::uint64_t count) {
    if (count > passed_) count = passed_;
    if (count > taken_) taken_ = count;
  }

  void resynchronise() {
    passed_ = taken_;
    stalled_since_.reset();
  }

  // The held events from the front up to a press that still has keys before it; the keys among them count as passed.
  std::vector<Event> release() {
    std::vector<Event> out;
    while (!held_.empty()) {
      Held& front = held_.front();
      if (front.kind == Kind::Press && outstanding() > 0) break;
      if (front.kind == Kind::Key) ++passed_;
      out.push_back(std::move(front.event));
      held_.pop_front();
    }
    if (!out.empty() && !held_.empty()) {
      stalled_since_.reset();
      taken_at_answer_ = taken_;
    }
    return out;
  }

  std::deque<Held> held_;
  std::uint64_t passed_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t document_ = 0;
  std::uint64_t taken_at_answer_ = 0;
  std::chrono::milliseconds bound_;
  std::optional<Clock::time_point> stalled_since_;
  bool asking_ = false;
};

}  // namespace lumiko::platform
