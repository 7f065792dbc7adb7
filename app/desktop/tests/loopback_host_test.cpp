#include "platform/loopback_host.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.hpp"
#include "hang_bound.hpp"
#include "platform/glib_bytes.hpp"

namespace fs = std::filesystem;
using lumiko::platform::LoopbackHost;

namespace {

class LoopbackHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<FakePlatform>();
    platform = owned.get();
    lumiko::platform::AppSettings settings;
    settings.assets = &empty_assets();
    app = std::make_unique<lumiko::platform::App>(std::move(owned), std::move(settings));
  }

  void start(LoopbackHost::Limits limits = {}) {
    auto started = LoopbackHost::start(*app, 0, limits);
    ASSERT_TRUE(started.has_value()) << started.error();
    host = std::move(*started);
  }

  // Runs `client` on a thread while the main context serves.
  void serve_while(const std::function<void()>& client) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      client();
      done = true;
    });
    lumiko::core::testing::eventually(
        [&] {
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return done.load();
        },
        std::chrono::milliseconds(2));
    t.join();
  }
  void serve_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // `receive_buffer`, when given, is the client's receive buffer in bytes.
  int connect_to(const std::string& address, int receive_buffer = 0) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{std::chrono::duration_cast<std::chrono::seconds>(lumiko::core::testing::hang_bound).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (receive_buffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(host->port());
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  int connect_host(int receive_buffer = 0) const { return connect_to(host->address(), receive_buffer); }

  // The host's end of the client's connection `fd` (the host serves in this process), or -1 while it has not
  // taken the connection.
  static int host_end_of(int fd) {
    sockaddr_in client{};
    socklen_t size = sizeof client;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&client), &size) != 0) return -1;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      const int candidate = std::atoi(entry.path().filename().c_str());
      sockaddr_in peer{};
      socklen_t peer_size = sizeof peer;
      if (candidate != fd && ::getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0 &&
          peer.sin_family == AF_INET && peer.sin_port == client.sin_port && peer.sin_addr.s_addr == client.sin_addr.s_addr)
        return candidate;
    }
    return -1;
  }

  // Answers each call with as many bytes as its command names (a pattern of them), keeping a Kept (counted in
  // `alive`) until the answer is handed to its writer (or dropped); `answered`, when given, counts the answers, and
  // `on_its_way` the answers not yet gone out whole.
  struct Kept {
    explicit Kept(std::atomic<int>* counted) : alive(counted) { ++*alive; }
    ~Kept() { --*alive; }
    std::atomic<int>* alive;
  };
  void answer_bytes(std::atomic<int>& alive, std::atomic<int>* answered = nullptr,
                    std::atomic<int>* on_its_way = nullptr) {
    app->invoke_handler = [&alive, answered, on_its_way](lumiko::platform::App&, lumiko::platform::InvokeCall& call) {
      call.reply.keep_until_handed_over(std::make_shared<Kept>(&alive));
      if (on_its_way) call.reply.keep_until_sent(std::make_shared<Kept>(on_its_way));
      if (answered) ++*answered;
      const std::size_t size = std::stoul(call.command);
      std::vector<std::uint8_t> bytes(size);
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
      lumiko::platform::Reply answer = lumiko::platform::Reply::object();
      answer["size"] = size;
      answer["bytes"] = lumiko::platform::Reply::binary(std::move(bytes));
      call.reply.resolve(std::move(answer));
      return true;
    };
  }
  // Answers every call with `size` bytes of 7, delivered through what `delivery` makes for the call.
  void answer_through(std::size_t size, std::function<std::shared_ptr<lumiko::platform::Delivery>()> delivery) {
    app->invoke_handler = [size, delivery = std::move(delivery)](lumiko::platform::App&,
                                                                 lumiko::platform::InvokeCall& call) {
      call.reply.deliver_through(delivery());
      lumiko::platform::Reply answer = lumiko::platform::Reply::object();
      answer["bytes"] = lumiko::platform::Reply::binary(std::vector<std::uint8_t>(size, 7));
      call.reply.resolve(std::move(answer));
      return true;
    };
  }
  // The body of an answer of answer_through, whole.
  static std::size_t whole_body(std::size_t size) {
    return 4 + std::string(R"({"value":{},"bytes":[["bytes",)").size() + std::to_string(size).size() +
           std::string("]]}").size() + size;
  }
  // The call that answer_bytes answers with `size` bytes.
  std::string bytes_call(std::size_t size) const {
    return "POST /__ipc/invoke HTTP/1.1\r\nHost: " + host->host() + "\r\nCookie: lumiko-token=" + host->token() +
           "\r\nLumiko-Page: p\r\nLumiko-Command: " + std::to_string(size) +
           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  }
  // The call that answer_bytes answers with `size` bytes, on a connection with the given buffers, small at both
  // ends unless told: the host's writes then wait for room after a few kilobytes, and each of the reader's reads
  // makes a little room (a large send buffer only makes room again once a third of it is free). -1 when it could
  // not be made.
  int bytes_call_on_buffers(std::size_t size, int receive_buffer = 4096, int send_buffer = 4096) {
    const int fd = connect_host(receive_buffer);
    if (fd < 0) return -1;
    int host_fd = -1;
    turn_until([&] { return (host_fd = host_end_of(fd)) >= 0; });
    const std::string call = bytes_call(size);
    if (host_fd < 0 || ::setsockopt(host_fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer) != 0 ||
        ::send(fd, call.data(), call.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(call.size())) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // One turn of the loop: the main context's sources, then what was posted to the loop.
  void turn() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    platform->loop_.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Turns the loop until `done` holds; false once the hang bound has passed.
  template <class Done>
  bool turn_until(Done done) {
    return lumiko::core::testing::eventually(
        [&] {
          if (done()) return true;
          turn();
          return false;
        },
        std::chrono::milliseconds(0));
  }

  struct Answer {
    std::string text;     // what came before the end or the time-out
    bool closed = false;  // the server ended the connection (not a time-out)
  };
  // Reads until the server closes the connection or the hang bound passes without a byte.
  static Answer read_all(int fd) {
    Answer a;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        a.text.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      a.closed = n == 0 || errno == ECONNRESET;
      return a;
    }
  }
  static void send_text(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  std::string request(const std::string& target, const std::string& extra = "") const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host->host() + "\r\nCookie: lumiko-token=" + host->token() +
           "\r\n" + extra + "\r\n";
  }
  // One request on a connection of its own; the answer as far as it came.
  Answer exchange(const std::string& text) {
    Answer a;
    serve_while([&] {
      const int fd = connect_host();
      ASSERT_GE(fd, 0);
      send_text(fd, text);
      a = read_all(fd);
      ::close(fd);
    });
    return a;
  }

  // Reads an answer beside the test: its head, then `bytes_per_read` every 50 ms (0: none; kAll: everything, as it
  // comes) until let go, then what is left until the connection ends.
  class PacedReader {
   public:
    static constexpr std::size_t kAll = std::size_t(-1);
    PacedReader(int fd, std::size_t bytes_per_read)
        : thread_([this, fd, bytes_per_read] {
            char byte = 0;
            while (!answer.text.ends_with("\r\n\r\n") && ::recv(fd, &byte, 1, 0) == 1) answer.text.push_back(byte);
            head_read = true;
            std::vector<char> buffer(bytes_per_read == kAll ? 1 : std::max<std::size_t>(bytes_per_read, 1));
            while (bytes_per_read != kAll && !let_go) {
              if (bytes_per_read) {
                const ssize_t n = ::recv(fd, buffer.data(), bytes_per_read, MSG_DONTWAIT);
                if (n == 0) break;
                if (n > 0) answer.text.append(buffer.data(), static_cast<std::size_t>(n));
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // What was handed to the connection before it ended, then its end.
            const auto rest = read_all(fd);
            answer.text += rest.text;
            answer.closed = rest.closed;
            finished = true;
          }) {}
    ~PacedReader() {
      let_go = true;
      if (thread_.joinable()) thread_.join();
    }
    // The answer as read, once `finished`.
    const Answer& read() {
      thread_.join();
      return answer;
    }

    std::atomic<bool> head_read{false}, let_go{false}, finished{false};

   private:
    Answer answer;
    std::thread thread_;
  };
  // Lets the reader go (the host has ended its connection, or gave up on doing so) and gives what it read.
  Answer finish_reading(PacedReader& reader, int fd) {
    reader.let_go = true;
    turn_until([&] { return reader.finished.load(); });
    Answer a = reader.read();
    ::close(fd);
    return a;
  }

  FakePlatform* platform = nullptr;  // the app's
  std::unique_ptr<lumiko::platform::App> app;
  std::unique_ptr<LoopbackHost> host;
};

// Browsers keep cookies per host, not per port: the token cookie must never
// be one that every server on 127.0.0.1 receives.
TEST_F(LoopbackHostTest, ServesOnALoopbackAddressOfItsOwn) {
  start();
  EXPECT_NE(host->address(), "127.0.0.1");
  EXPECT_TRUE(host->address().starts_with("127.")) << host->address();
  EXPECT_EQ(host->origin(), "http://" + host->address() + ":" + std::to_string(host->port()));
  auto wrong_host = exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) +
                             "\r\nCookie: lumiko-token=" + host->token() + "\r\n\r\n");
  EXPECT_TRUE(wrong_host.text.starts_with("HTTP/1.1 421")) << wrong_host.text;
}

// Every connection ends after its reply: none is left open for libsoup to
// keep half-closed, and the count of open connections goes back to zero.
TEST_F(LoopbackHostTest, ConnectionsEndAfterTheirReply) {
  start();
  const auto open_files = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  serve_for(std::chrono::milliseconds(50));
  const auto before = open_files();
  for (int i = 0; i < 20; ++i) {
    auto a = exchange(request("/none", "Connection: keep-alive\r\n"));
    ASSERT_TRUE(a.text.starts_with("HTTP/1.1 404")) << a.text;
    ASSERT_TRUE(a.closed) << "the connection stayed open";
  }
  serve_for(std::chrono::milliseconds(100));
  EXPECT_EQ(open_files(), before);
  EXPECT_EQ(host->connections(), 0u);
}

// Headers that never finish, and more connections than the cap, are cut.
TEST_F(LoopbackHostTest, SlowHeadersAndConnectionsBeyondTheCapAreCut) {
  LoopbackHost::Limits limits;
  limits.header_seconds = 1;
  limits.max_connections = 3;
  start(limits);

  Answer slow;
  serve_while([&] {
    const int fd = connect_host();
    send_text(fd, "GET / HTTP/1.1\r\n");
    slow = read_all(fd);
    ::close(fd);
  });
  EXPECT_TRUE(slow.closed) << "slow headers were waited for without end";

  limits.header_seconds = 60;
  host.reset();
  start(limits);
  std::vector<int> idle;
  Answer beyond, after;
  serve_while([&] {
    for (int i = 0; i < 3; ++i) {
      idle.push_back(connect_host());
      send_text(idle.back(), "GET / HT");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int fd = connect_host();
    send_text(fd, request("/none"));
    beyond = read_all(fd);
    ::close(fd);
    for (int f : idle) ::close(f);
  });
  EXPECT_TRUE(beyond.closed);
  EXPECT_EQ(beyond.text, "") << "a connection beyond the cap was served";
  serve_for(std::chrono::milliseconds(200));
  after = exchange(request("/none"));
  EXPECT_TRUE(after.text.starts_with("HTTP/1.1 404")) << "connections are taken again: " << after.text;
}

// Host, token and body size are judged when the headers arrive: a token-less
// request announcing a huge body is cut without reading any of it, a small
// one is answered and its body never kept.
TEST_F(LoopbackHostTest, RequestsAreJudgedByTheirHeadersBeforeAnyBody) {
  LoopbackHost::Limits limits;
  limits.max_body = 1 << 20;
  start(limits);
  auto huge = exchange("POST /__ipc/invoke HTTP/1.1\r\nHost: " + host->host() +
                       "\r\nContent-Type: application/json\r\nContent-Length: 268435456\r\n\r\n");
  EXPECT_TRUE(huge.closed) << "the body was waited for";
  EXPECT_EQ(huge.text, "");
  auto too_big = exchange("POST /__ipc/invoke HTTP/1.1\r\nHost: " + host->host() +
                          "\r\nCookie: lumiko-token=" + host->token() + "\r\nContent-Length: 2097152\r\n\r\n");
  EXPECT_TRUE(too_big.closed) << "the body was waited for";
  EXPECT_EQ(too_big.text, "");
  auto small = exchange("POST /__ipc/invoke HTTP/1.1\r\nHost: " + host->host() + "\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_TRUE(small.text.starts_with("HTTP/1.1 403")) << small.text;
}

// A long answer is written to its connection beside the event loop: it arrives
// whole, with the small answer's head, while the loop does nothing, and what
// the answer keeps is let go once it is out. A small one goes the usual way.
TEST_F(LoopbackHostTest, LongAnswersAreWrittenBesideTheLoop) {
  std::atomic<int> alive{0};
  answer_bytes(alive);
  start();
  for (const std::size_t size : {std::size_t(1000), std::size_t(24) << 20}) {
    const int fd = connect_host();
    ASSERT_GE(fd, 0);
    send_text(fd, bytes_call(size));
    // The loop turns until the answer's first byte arrives; a long one's rest then comes while it stands still.
    Answer a;
    std::atomic<bool> started{false}, finished{false};
    std::thread reader([&] {
      char first = 0;
      if (::recv(fd, &first, 1, 0) == 1) a.text.push_back(first);
      started = true;
      const Answer rest = read_all(fd);
      a.text += rest.text;
      a.closed = rest.closed;
      finished = true;
    });
    turn_until([&] { return size > 1000 ? started.load() : finished.load(); });
    reader.join();
    ::close(fd);
    ASSERT_TRUE(a.closed) << size;
    const auto body_at = a.text.find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos) << a.text.substr(0, 200);
    const std::string head = a.text.substr(0, body_at);
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("Content-Type: application/x-lumiko-parts"), std::string::npos) << head;
    const std::string body = a.text.substr(body_at + 4);
    const std::string json_head = R"({"value":{"size":)" + std::to_string(size) + R"(},"bytes":[["bytes",)" +
                                  std::to_string(size) + "]]}";
    ASSERT_EQ(body.size(), 4 + json_head.size() + size) << head;
    EXPECT_EQ(body.substr(4, json_head.size()), json_head);
    bool same = true;
    for (std::size_t i = 0; i < size && same; ++i)
      same = static_cast<std::uint8_t>(body[4 + json_head.size() + i]) == static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(same) << size;
    turn_until([&] { return alive == 0; });
    EXPECT_EQ(alive.load(), 0) << size;
  }
}

// What an answer keeps until handed over (a turn for large reads) bounds reading and building it, not its way out:
// it is let go as soon as the answer's bytes are handed to the connection's writer, while two readers that read
// nothing still hold their long answers, and with them what the answers keep until sent (a place among the large
// answers in memory); each answer then still goes out whole, and lets that go.
TEST_F(LoopbackHostTest, WhatAnAnswerKeepsIsLetGoOnceItsBytesAreHandedToTheWriter) {
  std::atomic<int> alive{0};
  std::atomic<int> answered{0};
  std::atomic<int> on_their_way{0};
  answer_bytes(alive, &answered, &on_their_way);
  start();  // each answer has two minutes to go out
  constexpr std::size_t kSize = std::size_t(24) << 20;
  std::vector<int> readers;
  for (int i = 0; i < 2; ++i) {
    const int fd = connect_host(4096);
    ASSERT_GE(fd, 0);
    send_text(fd, bytes_call(kSize));
    readers.push_back(fd);
  }
  // The kept things go once both answers are with their writers, whose readers read nothing.
  turn_until([&] { return answered == 2 && alive == 0; });
  EXPECT_EQ(answered.load(), 2);
  EXPECT_EQ(alive.load(), 0) << "what an answer keeps waits for its reader";
  EXPECT_EQ(on_their_way.load(), 2) << "an answer not yet read let go of its place";
  EXPECT_EQ(host->connections(), 2u) << "a reader was cut";
  for (const int fd : readers) {
    const Answer a = read_all(fd);
    ::close(fd);
    EXPECT_TRUE(a.closed);
    const auto body_at = a.text.find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos) << a.text.substr(0, 200);
    EXPECT_TRUE(a.text.starts_with("HTTP/1.1 200 OK\r\n")) << a.text.substr(0, 200);
    EXPECT_GT(a.text.size() - body_at - 4, kSize) << "the answer came in part";
  }
  // The writers let the answers go once they are out.
  turn_until([&] { return on_their_way == 0; });
  EXPECT_EQ(on_their_way.load(), 0) << "an answer gone out whole kept its place";
}

// Readers that stop reading long answers, more of them than the blocking pool has threads, hold none of its
// threads: work of every other page still runs there while they read nothing and their answers are still on their
// way.
TEST_F(LoopbackHostTest, ReadersThatStopReadingHoldNoThread) {
  std::atomic<int> alive{0};
  std::atomic<int> on_their_way{0};
  answer_bytes(alive, nullptr, &on_their_way);
  start();  // each answer has two minutes to go out
  constexpr int kReaders = 20;  // the blocking pool has 16 threads
  std::vector<int> readers;
  for (int i = 0; i < kReaders; ++i) {
    const int fd = connect_host(4096);
    ASSERT_GE(fd, 0);
    send_text(fd, bytes_call(std::size_t(8) << 20));
    readers.push_back(fd);
    // Taken before the next connects: the host takes connections as its loop turns.
    turn_until([&] { return on_their_way == i + 1 && alive == 0; });
  }
  ASSERT_EQ(alive.load(), 0) << "an answer not handed to its writer";

  std::atomic<bool> ran{false};
  app->runtime().post_blocking([&] { ran = true; });
  turn_until([&] { return ran.load(); });
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(on_their_way.load(), kReaders) << "the blocking work ran only once answers were let go";
  EXPECT_EQ(host->connections(), std::size_t(kReaders)) << "the blocking work ran only once readers were cut";
  for (const int fd : readers) ::close(fd);
  turn_until([&] { return on_their_way == 0; });
  EXPECT_EQ(on_their_way.load(), 0) << "the answers of readers gone were kept";
}

// A long answer has a deadline for the whole of it, and its reader is cut then however it paces its reads: one that
// stops after the head, and one that takes a little now and then (so that each write finds a little room), find
// the connection ended, and the writer has let the answer go, long before the answer could have gone out.
TEST_F(LoopbackHostTest, ALongAnswerIsCutAtItsDeadlineHoweverItsReaderPacesItself) {
  std::atomic<int> alive{0};
  answer_bytes(alive);
  LoopbackHost::Limits limits;
  limits.answer_seconds = 1;
  start(limits);
  constexpr std::size_t kSize = std::size_t(8) << 20;
  struct Case {
    const char* reader;
    std::size_t bytes_per_read;  // after the head, every 50 ms; 0: none
  };
  const Case cases[] = {{"stops after the head", 0}, {"trickles", 256}};
  for (const auto& c : cases) {
    const int fd = bytes_call_on_buffers(kSize);
    ASSERT_GE(fd, 0) << c.reader;
    PacedReader reader(fd, c.bytes_per_read);
    // The writer ends the connection once its deadline has passed.
    const bool given_up = turn_until([&] { return reader.head_read && host->connections() == 0; });
    const Answer a = finish_reading(reader, fd);
    EXPECT_TRUE(given_up) << c.reader << ": the answer was still being written";
    EXPECT_TRUE(a.closed) << c.reader;
    EXPECT_TRUE(a.text.starts_with("HTTP/1.1 200 OK\r\n")) << c.reader << ": " << a.text.substr(0, 200);
    EXPECT_LT(a.text.size(), kSize) << c.reader << ": the whole answer went out";
  }
}

// A long answer whose reader has stopped taking it (it stops after the head, or takes a little now and then) gives
// way when its answer is wanted elsewhere: its reader is cut long before its deadline. A reader that reads on is
// never cut, and a stopped one whose answer is not wanted keeps it until a nudge finds it wanted.
TEST_F(LoopbackHostTest, AStoppedReaderIsCutWhenItsAnswerGivesWay) {
  constexpr std::size_t kSize = std::size_t(8) << 20;
  constexpr std::size_t kAll = PacedReader::kAll;
  std::atomic<int> asked{0};
  std::atomic<bool> wanted{false};
  std::shared_ptr<lumiko::platform::Delivery> delivery;
  answer_through(kSize, [&] {
    return delivery = std::make_shared<lumiko::platform::Delivery>([&] {
             ++asked;
             return wanted.load();
           });
  });
  LoopbackHost::Limits limits;
  // Only giving way ends an answer here.
  limits.answer_seconds = 600;
  limits.idle_seconds = 600;
  limits.stalled_seconds = 2;
  start(limits);
  struct Case {
    const char* reader;
    std::size_t bytes_per_read;  // after the head, every 50 ms; 0: none; kAll: everything, as it comes
    bool wanted;                 // from the start; else once the writer has asked, then nudged
  };
  const Case cases[] = {{"stops after the head", 0, true},
                        {"trickles", 256, true},
                        {"stops after the head, not wanted at first", 0, false},
                        {"reads on", kAll, true}};
  for (const auto& c : cases) {
    asked = 0;
    wanted = c.wanted;
    const int fd = bytes_call_on_buffers(kSize);
    ASSERT_GE(fd, 0) << c.reader;
    PacedReader reader(fd, c.bytes_per_read);
    if (!c.wanted) {
      turn_until([&] { return asked > 0; });
      EXPECT_GT(asked.load(), 0) << c.reader << ": the writer never asked";
      EXPECT_EQ(host->connections(), 1u) << c.reader << ": an answer not wanted elsewhere gave way";
      wanted = true;
      delivery->nudge();
    }
    const bool ended = turn_until([&] { return host->connections() == 0; });
    const Answer a = finish_reading(reader, fd);
    EXPECT_TRUE(ended) << c.reader << ": the answer was still being written";
    EXPECT_TRUE(a.closed) << c.reader;
    EXPECT_TRUE(a.text.starts_with("HTTP/1.1 200 OK\r\n")) << c.reader << ": " << a.text.substr(0, 200);
    const auto body_at = a.text.find("\r\n\r\n");
    const std::size_t whole = whole_body(kSize);
    if (c.bytes_per_read == kAll) {
      EXPECT_EQ(a.text.size() - body_at - 4, whole) << c.reader << ": a reader that reads on was cut";
    } else {
      EXPECT_LT(a.text.size() - body_at - 4, whole) << c.reader << ": the whole answer went out";
    }
    delivery.reset();
  }
}

// A reader is judged by what it takes, not by what its connection's send buffer accepts: behind a large send buffer
// (the kernel wakes a writer only once a third of it is free, seconds apart for a steady reader) readers that take
// four and sixteen times what counts as moving are never cut as stopped, though their answer is wanted elsewhere
// all along, and read it whole; one that stops after the head still gives way.
TEST_F(LoopbackHostTest, AReaderIsJudgedByWhatItTakes) {
  constexpr std::size_t kSize = std::size_t(3) << 20;
  std::atomic<int> asked{0};
  answer_through(kSize, [&] {
    return std::make_shared<lumiko::platform::Delivery>([&] {
      ++asked;
      return true;
    });
  });
  LoopbackHost::Limits limits;
  limits.answer_seconds = 600;
  limits.idle_seconds = 600;
  // 64 KiB a second counts as moving.
  limits.stalled_seconds = 1;
  start(limits);
  struct Case {
    const char* reader;
    std::size_t bytes_per_read;  // after the head, every 50 ms; 0: none
    bool whole;
  };
  const Case cases[] = {{"stops after the head", 0, false},
                        {"takes 256 KiB a second", 256 * 1024 / 20, true},
                        {"takes 1 MiB a second", 1024 * 1024 / 20, true}};
  const std::size_t whole = whole_body(kSize);
  for (const auto& c : cases) {
    asked = 0;
    const int fd = bytes_call_on_buffers(kSize, 64 * 1024, 1 << 20);
    ASSERT_GE(fd, 0) << c.reader;
    PacedReader reader(fd, c.bytes_per_read);
    const bool ended = turn_until([&] { return host->connections() == 0; });
    const Answer a = finish_reading(reader, fd);
    EXPECT_TRUE(ended) << c.reader << ": the answer was still being written";
    EXPECT_TRUE(a.text.starts_with("HTTP/1.1 200 OK\r\n")) << c.reader << ": " << a.text.substr(0, 200);
    const std::size_t body = a.text.size() - a.text.find("\r\n\r\n") - 4;
    if (c.whole) {
      EXPECT_EQ(body, whole) << c.reader << ": cut as stopped after " << body << " bytes, asked " << asked << " times";
    } else {
      EXPECT_LT(body, whole) << c.reader << ": the whole answer went out";
    }
  }
}

// The large answers on their way hold no more than the host's budget together. An answer that would pass it makes
// room by cutting the readers that have stopped, the one stopped longest first; when only readers that read on hold
// it, the new answer is refused in words and let go at once.
TEST_F(LoopbackHostTest, AnswersOnTheirWayHoldNoMoreThanTheBudget) {
  constexpr std::size_t kSize = std::size_t(8) << 20;
  std::atomic<int> held{0};
  std::atomic<int> stopped{0};
  answer_through(kSize, [&] {
    ++held;
    // Asked once its reader has stopped; wanted nowhere else.
    return std::shared_ptr<lumiko::platform::Delivery>(new lumiko::platform::Delivery([&] {
                                                         ++stopped;
                                                         return false;
                                                       }),
                                                       [&](lumiko::platform::Delivery* delivery) {
                                                         --held;
                                                         delete delivery;
                                                       });
  });
  LoopbackHost::Limits limits;
  limits.answer_seconds = 600;
  limits.idle_seconds = 600;
  limits.stalled_seconds = 2;
  limits.answers_bytes = 2 * kSize + (std::size_t(1) << 20);  // two of them
  start(limits);
  std::vector<int> fds;
  std::vector<std::unique_ptr<PacedReader>> readers;
  // A reader that reads nothing after the head (0), or 4 KiB every 50 ms, far more than counts as moving.
  const auto call_with = [&](std::size_t bytes_per_read) {
    fds.push_back(bytes_call_on_buffers(kSize));
    readers.push_back(std::make_unique<PacedReader>(fds.back(), bytes_per_read));
    return turn_until([&] { return readers.back()->head_read.load(); });
  };
  // Whether the host still has the reader's connection open.
  const auto open = [&](std::size_t reader) { return host_end_of(fds[reader]) >= 0; };
  ASSERT_TRUE(call_with(0) && call_with(0));
  ASSERT_TRUE(turn_until([&] { return stopped == 2; }));
  EXPECT_EQ(held.load(), 2);
  // Each of two readers that read on makes room by cutting the reader stopped longest.
  ASSERT_TRUE(call_with(4096));
  EXPECT_FALSE(open(0)) << "the reader stopped longest was not cut";
  EXPECT_TRUE(open(1)) << "a reader stopped for less long was cut";
  ASSERT_TRUE(call_with(4096));
  EXPECT_FALSE(open(1)) << "a stopped reader held its answer past the budget";
  EXPECT_EQ(held.load(), 2) << "the answers on their way hold more than the budget";
  // Only readers that read on hold it now: a fifth answer is refused.
  ASSERT_TRUE(call_with(0));
  const Answer refused = finish_reading(*readers[4], fds[4]);
  EXPECT_TRUE(refused.text.starts_with("HTTP/1.1 503 ")) << refused.text.substr(0, 200);
  EXPECT_TRUE(refused.text.ends_with("\r\n\r\nToo many requests are waiting. Try again in a few minutes."))
      << refused.text.substr(0, 200);
  EXPECT_TRUE(turn_until([&] { return held == 2; })) << "a refused answer was kept";
  EXPECT_TRUE(open(2) && open(3)) << "an answer whose reader reads on was cut";
  for (std::size_t i = 0; i < 4; ++i) {
    const Answer a = finish_reading(*readers[i], fds[i]);
    EXPECT_EQ(a.text.size() > kSize, i >= 2) << "reader " << i << " read " << a.text.size() << " bytes";
  }
  EXPECT_TRUE(turn_until([&] { return held == 0; }));
}

// A call knows when its caller closes the connection while the call waits for its answer; a caller that keeps its
// connection open is answered as ever.
TEST_F(LoopbackHostTest, ACallKnowsWhenItsCallerClosesTheConnection) {
  std::vector<lumiko::platform::InvokeCall> calls;
  app->invoke_handler = [&](lumiko::platform::App&, lumiko::platform::InvokeCall& call) {
    calls.push_back(call);
    return true;
  };
  start();
  const int going = connect_host();
  const int staying = connect_host();
  ASSERT_GE(going, 0);
  ASSERT_GE(staying, 0);
  send_text(going, bytes_call(1));
  turn_until([&] { return calls.size() == 1; });
  send_text(staying, bytes_call(2));
  turn_until([&] { return calls.size() == 2; });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].reply.abandoned()) << "before its caller went";
  ::close(going);
  EXPECT_TRUE(turn_until([&] { return calls[0].reply.abandoned(); })) << "the closed connection went unnoticed";
  EXPECT_FALSE(calls[1].reply.abandoned()) << "a caller still there";
  for (auto& call : calls) call.reply.resolve("done");
  Answer a;
  std::atomic<bool> read{false};
  std::thread reader([&] {
    a = read_all(staying);
    read = true;
  });
  turn_until([&] { return read.load(); });
  reader.join();
  ::close(staying);
  EXPECT_TRUE(a.text.starts_with("HTTP/1.1 200 OK\r\n")) << a.text;
  EXPECT_TRUE(a.text.ends_with("\"done\"")) << a.text;
}

// The token in the address sends the browser on to a path of our own origin,
// never to another host.
TEST_F(LoopbackHostTest, TheTokenRedirectStaysOnOurOrigin) {
  start();
  struct Case {
    std::string target, location;
  };
  const Case cases[] = {
      {"/index.html?token=", "/index.html"},
      {"//evil.example/?token=", "/evil.example/"},
      {"/\\evil.example/?token=", "/evil.example/"},
      {"///evil.example?token=", "/evil.example"},
  };
  for (const auto& c : cases) {
    auto a = exchange("GET " + c.target + host->token() + " HTTP/1.1\r\nHost: " + host->host() + "\r\n\r\n");
    EXPECT_TRUE(a.text.starts_with("HTTP/1.1 303")) << c.target << ": " << a.text;
    EXPECT_NE(a.text.find("\r\nLocation: " + c.location + "\r\n"), std::string::npos) << c.target << ": " << a.text;
  }
}

// The host file is a fresh file of mode 0600: never one that was there, never
// written through a link.
TEST_F(LoopbackHostTest, TheHostFileIsFreshAndPrivate) {
  char pattern[] = "/tmp/lumiko-host-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  std::ofstream(dir / "victim") << "precious";
  fs::create_symlink(dir / "victim", dir / "host.json.tmp");
  std::ofstream(dir / "host.json") << "old";
  fs::permissions(dir / "host.json",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ::setenv("LUMIKO_LOOPBACK_HOST", "0", 1);
  ::setenv("LUMIKO_LOOPBACK_HOST_FILE", (dir / "host.json").c_str(), 1);
  host = LoopbackHost::start_from_environment(*app);
  ::unsetenv("LUMIKO_LOOPBACK_HOST");
  ::unsetenv("LUMIKO_LOOPBACK_HOST_FILE");
  ASSERT_TRUE(host);
  std::ifstream victim(dir / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "precious");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "host.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream file(dir / "host.json");
  const std::string text(std::istreambuf_iterator<char>(file), {});
  EXPECT_NE(text.find(host->token()), std::string::npos);
  fs::remove_all(dir);
}

// A test in a browser puts the program's own web view away: only with the token, only for a window there is, and
// only the view: the window itself stays shown.
TEST_F(LoopbackHostTest, ATestPutsAWindowsWebViewAway) {
  lumiko::platform::WindowRecord record;
  record.label = "main";
  record.visible = true;
  ASSERT_TRUE(platform->create_window(record).has_value());
  start();
  const auto post = [&](const std::string& body, bool with_token = true) {
    return exchange("POST /__test/webview-shown HTTP/1.1\r\nHost: " + host->host() + "\r\n" +
                    (with_token ? "Cookie: lumiko-token=" + host->token() + "\r\n" : std::string()) +
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body)
        .text;
  };
  struct Case {
    std::string body;
    bool with_token;
    std::string status;
  };
  const Case refused[] = {
      {R"({"window":"main","shown":false})", false, "HTTP/1.1 403"},
      {R"({"window":"main"})", true, "HTTP/1.1 400"},
      {R"({"window":"main","shown":"no"})", true, "HTTP/1.1 400"},
      {R"({"window":"other","shown":false})", true, "HTTP/1.1 404"},
  };
  for (const auto& c : refused) {
    const std::string answer = post(c.body, c.with_token);
    EXPECT_TRUE(answer.starts_with(c.status)) << c.body << ": " << answer;
  }
  EXPECT_TRUE(platform->webviews.empty());
  const std::string answer = post(R"({"window":"main","shown":false})");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  const auto& main = *platform->windows.at("main");
  EXPECT_FALSE(main.webview_visible);
  EXPECT_TRUE(main.visible);
  EXPECT_EQ(platform->webviews, (WebviewJournal{{"main", false}}));
}

}  // namespace

// An answer's pieces as handed to libsoup and WebKit: in order, and never an empty one (libsoup refuses those
// with a critical warning, once for every empty answer).
TEST(AnswerParts, EmptyPiecesAreLeftOut) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    Bytes body;
    std::vector<Bytes> tail;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {{}, {}, {}},
      {{'o', 'k'}, {}, {"ok"}},
      {{}, {{'a'}}, {"a"}},
      {{'a', 'b'}, {{}, {'c'}, {}}, {"ab", "c"}},
  };
  for (const auto& c : cases) {
    lumiko::platform::Response r;
    r.body = c.body;
    r.tail = c.tail;
    auto keep = std::make_shared<int>(0);
    r.keep = keep;
    std::vector<std::string> got;
    for (GBytes* part : lumiko::platform::take_parts(r)) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(part, &size));
      got.emplace_back(data, size);
      g_bytes_unref(part);
    }
    EXPECT_EQ(got, c.parts);
    EXPECT_EQ(keep.use_count(), 1) << "what the answer keeps is let go with its last piece";
  }
}
