/*
 * Replays short scripts of view events against a KeyOrder and checks which events come out, in
 * what order, how many keys are still outstanding and whether anything is held. `run` plays the
 * platform's part: it passes or holds each arriving event, feeds in the page's counts and answers,
 * and joins all that is released into one string. One order object carries its counts and held
 * events through a whole script, so each step depends on those before it.
 */
#include "platform/key_order.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using lumiko::platform::KeyOrder;

namespace {

using Order = KeyOrder<std::string>;
using OrderKind = Order::Kind;

// One thing that happens to a view: an event arriving, the page's count, a question asked or answered, a new document.
struct Step {
  enum Op { Arrive, Took, Ask, Answer, Unanswered, Changed } op;
  OrderKind kind = OrderKind::Follow;
  std::string name;
  // A running total for the current document, not an increase: after keys a and b, took(1) then
  // took(2) means that both were taken.
  std::uint64_t count = 0;
  int ms = 0;  // when an answer comes, in ms of the test's clock
};
Step key(std::string name) { return {Step::Arrive, OrderKind::Key, std::move(name)}; }
Step press(std::string name) { return {Step::Arrive, OrderKind::Press, std::move(name)}; }
Step follow(std::string name) { return {Step::Arrive, OrderKind::Follow, std::move(name)}; }
Step took(std::uint64_t n) { return {Step::Took, OrderKind::Follow, "", n}; }
Step answer(std::uint64_t n, int ms = 0) { return {Step::Answer, OrderKind::Follow, "", n, ms}; }
const Step ask{Step::Ask, OrderKind::Follow, "", 0, 0};
const Step unanswered{Step::Unanswered, OrderKind::Follow, "", 0, 0};
const Step changed{Step::Changed, OrderKind::Follow, "", 0, 0};

// Runs the steps as the platform does and answers the events in the order the view got them.
std::string run(Order& order, const std::vector<Step>& steps) {
  std::string got;
  const auto deliver = [&](const std::vector<std::string>& events) {
    for (const auto& e : events) got += (got.empty() ? "" : " ") + e;
  };
  std::uint64_t asked = 0;
  for (const auto& s : steps) {
    switch (s.op) {
      case Step::Arrive:
        if (order.must_hold(s.kind)) {
          order.hold(s.kind, s.name);
        } else {
          // Only keys that go straight through are reported here. Keys released later are counted
          // by the order itself: after a, P, b, Q and took(1), b comes out behind P and one key is
          // outstanding without a call from this function.
          if (s.kind == OrderKind::Key) order.key_passed();
          deliver({s.name});
        }
        break;
      case Step::Took:
        deliver(order.page_took(s.count));
        break;
      case Step::Ask: {
        const auto question = order.question();
        EXPECT_TRUE(question) << "a question while something is held";
        // Kept until the next question, so an answer scripted after a document change still
        // carries the old question's number and has to be ignored.
        asked = question.value_or(asked);
        break;
      }
      case Step::Answer:
        // The time comes from the script, so the bound can be tested to the millisecond without
        // sleeping.
        deliver(order.page_answered(asked, s.count, Order::Clock::time_point(std::chrono::milliseconds(s.ms))));
        break;
      case Step::Unanswered:
        // No count at all releases what is held at once, unlike a repeated count, which has to
        // last for the whole bound.
        deliver(order.page_answered(asked, std::nullopt, {}));
        break;
      case Step::Changed:
        deliver(order.page_changed());
        break;
    }
  }
  return got;
}

TEST(KeyOrder, ClicksWaitForTheKeysTypedBeforeThem) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* delivered;
    // Keys delivered but not yet taken. A key still held is left out: with a and b passed, c held
    // behind P and took(1), this is 1.
    std::uint64_t outstanding;
    bool holding;
  };
  // The bound is 1000 ms and runs from the first answer without progress, not from the last one
  // with it. With count 1 at 0 and again at 10, an answer at 1009 is 999 ms in and keeps P
  // waiting, while one at 1010 releases it. The passed count then falls back from 2 to the page's
  // 1, so the next key c is number 2 and took(2) frees Q.
  const Case cases[] = {
      {"no keys outstanding: a click goes through at once",
       {key("a"), key("b"), took(2), press("P"), follow("R")}, "a b P R", 0, false},
      {"keys outstanding: the click and all after it wait, in order",
       {key("a"), key("b"), press("P"), follow("M"), follow("R"), key("c"), follow("c-up"), took(1)}, "a b", 1, true},
      {"caught up: the click goes, then what came after it",
       {key("a"), key("b"), press("P"), follow("R"), key("c"), follow("c-up"), took(1), took(2)},
       "a b P R c c-up", 1, false},
      {"a click behind a held key waits for that key too",
       {key("a"), press("P"), key("b"), press("Q"), follow("R"), took(1)}, "a P b", 1, true},
      {"... and goes once the page took it", {key("a"), press("P"), key("b"), press("Q"), took(1), took(2)},
       "a P b Q", 0, false},
      {"answers that show progress keep the click waiting, however long",
       {key("a"), key("b"), key("c"), press("P"), ask, answer(1, 0), ask, answer(2, 5000)}, "a b c", 1, true},
      {"answers without progress for less than the bound keep it waiting",
       {key("a"), key("b"), press("P"), ask, answer(1, 0), ask, answer(1, 10), ask, answer(1, 1009)}, "a b", 1, true},
      {"progress starts the bound afresh",
       {key("a"), key("b"), key("c"), press("P"), ask, answer(1, 0), ask, answer(1, 10), ask, answer(2, 900), ask,
        answer(2, 1000), ask, answer(2, 1999)},
       "a b c", 1, true},
      {"answers without progress for the bound: what is held goes, the counts start again from the page's",
       {key("a"), key("b"), press("P"), ask, answer(1, 0), ask, answer(1, 10), ask, answer(1, 1010)}, "a b P", 0, false},
      {"... and the next click waits only for keys typed since",
       {key("a"), key("b"), press("P"), ask, answer(1, 0), ask, answer(1, 10), ask, answer(1, 1010), key("c"), press("Q"),
        took(2)},
       "a b P c Q", 0, false},
      {"a question left unanswered lets what is held go", {key("a"), press("P"), follow("R"), ask, unanswered},
       "a P R", 0, false},
      {"a new document lets everything go, in order, and counts its keys afresh",
       {key("a"), press("P"), key("b"), follow("R"), changed}, "a P b R", 1, false},
      {"an answer from the document before is not heard",
       {key("a"), press("P"), ask, changed, key("b"), press("Q"), answer(7), answer(7)}, "a P b", 1, true},
      {"a count beyond the keys passed (late, from the document before) is capped",
       {key("a"), changed, key("b"), took(5), press("P"), key("c"), press("Q"), took(2)}, "a b P c Q", 0, false},
  };
  for (const auto& c : cases) {
    // A fresh order for each case, since counts and held events would carry over.
    Order order;
    // Has to come before the two checks below, which read the state the script leaves behind.
    EXPECT_EQ(run(order, c.steps), c.delivered) << c.what;
    EXPECT_EQ(order.outstanding(), c.outstanding) << c.what;
    EXPECT_EQ(order.holding(), c.holding) << c.what;
  }
}

TEST(KeyOrder, AsksOneQuestionAtATimeAndOnlyWhileHolding) {
  Order order;
  EXPECT_FALSE(order.question()) << "nothing held";
  // Leaves a outstanding and P held, which is what makes a question possible.
  run(order, {key("a"), press("P")});
  const auto first = order.question();
  ASSERT_TRUE(first);
  EXPECT_FALSE(order.question()) << "the first is not answered yet";
  // A count of 0 means a is not taken yet, so P stays held and the answered question makes way for
  // a new one.
  order.page_answered(*first, 0, {});
  EXPECT_TRUE(order.question()) << "answered without the key: asked again";
}

}  // namespace
