/*
 * Keeps one instance per user through a file lock, and passes a later start's arguments and folder
 * to the first over a local socket. claim either takes the lock and opens the socket, or sends one
 * line of JSON and waits for "ok". The first instance must then call listen, which accepts and
 * reads senders on the GLib main loop. Each sender is a Client in clients_, and finish is the one
 * way out for it, whether its message came, it timed out, grew too large or the guard is being
 * destroyed.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace lumiko::platform {
namespace {

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// The path must fit sun_path with its closing zero, so a path as long as the array is already
// refused: with Linux's 108 bytes, 107 is the longest.
bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// A socket may take part of the data per call, so this goes on from where the last write stopped.
// An expired send timeout counts as failure.
bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Gives what came before the line end, the limit, the end of the stream or an error, without
// telling which; the caller has to compare the text.
std::string read_line(int fd, std::size_t limit) {
  std::string out;
  char c;
  while (out.size() < limit) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    out.push_back(c);
  }
  return out;
}

std::string valid_utf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// Two seconds for each single read or write, so that a running instance that hangs can't hang this
// start too.
void set_timeouts(int fd) {
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

// One hand-over in progress: read without blocking the main loop, with one
// deadline for the whole message and a cap on its size.
struct SingleInstance::Client {
  SingleInstance* owner = nullptr;
  int fd = -1;
  std::string bytes;
  // Ids of the client's two main loop sources; 0 means there is none for finish to remove.
  guint watch = 0;
  guint deadline = 0;
};

std::filesystem::path SingleInstance::socket_path(std::string_view identifier) {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  // A relative path or a missing folder is passed over, as the two starts must arrive at the same
  // socket.
  if (runtime && *runtime && g_path_is_absolute(runtime) && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    return std::filesystem::path(runtime) / (std::string(identifier) + ".sock");
  }
  // No runtime folder: a private folder of the user's own (never a shared
  // one such as /tmp, where another user could take the name first).
  const std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / std::string(identifier);
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder / "instance.sock";
}

std::expected<SingleInstance::Outcome, std::string> SingleInstance::claim(std::string_view identifier,
                                                                          const std::vector<std::string>& args,
                                                                          std::unique_ptr<SingleInstance>& guard) {
  const auto path = socket_path(identifier);
  const auto lock_path = path.string() + ".lock";
  // The lock has a file of its own because the socket file is removed and made anew. The kernel
  // drops the lock when its holder ends, even by a crash, so a leftover file blocks no later
  // start.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected(lock_path + ": " + os_error(errno));
  sockaddr_un addr;
  if (!make_address(path, addr)) {
    ::close(lock_fd);
    return std::unexpected(path.string() + ": path too long for a local socket");
  }

  // The lock comes before the unlink: without it, a second start would remove the socket of the
  // running instance. With it, whatever sits at the path is a leftover, which bind would refuse as
  // already in use.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
      // Kept now, since the close calls below may change errno.
      int err = errno;
      if (fd >= 0) ::close(fd);
      ::close(lock_fd);
      return std::unexpected(path.string() + ": " + os_error(err));
    }
    ::chmod(path.c_str(), 0600);
    // The guard now owns both descriptors, and the lock lasts as long as it does.
    guard.reset(new SingleInstance(lock_fd, fd));
    return Outcome::First;
  }
  ::close(lock_fd);

  // Another instance holds the lock: hand over, giving it a moment to start listening.
  char cwd_buf[4096];
  const std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "";
  // Arguments and the folder name need not be UTF-8; the message must be.
  std::vector<std::string> valid_args;
  for (const auto& arg : args) valid_args.push_back(valid_utf8(arg));
  // JSON escapes line ends inside strings, so the one raw '\n' marks the end of the message even
  // when an argument holds a line break.
  const std::string message = nlohmann::json{{"args", valid_args}, {"cwd", valid_utf8(cwd)}}.dump() + "\n";
  int last_error = 0;
  // Up to 50 tries 100 ms apart, about five seconds, each with a new socket. Only a failed connect
  // is tried again: once connected, a missing "ok" ends the attempt, so the start isn't delivered
  // twice.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(os_error(errno));
    set_timeouts(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = write_all(fd, message) && read_line(fd, 16) == "ok";
      ::close(fd);
      if (ok) return Outcome::HandedOver;
      return std::unexpected("lumiko is already running (it holds " + lock_path +
                             ") but did not take this start; quit it, or end its process, and start again");
    }
    last_error = errno;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::unexpected("lumiko is already running (it holds " + lock_path + ") but can't be reached (" +
                         os_error(last_error) + "); quit it, or end its process, and start again");
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}

// The listening source goes first so that no new client can arrive. finish erases the client it is
// given, which ends the loop, and with false it calls no handler. The socket file stays; the next
// first instance unlinks it.
SingleInstance::~SingleInstance() {
  if (listen_source_) g_source_remove(listen_source_);
  while (!clients_.empty()) finish(clients_.begin()->second.get(), false);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Ends a client and frees it, so the pointer is dead afterwards. A source callback that calls this
// must first set its own id to 0 and then return G_SOURCE_REMOVE, or its source would be removed
// twice.
void SingleInstance::finish(Client* client, bool deliver) {
  if (client->watch) g_source_remove(client->watch);
  if (client->deadline) g_source_remove(client->deadline);
  std::vector<std::string> args;
  std::string cwd;
  bool handed_over = false;
  if (deliver) {
    const auto end = client->bytes.find('\n');
    // Without a line end, end is npos and the whole text is parsed. With false, bad JSON gives a
    // discarded value instead of an exception; that is no object, so the sender gets no "ok".
    auto message = nlohmann::json::parse(client->bytes.substr(0, end), nullptr, false);
    if (message.is_object()) {
      handed_over = true;
      // Parts of the wrong type are left out without refusing the message: {"args":["a",1]}
      // delivers "a" and an empty folder.
      if (auto a = message.find("args"); a != message.end() && a->is_array()) {
        for (const auto& arg : *a)
          if (arg.is_string()) args.push_back(arg.get<std::string>());
      }
      if (auto c = message.find("cwd"); c != message.end() && c->is_string()) cwd = c->get<std::string>();
    }
    // The answer is three bytes: it fits the socket's buffer, no wait.
    if (handed_over) write_all(client->fd, "ok\n");
  }
  ::close(client->fd);
  clients_.erase(client->fd);  // frees the client
  // Runs last, from values that no longer depend on the client, so the sender already has its
  // answer however long the handler takes.
  if (handed_over && handler_) handler_(std::move(args), std::move(cwd));
}

void SingleInstance::listen(Handler handler) {
  handler_ = std::move(handler);
  // The socket has been listening since claim, so a sender that came earlier waits in its queue
  // and is accepted once the main loop runs, if its own two seconds last that long.
  listen_source_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint fd, GIOCondition, gpointer self) -> gboolean {
        auto* me = static_cast<SingleInstance*>(self);
        // Non-blocking, so that the read loop below ends with EAGAIN when the data runs out
        // instead of stopping the main loop.
        const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) return G_SOURCE_CONTINUE;
        // Closing at once gives the sender an end of stream instead of "ok", so it reports a
        // failed hand-over.
        if (me->clients_.size() >= kMaxClients) {
          ::close(accepted);
          return G_SOURCE_CONTINUE;
        }
        auto owned = std::make_unique<Client>();
        Client* client = owned.get();
        client->owner = me;
        client->fd = accepted;
        // The map owns the client; the raw pointer held by the two sources stays good until
        // finish, which removes both before erasing it.
        me->clients_[accepted] = std::move(owned);
        client->watch = g_unix_fd_add(
            accepted, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
            [](gint, GIOCondition, gpointer data) -> gboolean {
              auto* c = static_cast<Client*>(data);
              char buffer[4096];
              for (;;) {
                const ssize_t n = ::read(c->fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
                if (n <= 0) break;  // the sender is done (or failed): take what came
                c->bytes.append(buffer, static_cast<std::size_t>(n));
                // Checked after each block, so at most one buffer of 4096 bytes goes past the cap
                // before the client is dropped.
                if (c->bytes.size() > kMaxMessage) {
                  c->watch = 0;
                  c->owner->finish(c, false);
                  return G_SOURCE_REMOVE;
                }
                if (c->bytes.find('\n') != std::string::npos) break;
              }
              c->watch = 0;
              c->owner->finish(c, true);
              return G_SOURCE_REMOVE;
            },
            client);
        // Runs once from the accept and isn't renewed by arriving bytes, so a slow sender can't
        // hold its place among the clients.
        client->deadline = g_timeout_add(
            kDeadlineMs,
            [](gpointer data) -> gboolean {
              auto* c = static_cast<Client*>(data);
              c->deadline = 0;
              c->owner->finish(c, false);
              return G_SOURCE_REMOVE;
            },
            client);
        return G_SOURCE_CONTINUE;
      },
      this);
}

}  // namespace lumiko::platform
