#pragma once
// Writes the loopback host's large answers to their connections, each as far
// as its connection has room, on one thread of its own that never waits for a
// reader: readers that stop hold no thread (the blocking pool's threads stay
// free for the work of every page), and the copying into the connections
// stays off the event loop. A reader is judged by what it takes: the bytes its
// end has acknowledged, not those its connection's send buffer accepted. The
// answers being written hold at most a budget of bytes together.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/http.hpp"

namespace lumiko::platform {

class AnswerWriter {
 public:
  // How long an answer has: in all (`answer_seconds`), without a byte taken
  // (`idle_seconds`, 0: no bound), and with its reader stopped before it is
  // asked whether to give way, when it has a delivery (`stalled_seconds`).
  struct Times {
    unsigned answer_seconds = 120;
    unsigned idle_seconds = 0;
    unsigned stalled_seconds = 4;
  };

  // `budget`: the bytes the answers being written may hold together;
  // `refusal`: the whole message that goes out in place of an answer there is
  // no room for.
  AnswerWriter(std::size_t budget, std::string refusal);
  // Ends the writes still going, their connections closed.
  ~AnswerWriter();
  AnswerWriter(const AnswerWriter&) = delete;
  AnswerWriter& operator=(const AnswerWriter&) = delete;

  // Writes `head`, then the answer's body and its tail, to the connection
  // (taken, with a reference to its socket), then closes it; cuts the reader
  // once its time has passed, or once it has stopped and the answer's delivery
  // gives way. The answer, and what it holds until sent, is let go then.
  // When the answers being written would hold more than the budget with this
  // one, those whose readers have stopped are cut, the one stopped longest
  // first, until it fits; if it still does not, the refusal goes out in its
  // place and the answer is let go at once.
  void write(GIOStream* connection, GSocket* socket, std::string head, Response answer, Times times);

  struct Answer;

 private:
  // Runs `work` on the writer's thread.
  void on_writer(std::function<void()> work);
  void pump(const std::shared_ptr<Answer>& answer);
  // Attaches `source` to the writer's context, pumping `answer` each time it fires (a descriptor's source, or a timer).
  GSource* pumping(GSource* source, const std::shared_ptr<Answer>& answer, bool descriptor);
  static gboolean wake(gpointer data);
  static gboolean wake_on_descriptor(int fd, GIOCondition condition, gpointer data);
  void finish(const std::shared_ptr<Answer>& answer);
  // Takes `answer` among those being written, within the budget (see write).
  void admit(const std::shared_ptr<Answer>& answer);

  const std::size_t budget_;
  const std::string refusal_;
  GMainContext* context_;
  GMainLoop* loop_;
  // The answers being written, and the bytes they hold; the writer's thread's own.
  std::set<std::shared_ptr<Answer>> answers_;
  std::size_t held_ = 0;
  std::thread thread_;
};

}  // namespace lumiko::platform
