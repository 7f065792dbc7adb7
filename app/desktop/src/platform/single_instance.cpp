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
#include <thread>

namespace lumiko::platform {
namespace {

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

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

void set_timeouts(int fd) {
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

std::filesystem::path SingleInstance::socket_path(std::string_view identifier) {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && g_path_is_absolute(runtime)) {
    return std::filesystem::path(runtime) / (std::string(identifier) + ".sock");
  }
  return std::filesystem::path(g_get_tmp_dir()) / (std::string(identifier) + "-" + std::to_string(getuid()) + ".sock");
}

std::expected<SingleInstance::Outcome, std::string> SingleInstance::claim(std::string_view identifier,
                                                                          const std::vector<std::string>& args,
                                                                          std::unique_ptr<SingleInstance>& guard) {
  const auto path = socket_path(identifier);
  const auto lock_path = path.string() + ".lock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected(lock_path + ": " + os_error(errno));
  sockaddr_un addr;
  if (!make_address(path, addr)) {
    ::close(lock_fd);
    return std::unexpected(path.string() + ": path too long for a local socket");
  }

  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      ::close(lock_fd);
      return std::unexpected(path.string() + ": " + os_error(err));
    }
    ::chmod(path.c_str(), 0600);
    guard.reset(new SingleInstance(lock_fd, fd));
    return Outcome::First;
  }
  ::close(lock_fd);

  // Another instance holds the lock: hand over, giving it a moment to start listening.
  char cwd_buf[4096];
  const std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "";
  const std::string message = nlohmann::json{{"args", args}, {"cwd", cwd}}.dump() + "\n";
  int last_error = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(os_error(errno));
    set_timeouts(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = write_all(fd, message) && read_line(fd, 16) == "ok";
      ::close(fd);
      if (ok) return Outcome::HandedOver;
      return std::unexpected("the running instance did not answer");
    }
    last_error = errno;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::unexpected("another instance runs but can't be reached: " + os_error(last_error));
}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::listen(Handler handler) {
  handler_ = std::move(handler);
  g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint fd, GIOCondition, gpointer self) -> gboolean {
        auto* me = static_cast<SingleInstance*>(self);
        int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return G_SOURCE_CONTINUE;
        set_timeouts(client);
        const std::string line = read_line(client, 1 << 20);
        auto message = nlohmann::json::parse(line, nullptr, false);
        std::vector<std::string> args;
        std::string cwd;
        if (message.is_object()) {
          if (message.contains("args") && message["args"].is_array()) {
            for (const auto& a : message["args"])
              if (a.is_string()) args.push_back(a.get<std::string>());
          }
          if (message.contains("cwd") && message["cwd"].is_string()) cwd = message["cwd"].get<std::string>();
        }
        write_all(client, "ok\n");
        ::close(client);
        if (message.is_object() && me->handler_) me->handler_(std::move(args), std::move(cwd));
        return G_SOURCE_CONTINUE;
      },
      this);
}

}  // namespace lumiko::platform
