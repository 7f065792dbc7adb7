#pragma once
// One running instance per user: the first start holds a lock and listens on a
// local socket; a later start hands its arguments over and ends.
#include <expected>
#include <filesystem>
#include <functional>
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

  static std::filesystem::path socket_path(std::string_view identifier);

 private:
  SingleInstance(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  int lock_fd_;
  int listen_fd_;
  Handler handler_;
};

}  // namespace lumiko::platform
