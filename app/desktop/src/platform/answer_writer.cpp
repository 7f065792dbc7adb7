#include "platform/answer_writer.hpp"

#include <glib-unix.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

namespace lumiko::platform {

namespace {

// A reader has stopped when it took less than this in the last stalled time.
constexpr std::size_t kMovingBytes = 64 * 1024;
// The most one answer writes in one turn of the writer, so that the others get theirs.
constexpr std::size_t kTurnBytes = std::size_t(1) << 20;

}  // namespace

struct AnswerWriter::Answer {
  GIOStream* connection = nullptr;
  GSocket* socket = nullptr;
  int fd = -1;
  std::string head;
  Response response;
  // What is left to write: the head, the body, the tail's parts.
  std::vector<std::span<const std::uint8_t>> pieces;
  std::size_t piece = 0;
  std::size_t at = 0;
  // What it holds, counted in the writer's budget.
  std::size_t bytes = 0;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::steady_clock::duration idle{};
  std::chrono::steady_clock::duration stalled_after{};
  // The bytes handed to the connection, and those its reader has taken of them
  // (acknowledged by its end), with when that last grew.
  std::size_t written = 0;
  std::size_t taken = 0;
  std::chrono::steady_clock::time_point taken_at;
  // When the reader last took kMovingBytes within a stalled time; the current
  // such time began at `window`, with `mark` bytes taken.
  std::chrono::steady_clock::time_point moved;
  std::chrono::steady_clock::time_point window;
  std::size_t mark = 0;
  // Asked only once at each stop of its reader, unless nudged.
  bool asked = false;
  GSource* writable = nullptr;
  GSource* timer = nullptr;

  ~Answer() {
    for (GSource* source : {writable, timer}) {
      if (!source) continue;
      g_source_destroy(source);
      g_source_unref(source);
    }
    if (response.delivery) response.delivery->on_nudge(nullptr);
    if (connection) {
      g_io_stream_close(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (socket) g_object_unref(socket);
  }
};

AnswerWriter::AnswerWriter(std::size_t budget, std::string refusal)
    : budget_(budget), refusal_(std::move(refusal)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    // What is still being written goes with the writer, its connections closed.
    answers_.clear();
    g_main_context_pop_thread_default(context_);
  });
}

AnswerWriter::~AnswerWriter() {
  on_writer([loop = loop_] { g_main_loop_quit(loop); });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void AnswerWriter::on_writer(std::function<void()> work) {
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

std::span<const std::uint8_t> bytes_of(const auto& text) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

void AnswerWriter::write(GIOStream* connection, GSocket* socket, std::string head, Response response, Times times) {
  auto answer = std::make_shared<Answer>();
  answer->connection = connection;
  answer->socket = socket;
  answer->fd = g_socket_get_fd(socket);
  answer->head = std::move(head);
  answer->response = std::move(response);
  const auto now = std::chrono::steady_clock::now();
  answer->deadline = now + std::chrono::seconds(times.answer_seconds);
  answer->idle = std::chrono::seconds(times.idle_seconds);
  // At least a second, so that the writer looks at its readers no more often.
  answer->stalled_after = std::chrono::seconds(std::max(times.stalled_seconds, 1u));
  answer->taken_at = answer->moved = answer->window = now;
  answer->pieces.push_back(bytes_of(answer->head));
  answer->pieces.push_back(bytes_of(answer->response.body));
  for (const auto& part : answer->response.tail) answer->pieces.push_back(bytes_of(part));
  answer->bytes = answer->head.size() + answer->response.size();
  // A call that starts waiting for what the answer holds wakes the writer to ask again.
  if (auto& delivery = answer->response.delivery)
    delivery->on_nudge([this, weak = std::weak_ptr<Answer>(answer)] {
      on_writer([this, weak] {
        if (auto nudged = weak.lock()) {
          nudged->asked = false;
          pump(nudged);
        }
      });
    });
  on_writer([this, answer] {
    admit(answer);
    answer->writable =
        pumping(g_unix_fd_source_new(answer->fd, static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP)), answer, true);
    pump(answer);
  });
}

namespace {

// Brings up to date what the reader has taken: the bytes written less those
// its end has not acknowledged yet (on loopback, an acknowledgement means its
// receive buffer took them, and that buffer makes room as the reader reads).
// The send buffer's room would say nothing of it: the kernel wakes a writer
// only once a third of the buffer is free, a steady reader's several seconds.
void take_stock(AnswerWriter::Answer& a, std::chrono::steady_clock::time_point now) {
  int queued = 0;
  const std::size_t unacknowledged = ::ioctl(a.fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
  const std::size_t taken = a.written - std::min(a.written, unacknowledged);
  if (taken > a.taken) {
    a.taken = taken;
    a.taken_at = now;
  }
  if (a.taken - a.mark >= kMovingBytes) {
    a.moved = a.window = now;
    a.mark = a.taken;
    a.asked = false;
  } else if (now >= a.window + a.stalled_after) {
    // What it took before this stalled time counts no more.
    a.window = now;
    a.mark = a.taken;
  }
}

}  // namespace

void AnswerWriter::admit(const std::shared_ptr<Answer>& answer) {
  if (held_ + answer->bytes > budget_ && !answers_.empty()) {
    // Room is made by cutting the readers that have stopped, the one stopped longest first.
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Answer>> stopped;
    for (const auto& other : answers_) {
      take_stock(*other, now);
      if (now >= other->moved + other->stalled_after) stopped.push_back(other);
    }
    std::ranges::sort(stopped, {}, [](const auto& other) { return other->moved; });
    for (const auto& other : stopped) {
      if (held_ + answer->bytes <= budget_) break;
      finish(other);
    }
  }
  if (held_ + answer->bytes > budget_ && !answers_.empty()) {
    // No room: the refusal goes out instead, and what the answer holds is let go now.
    Answer& a = *answer;
    if (a.response.delivery) a.response.delivery->on_nudge(nullptr);
    a.response = Response{};
    a.head.clear();
    a.pieces = {bytes_of(refusal_)};
    a.bytes = refusal_.size();
  }
  answers_.insert(answer);
  held_ += answer->bytes;
}

namespace {

// What a source of the writer's context wakes.
struct WriterWake {
  AnswerWriter* writer;
  std::weak_ptr<AnswerWriter::Answer> answer;
};

}  // namespace

gboolean AnswerWriter::wake(gpointer data) {
  const auto* woken = static_cast<WriterWake*>(data);
  if (const auto answer = woken->answer.lock()) woken->writer->pump(answer);
  return G_SOURCE_CONTINUE;
}

gboolean AnswerWriter::wake_on_descriptor(int, GIOCondition, gpointer data) { return wake(data); }

GSource* AnswerWriter::pumping(GSource* source, const std::shared_ptr<Answer>& answer, bool descriptor) {
  g_source_set_callback(source, descriptor ? G_SOURCE_FUNC(wake_on_descriptor) : &wake, new WriterWake{this, answer},
                        [](gpointer data) { delete static_cast<WriterWake*>(data); });
  g_source_attach(source, context_);
  return source;
}

void AnswerWriter::pump(const std::shared_ptr<Answer>& answer) {
  if (!answers_.contains(answer)) return;
  Answer& a = *answer;
  const auto now = std::chrono::steady_clock::now();
  take_stock(a, now);
  if (now >= a.deadline || (a.idle.count() > 0 && now >= a.taken_at + a.idle)) return finish(answer);
  if (a.response.delivery && now >= a.moved + a.stalled_after && !a.asked) {
    if (a.response.delivery->give_way()) return finish(answer);
    a.asked = true;
  }
  // As much as there is room for, up to this turn's share.
  for (std::size_t turn = 0; a.piece < a.pieces.size() && turn < kTurnBytes;) {
    const auto piece = a.pieces[a.piece];
    if (a.at == piece.size()) {
      ++a.piece;
      a.at = 0;
      continue;
    }
    const ssize_t sent = ::send(a.fd, piece.data() + a.at, std::min(piece.size() - a.at, kTurnBytes - turn),
                                MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return finish(answer);
    }
    const auto accepted = static_cast<std::size_t>(sent);
    a.at += accepted;
    a.written += accepted;
    turn += accepted;
  }
  if (a.piece == a.pieces.size()) return finish(answer);
  // The next time to look again: the deadline, the idle time, or the end of
  // the current stalled time, when what the reader took is judged.
  auto next = std::min(a.deadline, a.window + a.stalled_after);
  if (a.idle.count() > 0) next = std::min(next, a.taken_at + a.idle);
  if (a.timer) {
    g_source_destroy(a.timer);
    g_source_unref(a.timer);
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
  a.timer = pumping(g_timeout_source_new(static_cast<guint>(std::clamp<long long>(wait, 0, G_MAXUINT))), answer, false);
}

void AnswerWriter::finish(const std::shared_ptr<Answer>& answer) {
  if (answers_.erase(answer)) held_ -= answer->bytes;
}

}  // namespace lumiko::platform
