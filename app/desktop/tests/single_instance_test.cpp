#include "platform/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "hang_bound.hpp"

namespace fs = std::filesystem;
using lumiko::platform::SingleInstance;

namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumiko-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    if (const char* old = g_getenv("XDG_RUNTIME_DIR")) saved_runtime = old;
    if (const char* old = g_getenv("XDG_CACHE_HOME")) saved_cache = old;
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    identifier = "test.lumiko." + std::to_string(::getpid());
  }
  void TearDown() override {
    first.reset();
    restore("XDG_RUNTIME_DIR", saved_runtime);
    restore("XDG_CACHE_HOME", saved_cache);
    fs::remove_all(dir);
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

  // Claims as the first instance and records every hand-over.
  void claim_first() {
    auto claimed = SingleInstance::claim(identifier, {"lumiko"}, first);
    ASSERT_TRUE(claimed.has_value()) << claimed.error();
    ASSERT_EQ(*claimed, SingleInstance::Outcome::First);
    first->listen([this](std::vector<std::string> args, std::string cwd) {
      handed_args = std::move(args);
      handed_cwd = std::move(cwd);
      ++handovers;
    });
  }

  // Runs the main context until `done` holds (or the hang bound has passed).
  template <class Done>
  void run_until(Done done) {
    lumiko::core::testing::eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return done();
    });
  }

  void run_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    run_until([&] { return std::chrono::steady_clock::now() >= end; });
  }

  int connect_raw() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = SingleInstance::socket_path(identifier).string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  fs::path dir;
  std::string identifier;
  std::optional<std::string> saved_runtime, saved_cache;
  std::unique_ptr<SingleInstance> first;
  std::vector<std::string> handed_args;
  std::string handed_cwd;
  std::atomic<int> handovers{0};
};

// A second start whose arguments are not UTF-8 hands over (with U+FFFD in
// their place) instead of ending by a fault.
TEST_F(SingleInstanceTest, ArgumentsThatAreNotUtf8AreHandedOverLossily) {
  claim_first();
  std::optional<std::expected<SingleInstance::Outcome, std::string>> second;
  std::thread starter([&] {
    std::unique_ptr<SingleInstance> none;
    second = SingleInstance::claim(identifier, {"lumiko", "caf\xE9"}, none);
  });
  run_until([&] { return handovers.load() > 0; });
  starter.join();
  ASSERT_TRUE(second && second->has_value()) << (second ? second->error() : "no answer");
  EXPECT_EQ(**second, SingleInstance::Outcome::HandedOver);
  EXPECT_EQ(handed_args, (std::vector<std::string>{"lumiko", "caf\uFFFD"}));
}

// A client that sends slowly never holds up the main loop: another start is
// taken while the slow one is still sending.
TEST_F(SingleInstanceTest, ASlowSenderDoesNotHoldUpTheMainLoop) {
  claim_first();
  std::atomic<bool> slow_done{false};
  std::atomic<bool> slow_connected{false};
  std::atomic<bool> stop{false};
  std::thread slow([&] {
    const int fd = connect_raw();
    slow_connected = true;
    // A byte every 300 ms, never a line end, for 6 s.
    for (int i = 0; i < 20 && !stop; ++i) {
      if (::send(fd, "[", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ::close(fd);
    slow_done = true;
  });
  while (!slow_connected) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run_for(std::chrono::milliseconds(200));  // the slow client is taken first

  std::thread starter([&] {
    std::unique_ptr<SingleInstance> none;
    (void)SingleInstance::claim(identifier, {"lumiko"}, none);
  });
  bool taken_while_slow_sends = false;
  run_until([&] {
    if (handovers.load() == 0) return false;
    taken_while_slow_sends = !slow_done;
    return true;
  });
  stop = true;
  starter.join();
  slow.join();
  EXPECT_EQ(handovers.load(), 1);
  EXPECT_TRUE(taken_while_slow_sends);
}

// A message larger than the cap is dropped and its connection closed.
TEST_F(SingleInstanceTest, AnOversizedMessageIsDropped) {
  claim_first();
  const int fd = connect_raw();
  std::atomic<bool> closed{false};
  std::thread sender([&] {
    const std::string chunk(64 * 1024, ' ');
    std::size_t sent = 0;
    while (sent <= SingleInstance::kMaxMessage + chunk.size()) {
      const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char c;
    closed = ::recv(fd, &c, 1, 0) <= 0;
  });
  run_until([&] { return closed.load(); });
  sender.join();
  ::close(fd);
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(handovers.load(), 0);
}

// Without a runtime folder the guard lives in a private folder of the user's.
TEST_F(SingleInstanceTest, AMissingRuntimeFolderFallsBackToAPrivateFolder) {
  ::setenv("XDG_RUNTIME_DIR", (dir / "missing").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  const fs::path path = SingleInstance::socket_path(identifier);
  EXPECT_EQ(path, dir / "cache" / identifier / "instance.sock");
  EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  claim_first();
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
