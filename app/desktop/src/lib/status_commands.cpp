#include "lib/app_state.hpp"
#include "lib/handlers.hpp"
#include "lib/windows.hpp"

namespace lumiko {

platform::Reply status_reply(const AppState& state) {
  // The record reads every store under its own lock (the shows from their snapshot); none is held here.
  return core::to_json(build_status_snapshot(const_cast<AppState&>(state)));
}

namespace {

// A window's DMX channel as the live feed sees it. A batch the page has not
// collected yet is merged with the next one, so a page that reads slowly (or
// not at all) is owed at most one batch of every universe, however fast
// frames arrive.
class ChannelSink final : public core::FrameSink {
 public:
  explicit ChannelSink(std::shared_ptr<platform::Channel> channel) : channel_(std::move(channel)) {}
  bool send(std::vector<std::uint8_t> batch) override {
    return channel_->send_coalesced(std::move(batch), &core::merge_frame_batches);
  }

 private:
  std::shared_ptr<platform::Channel> channel_;
};

// Whose DMX channel a subscription is: the window, and what hosts its page. A window's page that subscribes again
// (a reload) replaces the window's earlier channel; a page of the same window hosted elsewhere (a browser page on
// the loopback host beside the window's own web view) is a second receiver, and neither takes the frames away
// from the other.
std::string subscriber_key(const std::string& window, const std::string& source) { return window + "@" + source; }
std::string subscriber_key(const platform::InvokeCall& call) { return subscriber_key(call.window, call.source); }

}  // namespace

CommandResult cmd_get_status(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  return status_reply(*state);
}

CommandResult cmd_subscribe_dmx(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  auto found = detail::find_arg(c.call, "onFrames", true);
  if (!found) return std::unexpected(nlohmann::json(invalid_args("onFrames", c.call.command, found.error())));
  auto channel = c.app.ipc().channel(**found, c.call);
  if (!channel) return std::unexpected(nlohmann::json(invalid_args("onFrames", c.call.command, channel.error())));
  const std::string subscriber = subscriber_key(c.call);
  // A new subscription (a reloaded page) takes the changed universes until its page asks for every frame.
  state->every_frame_wished.lock()->erase(subscriber);
  core::subscribe_dmx(*state->live_feed, subscriber, std::make_shared<ChannelSink>(*channel));
  return nullptr;
}

CommandResult cmd_set_dmx_every_frame(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(on, arg<bool>(c.call, "on"));
  const std::string subscriber = subscriber_key(c.call);
  {
    auto wished = state->every_frame_wished.lock();
    if (on)
      wished->insert(subscriber);
    else
      wished->erase(subscriber);
  }
  // Every frame goes only to a window that shows its stage: a hidden window's page takes the changed ones until
  // the window is shown again (follow_stage_visible).
  const platform::Window* window = c.app.window(c.call.window);
  core::set_every_frame(*state->live_feed, subscriber, on && window && shows_stage(*window));
  return nullptr;
}

void follow_stage_visible(AppState& state, const std::string& window, bool visible) {
  std::vector<std::string> subscribers;
  {
    const auto wished = state.every_frame_wished.lock();
    const std::string first = subscriber_key(window, "");
    for (auto it = wished->lower_bound(first); it != wished->end() && it->starts_with(first); ++it)
      subscribers.push_back(*it);
  }
  for (const std::string& subscriber : subscribers) core::set_every_frame(*state.live_feed, subscriber, visible);
}

CommandResult cmd_restart_node(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  start_node(*state);
  return status_reply(*state);
}

CommandResult cmd_set_mini_pinned(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(pinned, arg<bool>(c.call, "pinned"));
  state->mini_pinned.store(pinned);
  return status_reply(*state);
}

}  // namespace lumiko
