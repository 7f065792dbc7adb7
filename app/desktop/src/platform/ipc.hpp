#pragma once
// The bridge between pages and the back end, free of any web engine: command
// calls with one JSON reply, events pushed to windows, and ordered binary
// channels. Pages reach it on their own origin under "/__ipc/": a call is a
// POST to "/__ipc/invoke"; pushed messages are fetched by a long poll of
// "/__ipc/poll" that answers every message queued for the page, in order. A
// call the page gave an id ("Lumiko-Call") is cancelled by a POST to
// "/__ipc/cancel" with that id: the call then knows nobody reads its answer.
//
// Poll answers are a run of frames: kind (u8), length (u32 LE), then
//   kind 1 event:          UTF-8 JSON {"event": name, "payload": value}
//   kind 2 channel message: channel id (u32 LE), index (u32 LE), bytes
//   kind 3 channel end:     channel id (u32 LE), index after the last message (u32 LE)
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/http.hpp"

namespace lumiko::platform {

// A JSON value sent to a page: object members keep the order they were made in.
using Reply = nlohmann::ordered_json;

class IpcCore;

// The content type of an answer object with members of raw bytes (JSON binary
// values): u32 LE length of a UTF-8 JSON head {"value": the object without
// those members, "bytes": [[member name, byte count], ...]}, then the bytes of
// each such member in that order. Large bytes (a venues file of up to 64 MiB)
// then cost neither base64 nor JSON text on either side.
inline constexpr std::string_view kPartsType = "application/x-lumiko-parts";

// Whether an answer goes out in that form: an object with a member of raw bytes.
bool has_byte_members(const Reply& value);

// An answer already written as JSON text (a long list written straight from
// its rows, never held as a document): its bytes go out as they are.
Reply json_text_reply(std::vector<std::uint8_t> text);

// The one-shot reply slot of a call. May be answered from any thread; only the
// first answer counts. An object answer with binary members goes out in the
// parts form above; every other answer as JSON.
class Responder {
 public:
  Responder() = default;
  Responder(EventLoop* loop, Completion done);
  void resolve(Reply value) const;
  void reject(Reply error) const;
  // A plain-text answer with an HTTP status of its own (a call that could not be read).
  void reject_status(int status, std::string text) const;
  bool answered() const;
  // Holds `what` until the answer's bytes are handed to the connection's
  // writer (see Response::keep). Called before the answer.
  void keep_until_handed_over(std::shared_ptr<void> what) const;
  // Holds `what` until the answer has gone out whole, or its reader is cut
  // (see Response::sent). Called before the answer.
  void keep_until_sent(std::shared_ptr<void> what) const;
  // The same with a Delivery, which the answer's writer asks whether to give way.
  void deliver_through(std::shared_ptr<Delivery> delivery) const;
  // Whether nobody will read the answer: the caller closed its connection, or
  // its page has gone (its web view went to another document or closed).
  bool abandoned() const;
  // A flag that, once set, tells the answer is abandoned; set before the call is handed on.
  void abandoned_with(std::shared_ptr<const std::atomic<bool>> flag);

 private:
  struct State;
  void answer(int status, Reply value) const;
  std::shared_ptr<State> state_;
};

struct Session;

struct InvokeCall {
  std::string command;
  nlohmann::json payload;      // the arguments object as the page sent it
  bool bytes_payload = false;  // the page sent raw bytes instead of JSON
  std::vector<std::uint8_t> bytes;
  std::string window;  // label of the calling window
  std::string source;  // what hosts the calling page (Peer::source)
  std::shared_ptr<Session> session;
  Responder reply;
  // Set for a large call: released with the call's last copy, once its
  // arguments and what was built from them are gone.
  std::shared_ptr<void> on_release;
};

// A binary channel to one page: messages carry a running index from 0; close()
// sends the end marker. send() answers false once the page is gone.
class Channel {
 public:
  Channel(std::shared_ptr<IpcCore> core, std::shared_ptr<Session> session, std::uint32_t id);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  std::uint32_t id() const { return id_; }
  bool send(std::vector<std::uint8_t> bytes);
  // Sends `bytes`, or, while the page has not collected this channel's last
  // message sent this way, replaces that message with `merge(older, bytes)`:
  // a page that reads slowly gets one message where it would have had many.
  using Merge =
      std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> older, std::span<const std::uint8_t> newer)>;
  bool send_coalesced(std::vector<std::uint8_t> bytes, const Merge& merge);
  void close();
  bool alive() const;

 private:
  std::shared_ptr<IpcCore> core_;
  std::shared_ptr<Session> session_;
  std::uint32_t id_;
  std::uint32_t next_index_ = 0;  // guarded by the core's lock
  bool closed_ = false;           // guarded by the core's lock
  // Where the last coalesced message waits in the page's queue, the queue's
  // hand-over count then, the message's index, and which change of it this
  // is (a merge made from an older copy is dropped); guarded by the core's lock.
  struct Pending {
    std::size_t slot = 0;
    std::uint64_t collected = 0;
    std::uint32_t index = 0;
    std::uint64_t change = 0;
    bool operator==(const Pending&) const = default;
  };
  std::optional<Pending> pending_;
  std::uint64_t changes_ = 0;  // guarded by the core's lock
  // The bytes of the pending message, as they were sent, for the next merge; the sender's own (send_mutex_).
  std::mutex send_mutex_;
  std::vector<std::uint8_t> pending_bytes_;
  // Queues a frame as this channel's next message, the one later sends may merge into. Caller holds the lock.
  bool queue_pending_locked(std::vector<std::uint8_t> frame);
};

struct SessionInfo {
  std::string id;
  std::string window;
  std::string source;
  std::set<std::string> listening;
};

class IpcServer {
 public:
  // Takes the call (true: it will be answered, now or later) or declines it.
  using Handler = std::function<bool(InvokeCall&)>;

  explicit IpcServer(EventLoop& loop);
  ~IpcServer();

  void set_handler(Handler app_commands);
  void set_platform_handler(Handler platform_commands);
  // Judges every platform call ("plugin:...") before it runs; a text refuses it.
  using Gate = std::function<std::optional<std::string>(const InvokeCall&)>;
  void set_gate(Gate gate);
  // The largest body a call of a command may have, in bytes; larger calls are
  // answered 413 before anything is read from them. Without a rule every call
  // may have kDefaultBodyLimit bytes.
  using BodyLimit = std::function<std::size_t(std::string_view command)>;
  void set_body_limit(BodyLimit limit);
  std::size_t body_limit(std::string_view command) const;
  // Where work too long for the event loop runs: reading a large call's
  // arguments, and giving memory back to the system after a large call. Without
  // it that work runs on the caller's thread.
  using Offload = std::function<void(std::function<void()>)>;
  void set_offload(Offload offload);

  // Serves "/__ipc/invoke", "/__ipc/poll" and "/__ipc/cancel"; answers false for other paths. A call's arguments
  // move on with it.
  bool handle(Request request, const Peer& peer, Completion done);

  void emit(std::string_view event, const Reply& payload);
  void emit_to(std::string_view window, std::string_view event, const Reply& payload);

  // Reads a channel argument ("__CHANNEL__:<id>") of a call and binds it to the
  // calling page.
  std::expected<std::shared_ptr<Channel>, std::string> channel(const nlohmann::json& arg, const InvokeCall& call);

  // Forgets every page hosted by a source (a web view that navigated or closed).
  void drop_source(std::string_view source);
  // Ends long polls that waited too long and forgets pages that stopped polling.
  void sweep();

  std::vector<SessionInfo> sessions() const;
  // The bytes every page's queue holds now (what kTotalQueueLimit bounds).
  std::size_t queued_bytes() const;

  static constexpr std::chrono::seconds kPollTimeout{25};
  static constexpr std::chrono::seconds kSessionIdle{60};
  static constexpr std::size_t kQueueLimit = 64u << 20;
  // What every page's queue may hold together; past it the largest queue's page is forgotten first.
  static constexpr std::size_t kTotalQueueLimit = 256u << 20;
  static constexpr std::size_t kDefaultBodyLimit = 1u << 20;
  // A page's calls waiting for their answers that it may cancel (more are taken, but can't be cancelled), and the
  // cancels kept for calls that have not come yet.
  static constexpr std::size_t kCancellableCalls = 256;
  static constexpr std::size_t kEarlyCancels = 16;
  // Arguments longer than this are read off the event loop.
  static constexpr std::size_t kLoopParseLimit = 64u << 10;
  // After a call this long has been answered, freed memory goes back to the system.
  static constexpr std::size_t kTrimAfter = 4u << 20;

 private:
  std::shared_ptr<IpcCore> core_;
};

// Frame encoders, shared with tests.
std::vector<std::uint8_t> encode_event_frame(std::string_view event, const Reply& payload);
std::vector<std::uint8_t> encode_channel_frame(std::uint32_t id, std::uint32_t index,
                                               const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> encode_channel_end(std::uint32_t id, std::uint32_t index);

}  // namespace lumiko::platform
