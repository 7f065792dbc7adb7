#pragma once
// One running instance per user: the first start holds a lock and listens on a
// local socket; a later start hands its arguments over and ends.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumiko::platform {

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  enum class Outcome { First, HandedOver };

  // Claims the instance. First: this process runs; HandedOver: another instance
  // took the arguments and this process should end.
  static std::expected<Outcome, std::string> claim(std::string_view identifier, const std::vector<std::string>& args,
                                                   std::unique_ptr<SingleInstance>& guard);
  ~SingleInstance();

  // Starts taking hand-overs on the GLib main context; handler runs there.
  void listen(Handler handler);

  // In $XDG_RUNTIME_DIR when that is a folder, else in a private folder of
  // the user's cache folder.
  static std::filesystem::path socket_path(std::string_view identifier);

  // A hand-over message is read without blocking the main loop; a sender
  // gets this long for all of it, and this much room.
  static constexpr unsigned kDeadlineMs = 2000;
  static constexpr std::size_t kMaxMessage = 1 << 20;
  static constexpr std::size_t kMaxClients = 8;

 private:
  struct Client;
  SingleInstance(int lock_fd, int listen_fd);
  void finish(Client* client, bool deliver);
  int lock_fd_;
  int listen_fd_;
  unsigned listen_source_ = 0;
  Handler handler_;
  std::map<int, std::unique_ptr<Client>> clients_;
};

}  // namespace lumiko::platform
