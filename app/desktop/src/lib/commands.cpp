#include "lib/commands.hpp"

#include <functional>
#include <string_view>
#include <unordered_map>

namespace lumiko {
namespace {

using Command = std::function<void(platform::App&, platform::InvokeCall&)>;

const std::unordered_map<std::string_view, Command>& table() {
  static const std::unordered_map<std::string_view, Command> commands = {
  };
  return commands;
}

}  // namespace

bool invoke_handler(platform::App& app, platform::InvokeCall& call) {
  const auto& commands = table();
  auto it = commands.find(call.command);
  if (it == commands.end()) return false;
  it->second(app, call);
  return true;
}

}  // namespace lumiko
