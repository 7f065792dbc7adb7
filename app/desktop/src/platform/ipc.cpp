#include "platform/ipc.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>

#include "lumiko/core/json_io.hpp"

namespace lumiko::platform {

using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

Response text_response(int status, std::string text, std::string content_type) {
  Response r;
  r.status = status;
  r.body.assign(text.begin(), text.end());
  r.content_type = std::move(content_type);
  return r;
}

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::vector<std::uint8_t> frame(std::uint8_t kind, std::size_t length) {
  std::vector<std::uint8_t> out;
  out.reserve(5 + length);
  out.push_back(kind);
  put_u32(out, static_cast<std::uint32_t>(length));
  return out;
}

// Text that should have been made UTF-8 where it left the file system, but
// was not, becomes U+FFFD here rather than ending the process.
std::string reply_text(const Reply& value) { return value.dump(-1, ' ', false, Reply::error_handler_t::replace); }

Response json_response(int status, const Reply& value) {
  Response r;
  r.status = status;
  const std::string text = reply_text(value);
  r.body.assign(text.begin(), text.end());
  r.content_type = "application/json";
  return r;
}

// Marks the binary value json_text_reply makes.
constexpr std::uint64_t kJsonTextSubtype = 0x4A53;

bool is_json_text(const Reply& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kJsonTextSubtype;
}

// An object whose members hold raw bytes: the bytes go out as they are,
// never as text, each member's after the head as the tail of the answer
// (never copied). See kPartsType.
Response parts_response(int status, Reply value) {
  Reply head = Reply::object();
  Reply value_head = Reply::object();
  Reply lengths = Reply::array();
  Response r;
  r.status = status;
  for (auto& [name, member] : value.items()) {
    if (member.is_binary()) {
      lengths.push_back(Reply::array({name, member.get_binary().size()}));
      if (!member.get_binary().empty())
        r.tail.push_back(std::move(static_cast<std::vector<std::uint8_t>&>(member.get_binary())));
    } else {
      value_head[name] = std::move(member);
    }
  }
  head["value"] = std::move(value_head);
  head["bytes"] = std::move(lengths);
  const std::string text = reply_text(head);
  r.body.reserve(4 + text.size());
  put_u32(r.body, static_cast<std::uint32_t>(text.size()));
  r.body.insert(r.body.end(), text.begin(), text.end());
  r.content_type = std::string(kPartsType);
  return r;
}

Response answer_response(int status, Reply value) {
  if (is_json_text(value)) {
    Response r;
    r.status = status;
    r.body = std::move(value.get_binary());
    r.content_type = "application/json";
    return r;
  }
  return has_byte_members(value) ? parts_response(status, std::move(value)) : json_response(status, value);
}

}  // namespace

bool has_byte_members(const Reply& value) {
  if (!value.is_object()) return false;
  return std::any_of(value.begin(), value.end(), [](const Reply& member) { return member.is_binary(); });
}

Reply json_text_reply(std::vector<std::uint8_t> text) { return Reply::binary(std::move(text), kJsonTextSubtype); }

std::vector<std::uint8_t> encode_event_frame(std::string_view event, const Reply& payload) {
  const std::string text = reply_text(Reply{{"event", event}, {"payload", payload}});
  auto out = frame(1, text.size());
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::vector<std::uint8_t> encode_channel_frame(std::uint32_t id, std::uint32_t index,
                                               const std::vector<std::uint8_t>& bytes) {
  auto out = frame(2, 8 + bytes.size());
  put_u32(out, id);
  put_u32(out, index);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

std::vector<std::uint8_t> encode_channel_end(std::uint32_t id, std::uint32_t index) {
  auto out = frame(3, 8);
  put_u32(out, id);
  put_u32(out, index);
  return out;
}

// ---------------------------------------------------------------- Responder

struct Responder::State {
  EventLoop* loop = nullptr;
  Completion done;
  std::atomic<bool> answered{false};
  std::mutex keep_mutex;
  std::shared_ptr<void> keep;
  std::shared_ptr<void> sent;
  std::shared_ptr<Delivery> delivery;
  // Set before the call is handed on, read-only from then.
  std::vector<std::shared_ptr<const std::atomic<bool>>> abandoned;
};

Responder::Responder(EventLoop* loop, Completion done) : state_(std::make_shared<State>()) {
  state_->loop = loop;
  state_->done = std::move(done);
}

void Responder::answer(int status, Reply value) const {
  if (!state_ || state_->answered.exchange(true)) return;
  Response response = answer_response(status, std::move(value));
  {
    std::lock_guard lock(state_->keep_mutex);
    response.keep = std::move(state_->keep);
    response.sent = std::move(state_->sent);
    response.delivery = std::move(state_->delivery);
  }
  auto st = state_;
  st->loop->post([st, response = std::move(response)]() mutable {
    auto done = std::move(st->done);
    st->done = nullptr;
    if (done) done(std::move(response));
  });
}

void Responder::resolve(Reply value) const { answer(200, std::move(value)); }
void Responder::reject(Reply error) const { answer(422, std::move(error)); }
void Responder::reject_status(int status, std::string text) const {
  if (!state_ || state_->answered.exchange(true)) return;
  auto st = state_;
  st->loop->post([st, response = text_response(status, std::move(text))]() mutable {
    auto done = std::move(st->done);
    st->done = nullptr;
    if (done) done(std::move(response));
  });
}
bool Responder::answered() const { return state_ && state_->answered.load(); }
void Responder::keep_until_handed_over(std::shared_ptr<void> what) const {
  if (!state_) return;
  std::lock_guard lock(state_->keep_mutex);
  state_->keep = std::move(what);
}
void Responder::keep_until_sent(std::shared_ptr<void> what) const {
  if (!state_) return;
  std::lock_guard lock(state_->keep_mutex);
  state_->sent = std::move(what);
}
void Responder::deliver_through(std::shared_ptr<Delivery> delivery) const {
  if (!state_) return;
  std::lock_guard lock(state_->keep_mutex);
  state_->sent = delivery;
  state_->delivery = std::move(delivery);
}
bool Responder::abandoned() const {
  return state_ && std::ranges::any_of(state_->abandoned, [](const auto& flag) { return flag->load(); });
}
void Responder::abandoned_with(std::shared_ptr<const std::atomic<bool>> flag) {
  if (state_ && flag) state_->abandoned.push_back(std::move(flag));
}

// ---------------------------------------------------------------- Sessions

struct Session {
  std::string id;
  std::string window;
  std::string source;
  std::set<std::string> listening;
  std::deque<std::vector<std::uint8_t>> queue;
  std::size_t queued_bytes = 0;
  std::optional<Completion> parked;
  SteadyClock::time_point parked_since{};
  SteadyClock::time_point last_seen{};
  std::uint32_t next_channel = 0;
  bool closed = false;
  // Counts the times the queue was handed to the page or emptied: a frame
  // queued since the last count is one the page has not collected.
  std::uint64_t collected = 0;
  // Set once what hosts the page has let it go (drop_source): its calls' answers are read by nobody.
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
  // The calls the page may cancel, by the ids it gave them, until they are answered; each flag is set by a cancel.
  std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> cancellable;
  // Cancels that came before their calls (a web view may hand a page's requests over in another order).
  std::deque<std::string> cancelled_early;
};

class IpcCore {
 public:
  static constexpr std::size_t kOneBufferAnswer = 64u << 10;

  explicit IpcCore(EventLoop& l) : loop(l) {}

  EventLoop& loop;
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions;
  std::deque<std::string> forgotten;  // ids of pages we dropped, answered 410 on their next poll
  IpcServer::Handler app;
  IpcServer::Handler platform;
  IpcServer::Gate gate;
  IpcServer::BodyLimit body_limit;
  IpcServer::Offload offload;
  // The bytes every page's queue holds together.
  std::size_t queued_total = 0;

  void off_loop(std::function<void()> work) {
    if (offload)
      offload(std::move(work));
    else
      work();
  }

  // Runs a call whose arguments are read: the bridge's own commands, then the
  // platform's or the application's handler.
  void dispatch(InvokeCall& call);

  // Queues a frame for a page and wakes its poll. Caller holds the lock.
  bool enqueue_locked(Session& s, std::vector<std::uint8_t> bytes) {
    if (s.closed) return false;
    if (s.queued_bytes + bytes.size() > IpcServer::kQueueLimit) {
      // The page stopped reading: forget it rather than grow without end.
      close_locked(s, 410);
      return false;
    }
    s.queued_bytes += bytes.size();
    queued_total += bytes.size();
    s.queue.push_back(std::move(bytes));
    flush_locked(s);
    keep_total_locked();
    return !s.closed;
  }

  // Puts `bytes` in the place of the frame queued at `slot` (handed back in
  // `bytes`), under the same caps as a frame queued anew. Caller holds the lock.
  bool replace_locked(Session& s, std::size_t slot, std::vector<std::uint8_t>& bytes) {
    auto& queued = s.queue[slot];
    const std::size_t held = s.queued_bytes - queued.size() + bytes.size();
    if (held > IpcServer::kQueueLimit) {
      close_locked(s, 410);
      return false;
    }
    queued_total = queued_total - s.queued_bytes + held;
    s.queued_bytes = held;
    queued.swap(bytes);
    keep_total_locked();
    return !s.closed;
  }

  // Pages that stopped reading together: the largest queue goes first.
  void keep_total_locked() {
    while (queued_total > IpcServer::kTotalQueueLimit) {
      Session* largest = nullptr;
      for (auto& [id, other] : sessions)
        if (!largest || other->queued_bytes > largest->queued_bytes) largest = other.get();
      if (!largest || largest->queued_bytes == 0) break;
      close_locked(*largest, 410);
    }
  }

  // Queued frames of a few kilobytes are sent as one buffer; larger ones
  // become the answer's parts as they are, so no megabytes are copied while
  // the lock is held, nor on the event loop.
  void flush_locked(Session& s) {
    if (!s.parked || s.queue.empty()) return;
    Response r;
    r.status = 200;
    if (s.queued_bytes <= kOneBufferAnswer) {
      for (auto& f : s.queue) r.body.insert(r.body.end(), f.begin(), f.end());
    } else {
      r.body = std::move(s.queue.front());
      for (auto f = std::next(s.queue.begin()); f != s.queue.end(); ++f) r.tail.push_back(std::move(*f));
    }
    s.queue.clear();
    queued_total -= s.queued_bytes;
    s.queued_bytes = 0;
    ++s.collected;
    answer_locked(s, std::move(r));
  }

  void answer_locked(Session& s, Response r) {
    auto done = std::move(*s.parked);
    s.parked.reset();
    loop.post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
  }

  void close_locked(Session& s, int status) {
    s.closed = true;
    s.queue.clear();
    queued_total -= s.queued_bytes;
    s.queued_bytes = 0;
    ++s.collected;
    if (s.parked) answer_locked(s, text_response(status, "gone"));
    forgotten.push_back(s.id);
    if (forgotten.size() > 4096) forgotten.pop_front();
  }

  // The flag a call with the page's id `call` carries, set once the page cancels it; none when the page has too
  // many such calls unanswered. Caller holds the lock.
  std::shared_ptr<std::atomic<bool>> cancellable_locked(Session& s, const std::string& call) {
    if (s.cancellable.size() >= IpcServer::kCancellableCalls) return nullptr;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    if (auto early = std::ranges::find(s.cancelled_early, call); early != s.cancelled_early.end()) {
      s.cancelled_early.erase(early);
      flag->store(true);
    }
    s.cancellable[call] = flag;
    return flag;
  }

  // The page cancels its call `call`: the call knows nobody reads its answer. Caller holds the lock.
  void cancel_locked(Session& s, const std::string& call) {
    if (auto it = s.cancellable.find(call); it != s.cancellable.end()) {
      it->second->store(true);
      return;
    }
    s.cancelled_early.push_back(call);
    if (s.cancelled_early.size() > IpcServer::kEarlyCancels) s.cancelled_early.pop_front();
  }

  std::shared_ptr<Session> session_locked(const std::string& id, const Peer& peer) {
    auto it = sessions.find(id);
    if (it != sessions.end() && it->second->closed) {
      // A page we gave up on is back: it starts as a new page.
      sessions.erase(it);
      it = sessions.end();
    }
    if (it != sessions.end()) {
      if (it->second->window != peer.window || it->second->source != peer.source) return nullptr;
      it->second->last_seen = SteadyClock::now();
      return it->second;
    }
    auto s = std::make_shared<Session>();
    s->id = id;
    s->window = peer.window;
    s->source = peer.source;
    s->last_seen = SteadyClock::now();
    sessions.emplace(id, s);
    return s;
  }
};

// ---------------------------------------------------------------- Channel

Channel::Channel(std::shared_ptr<IpcCore> core, std::shared_ptr<Session> session, std::uint32_t id)
    : core_(std::move(core)), session_(std::move(session)), id_(id) {}

Channel::~Channel() = default;

namespace {

// The channel frame's message index, written into a frame made before the index was known.
void set_frame_index(std::vector<std::uint8_t>& frame, std::uint32_t index) {
  for (std::size_t i = 0; i < 4; ++i) frame[9 + i] = static_cast<std::uint8_t>(index >> (8 * i));
}

constexpr std::size_t kChannelHead = 13;  // frame kind, length, channel id, message index

}  // namespace

bool Channel::send(std::vector<std::uint8_t> bytes) {
  // Made before the lock is taken: a message may be megabytes.
  auto frame = encode_channel_frame(id_, 0, bytes);
  std::vector<std::uint8_t>().swap(bytes);
  std::lock_guard lock(core_->mutex);
  if (closed_ || session_->closed) return false;
  set_frame_index(frame, next_index_++);
  pending_ = std::nullopt;
  return core_->enqueue_locked(*session_, std::move(frame));
}

bool Channel::send_coalesced(std::vector<std::uint8_t> bytes, const Merge& merge) {
  // One sender at a time: `pending_bytes_` is this channel's own.
  std::lock_guard sending(send_mutex_);
  // Under the bridge's lock only the page's progress is looked at: the message it has not collected is merged from
  // the channel's own copy of it, and no bytes are copied while the lock is held, since every call and poll of
  // every page takes that lock on the event loop.
  std::optional<Pending> merging;
  {
    std::lock_guard lock(core_->mutex);
    if (closed_ || session_->closed) return false;
    const Session& s = *session_;
    if (pending_ && pending_->collected == s.collected && pending_->slot < s.queue.size()) merging = pending_;
  }
  // What is replaced below is freed once the lock is let go.
  std::vector<std::uint8_t> replaced;
  if (merging) {
    std::vector<std::uint8_t> batch = merge(pending_bytes_, bytes);
    auto merged = encode_channel_frame(id_, 0, batch);
    bool merged_in = false;
    {
      std::lock_guard lock(core_->mutex);
      if (closed_ || session_->closed) return false;
      Session& s = *session_;
      if (pending_ == merging && pending_->collected == s.collected) {
        // Not collected meanwhile: the merged message takes the older one's place and index.
        set_frame_index(merged, merging->index);
        pending_->change = ++changes_;
        replaced = std::move(merged);
        if (!core_->replace_locked(s, merging->slot, replaced)) return false;
        merged_in = true;
      }
    }
    if (merged_in) {
      pending_bytes_.swap(batch);
      return true;
    }
    // The page took the older message meanwhile: the newer one follows it.
  }
  auto frame = encode_channel_frame(id_, 0, bytes);
  bool kept = false;
  {
    std::lock_guard lock(core_->mutex);
    if (closed_ || session_->closed) return false;
    if (!queue_pending_locked(std::move(frame))) return false;
    kept = pending_.has_value();
  }
  // Kept while the page has not collected it, for the next merge.
  pending_bytes_.swap(bytes);
  if (!kept) std::vector<std::uint8_t>().swap(pending_bytes_);
  return true;
}

bool Channel::queue_pending_locked(std::vector<std::uint8_t> frame) {
  Session& s = *session_;
  const std::uint32_t index = next_index_++;
  set_frame_index(frame, index);
  pending_ = std::nullopt;
  if (!core_->enqueue_locked(s, std::move(frame))) return false;
  // Still queued unless the page's waiting poll took it at once.
  if (!s.queue.empty()) pending_ = Pending{s.queue.size() - 1, s.collected, index, ++changes_};
  return true;
}

void Channel::close() {
  std::lock_guard lock(core_->mutex);
  if (closed_) return;
  closed_ = true;
  if (!session_->closed) core_->enqueue_locked(*session_, encode_channel_end(id_, next_index_));
}

bool Channel::alive() const {
  std::lock_guard lock(core_->mutex);
  return !closed_ && !session_->closed;
}

// ---------------------------------------------------------------- IpcServer

IpcServer::IpcServer(EventLoop& loop) : core_(std::make_shared<IpcCore>(loop)) {}
IpcServer::~IpcServer() = default;

void IpcServer::set_handler(Handler app_commands) { core_->app = std::move(app_commands); }
void IpcServer::set_platform_handler(Handler platform_commands) { core_->platform = std::move(platform_commands); }
void IpcServer::set_gate(Gate gate) { core_->gate = std::move(gate); }

namespace {

// A call's id as the page gives it ("Lumiko-Call"), when it gives a usable one.
const std::string* call_id(const Request& request) {
  const std::string* id = request.header("lumiko-call");
  return id && !id->empty() && id->size() <= 64 ? id : nullptr;
}

}  // namespace

bool IpcServer::handle(Request request, const Peer& peer, Completion done) {
  const bool invoke = request.path == "/__ipc/invoke";
  const bool poll = request.path == "/__ipc/poll";
  const bool cancel = request.path == "/__ipc/cancel";
  if (!invoke && !poll && !cancel) return false;

  const std::string* page = request.header("lumiko-page");
  if (!peer.own_origin) {
    done(text_response(403, "calls are taken only from lumiko's own pages"));
    return true;
  }
  if (!page || page->empty() || page->size() > 64) {
    done(text_response(400, "missing page id"));
    return true;
  }

  if (poll) {
    if (request.method != "GET") {
      done(text_response(405, "method not allowed"));
      return true;
    }
    std::lock_guard lock(core_->mutex);
    // A page we forgot hears it once; its next poll starts afresh.
    if (auto gone = std::find(core_->forgotten.begin(), core_->forgotten.end(), *page);
        gone != core_->forgotten.end()) {
      core_->forgotten.erase(gone);
      done(text_response(410, "gone"));
      return true;
    }
    auto s = core_->session_locked(*page, peer);
    if (!s) {
      done(text_response(403, "page id belongs to another window"));
      return true;
    }
    if (s->parked) core_->answer_locked(*s, text_response(204, ""));
    s->parked = std::move(done);
    s->parked_since = SteadyClock::now();
    core_->flush_locked(*s);
    return true;
  }

  if (request.method != "POST") {
    done(text_response(405, "method not allowed"));
    return true;
  }
  if (cancel) {
    // Only the page's own calls: a page of another window, or one we don't know, cancels nothing.
    const std::string* id = call_id(request);
    if (!id) {
      done(text_response(400, "missing call id"));
      return true;
    }
    {
      std::lock_guard lock(core_->mutex);
      auto it = core_->sessions.find(*page);
      if (it != core_->sessions.end() && !it->second->closed && it->second->window == peer.window &&
          it->second->source == peer.source)
        core_->cancel_locked(*it->second, *id);
    }
    done(text_response(204, ""));
    return true;
  }
  const std::string* command = request.header("lumiko-command");
  if (!command || command->empty()) {
    done(text_response(400, "missing command"));
    return true;
  }

  InvokeCall call;
  call.command = *command;
  call.window = peer.window;
  call.source = peer.source;
  const std::string* id = call_id(request);
  std::shared_ptr<std::atomic<bool>> cancelled;
  {
    std::lock_guard lock(core_->mutex);
    call.session = core_->session_locked(*page, peer);
    if (call.session && id) cancelled = core_->cancellable_locked(*call.session, *id);
  }
  if (!call.session) {
    done(text_response(403, "page id belongs to another window"));
    return true;
  }
  if (cancelled) {
    // Once answered, the call can't be cancelled any more.
    done = [core = core_, session = call.session, id = *id, cancelled, done = std::move(done)](Response r) {
      {
        std::lock_guard lock(core->mutex);
        if (auto it = session->cancellable.find(id); it != session->cancellable.end() && it->second == cancelled)
          session->cancellable.erase(it);
      }
      done(std::move(r));
    };
  }
  // Who tells that nobody will read the answer: the connection, what hosts the page, and the page's cancel.
  const auto answer_to = [&](Completion completion) {
    Responder reply(&core_->loop, std::move(completion));
    reply.abandoned_with(request.hung_up);
    reply.abandoned_with(call.session->gone);
    reply.abandoned_with(cancelled);
    return reply;
  };
  const std::size_t limit = body_limit(call.command);
  if (request.body.size() > limit) {
    done(text_response(413, "the call's arguments are larger than " + std::to_string(limit) + " bytes"));
    if (request.body.size() > kTrimAfter) core_->off_loop([] { ::malloc_trim(0); });
    return true;
  }
  if (request.body.size() > kTrimAfter) {
    // A large call leaves much freed memory behind once done with (its text,
    // its parsed arguments, what the command built from them): it goes back to
    // the system instead of staying with the process. The answer may go out
    // before the command lets go of its arguments, so the trim waits for the
    // call itself to be released.
    call.on_release =
        std::shared_ptr<void>(nullptr, [core = core_](void*) { core->off_loop([] { ::malloc_trim(0); }); });
  }
  const std::string* type = request.header("content-type");
  if (type && type->starts_with("application/octet-stream")) {
    call.bytes_payload = true;
    call.bytes = std::move(request.body);
  } else if (request.body.empty()) {
    call.payload = json::object();
  } else if (request.body.size() > kLoopParseLimit && core_->offload) {
    // Long arguments are read off the event loop; the call goes on there.
    call.reply = answer_to(std::move(done));
    auto core = core_;
    core_->offload([core, call = std::move(call), text = std::move(request.body)]() mutable {
      auto parsed = core::parse_json_strict(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
      std::vector<std::uint8_t>().swap(text);
      if (!parsed) return call.reply.reject_status(400, "the call's arguments are not JSON: " + parsed.error().message);
      call.payload = std::move(*parsed);
      auto shared = std::make_shared<InvokeCall>(std::move(call));
      core->loop.post([core, shared] { core->dispatch(*shared); });
    });
    return true;
  } else {
    // The one strict reader of the back end, with its nesting limit: a value
    // nested without bound would overflow the stack where it is copied.
    auto parsed = core::parse_json_strict(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
    if (!parsed) {
      done(text_response(400, "the call's arguments are not JSON: " + parsed.error().message));
      return true;
    }
    call.payload = std::move(*parsed);
  }
  call.reply = answer_to(std::move(done));
  core_->dispatch(call);
  return true;
}

void IpcCore::dispatch(InvokeCall& call) {
  const bool platform_command = call.command.starts_with("plugin:");
  if (platform_command && gate) {
    if (auto refusal = gate(call)) {
      call.reply.reject(*refusal);
      return;
    }
  }
  if (call.command == "plugin:event|listen" || call.command == "plugin:event|unlisten") {
    // Event subscriptions belong to the bridge itself.
    const auto it = call.payload.is_object() ? call.payload.find("event") : call.payload.end();
    if (it == call.payload.end() || !it->is_string()) {
      call.reply.reject("invalid args `event` for command `" + call.command.substr(7) + "`: missing event name");
      return;
    }
    {
      std::lock_guard lock(mutex);
      if (call.command.ends_with("|listen")) {
        call.session->listening.insert(it->get<std::string>());
      } else {
        call.session->listening.erase(it->get<std::string>());
      }
    }
    call.reply.resolve(nullptr);
    return;
  }
  const IpcServer::Handler& handler = platform_command ? platform : app;
  bool taken = handler && handler(call);
  if (!taken) call.reply.reject("Command " + call.command + " not found");
}

void IpcServer::set_body_limit(BodyLimit limit) { core_->body_limit = std::move(limit); }

std::size_t IpcServer::body_limit(std::string_view command) const {
  return core_->body_limit ? core_->body_limit(command) : kDefaultBodyLimit;
}

void IpcServer::set_offload(Offload offload) { core_->offload = std::move(offload); }

void IpcServer::emit(std::string_view event, const Reply& payload) {
  auto bytes = encode_event_frame(event, payload);
  std::lock_guard lock(core_->mutex);
  for (auto& [id, s] : core_->sessions) {
    if (s->listening.contains(std::string(event))) core_->enqueue_locked(*s, bytes);
  }
}

void IpcServer::emit_to(std::string_view window, std::string_view event, const Reply& payload) {
  auto bytes = encode_event_frame(event, payload);
  std::lock_guard lock(core_->mutex);
  for (auto& [id, s] : core_->sessions) {
    if (s->window == window && s->listening.contains(std::string(event))) core_->enqueue_locked(*s, bytes);
  }
}

std::expected<std::shared_ptr<Channel>, std::string> IpcServer::channel(const json& arg, const InvokeCall& call) {
  static constexpr std::string_view prefix = "__CHANNEL__:";
  if (!arg.is_string()) return std::unexpected("expected a channel, found " + std::string(arg.type_name()));
  const auto& text = arg.get_ref<const std::string&>();
  if (!text.starts_with(prefix)) return std::unexpected("expected a channel, found a string");
  std::uint32_t id = 0;
  const auto digits = std::string_view(text).substr(prefix.size());
  if (digits.empty() || digits.size() > 9) return std::unexpected("invalid channel id");
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected("invalid channel id");
    id = id * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (!call.session) return std::unexpected("no page to open a channel to");
  return std::make_shared<Channel>(core_, call.session, id);
}

void IpcServer::drop_source(std::string_view source) {
  std::lock_guard lock(core_->mutex);
  for (auto it = core_->sessions.begin(); it != core_->sessions.end();) {
    if (it->second->source == source) {
      it->second->gone->store(true);
      core_->close_locked(*it->second, 410);
      it = core_->sessions.erase(it);
    } else {
      ++it;
    }
  }
}

void IpcServer::sweep() {
  const auto now = SteadyClock::now();
  std::lock_guard lock(core_->mutex);
  for (auto it = core_->sessions.begin(); it != core_->sessions.end();) {
    Session& s = *it->second;
    if (s.parked && now - s.parked_since >= kPollTimeout) {
      core_->answer_locked(s, text_response(204, ""));
      s.last_seen = now;
    }
    if (!s.parked && now - s.last_seen >= kSessionIdle) {
      core_->close_locked(s, 410);
      it = core_->sessions.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<SessionInfo> IpcServer::sessions() const {
  std::lock_guard lock(core_->mutex);
  std::vector<SessionInfo> out;
  for (const auto& [id, s] : core_->sessions) out.push_back({s->id, s->window, s->source, s->listening});
  return out;
}

std::size_t IpcServer::queued_bytes() const {
  std::lock_guard lock(core_->mutex);
  return core_->queued_total;
}

}  // namespace lumiko::platform
