/*
 * Runs an Art-Net node on Linux UDP sockets. start_node calls launch_node, which opens one or two
 * sockets, builds the shared state and gives each socket its own receive thread. A thread takes
 * datagrams in bursts, parses them and then answers a poll, records another device's poll reply,
 * or counts a DMX frame and passes it to the frame callback. The threads change the node state
 * under stateMutex and publish finished status copies under publishedMutex. Stopping sets a flag
 * that the loops test between batches and then joins the threads.
 */
#include "lumiko/core/node.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace lumiko::core {

using namespace std::chrono_literals;

namespace {

// A frame equal to the last accepted one on its port address is dropped if it arrives less than 8
// ms later; at exactly 8 ms it counts as a new frame.
constexpr auto kDuplicateWindow = 8ms;
// The adapter list is reused until it is more than 5 s old, so a burst of polls doesn't enumerate
// the interfaces each time.
constexpr auto kAdapterRescan = 5s;
const Ipv4 kLoopback = Ipv4::of(127, 0, 0, 1);
const Ipv4 kAny = Ipv4::of(0, 0, 0, 0);
const Ipv4 kLimitedBroadcast = Ipv4::of(255, 255, 255, 255);
const Ipv4 kLoopbackBroadcast = Ipv4::of(127, 255, 255, 255);

// Merges the call operators of several lambdas into one object, so that std::visit picks the
// lambda by the variant's type. An alternative that no lambda accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Ipv4 and SocketAddr hold host byte order here while the socket calls want network order, hence
// the swaps of both address and port.
sockaddr_in to_sockaddr(const SocketAddr& addr) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(addr.port);
  sa.sin_addr.s_addr = htonl(addr.ip.to_u32());
  return sa;
}

ReceiveError receive_error(int e) {
  // A receive that runs into SO_RCVTIMEO ends with EAGAIN. A signal is treated alike: in both
  // cases the loop just comes round and tests the stop flag again.
  if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
    return ReceiveError{ReceiveError::Kind::timeout, e};
  }
  if (e == ECONNREFUSED || e == ECONNRESET) {
    return ReceiveError{ReceiveError::Kind::connection_reset, e};
  }
  return ReceiveError{ReceiveError::Kind::other, e};
}

// Gives nothing for a sender that isn't IPv4; the receive functions then skip the datagram, since
// there is no address to answer or to count it under.
std::optional<SocketAddr> ipv4_sender(const sockaddr_storage& from) {
  if (from.ss_family != AF_INET) {
    return std::nullopt;
  }
  const auto* sin = reinterpret_cast<const sockaddr_in*>(&from);
  return SocketAddr{Ipv4::from_u32(ntohl(sin->sin_addr.s_addr)), ntohs(sin->sin_port)};
}

// The system's arrival stamp (SO_TIMESTAMPNS: the real-time clock) of a received datagram, if it gave one.
std::optional<timespec> arrival_stamp(const msghdr& h) {
  // The control data was cut short, so a stamp in it could be incomplete. Without a stamp the age
  // becomes zero.
  if ((h.msg_flags & MSG_CTRUNC) != 0) {
    return std::nullopt;
  }
  // CMSG_NXTHDR wants a non-const header although it only reads it, which is why the const is cast
  // away.
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      // Copied out because the payload of a control message isn't promised to be aligned for a
      // timespec.
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      return stamp;
    }
  }
  return std::nullopt;
}

// How long before `now` (the real-time clock, read once the receive returned) the datagram arrived. Only the
// difference of two real-time readings a moment apart is used, so a step of that clock can only spoil the few
// datagrams it falls between; the age is kept within 0..1 s to bound even that.
std::chrono::nanoseconds age_of(const std::optional<timespec>& stamp, const timespec& now) {
  if (!stamp) {
    return std::chrono::nanoseconds(0);
  }
  // The nanosecond part may be negative and the sum still comes out right: 10.002 s minus 9.999 s
  // gives 1 s - 997 ms = 5 ms less 2 ms, that is 3 ms.
  const auto age =
      std::chrono::seconds(now.tv_sec - stamp->tv_sec) + std::chrono::nanoseconds(now.tv_nsec - stamp->tv_nsec);
  return std::clamp<std::chrono::nanoseconds>(age, std::chrono::nanoseconds(0), std::chrono::seconds(1));
}

timespec real_time_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Room for one SCM_TIMESTAMPNS message.
constexpr std::size_t kStampSpace = CMSG_SPACE(sizeof(timespec));

// Owns the descriptor and closes it when destroyed. Both receive calls write to the same control
// buffers, so they must stay on one thread.
class PosixUdpSocket final : public UdpSocket {
 public:
  explicit PosixUdpSocket(int fd) : fd_(fd) {}
  // A copy would close the same descriptor a second time, by then perhaps reused for something
  // else.
  PosixUdpSocket(const PosixUdpSocket&) = delete;
  PosixUdpSocket& operator=(const PosixUdpSocket&) = delete;
  ~PosixUdpSocket() override { ::close(fd_); }

  std::expected<Received, ReceiveError> receive(std::span<std::uint8_t> buffer) override {
    sockaddr_storage from{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = controls_[0].data();
    msg.msg_controllen = controls_[0].size();
    const ssize_t n = ::recvmsg(fd_, &msg, 0);
    if (n < 0) {
      return std::unexpected(receive_error(errno));
    }
    // Here an oversize datagram is an error of the whole call. receive_many only marks the entry
    // as truncated, so the other datagrams of the burst survive.
    if ((msg.msg_flags & MSG_TRUNC) != 0) {
      // The datagram did not fit: the rest is lost, as with WSAEMSGSIZE.
      return std::unexpected(ReceiveError{ReceiveError::Kind::other, EMSGSIZE});
    }
    return Received{static_cast<std::size_t>(n), ipv4_sender(from), false, age_of(arrival_stamp(msg), real_time_now())};
  }

  // One system call for a whole burst: MSG_WAITFORONE blocks (up to the
  // receive time-out) for the first datagram only, then takes what is queued.
  std::expected<std::size_t, ReceiveError> receive_many(std::span<std::span<std::uint8_t>> buffers,
                                                        std::span<Received> out) override {
    // The smallest of the three sizes wins, so neither the caller's spans nor the member arrays
    // can be overrun.
    const std::size_t count = std::min({buffers.size(), out.size(), kReceiveBatch});
    // The headers are filled in again on each call because the kernel overwrites the name and
    // control lengths with what it delivered; left alone, they would shrink the room for the next
    // datagram.
    for (std::size_t i = 0; i < count; ++i) {
      iovs_[i] = iovec{buffers[i].data(), buffers[i].size()};
      msghdr& h = messages_[i].msg_hdr;
      h.msg_name = &senders_[i];
      h.msg_namelen = sizeof senders_[i];
      h.msg_iov = &iovs_[i];
      h.msg_iovlen = 1;
      h.msg_control = controls_[i].data();
      h.msg_controllen = controls_[i].size();
    }
    const int n = ::recvmmsg(fd_, messages_.data(), static_cast<unsigned>(count), MSG_WAITFORONE, nullptr);
    if (n < 0) {
      return std::unexpected(receive_error(errno));
    }
    // One reading serves the whole burst, so the differences between the ages are exactly the
    // differences between the arrival stamps.
    const timespec now = real_time_now();
    for (int i = 0; i < n; ++i) {
      const msghdr& h = messages_[i].msg_hdr;
      out[i] = Received{messages_[i].msg_len, ipv4_sender(senders_[i]), (h.msg_flags & MSG_TRUNC) != 0,
                        age_of(arrival_stamp(h), now)};
    }
    return static_cast<std::size_t>(n);
  }

  // Reports what the kernel granted, not what was asked for; Linux doubles the requested size to
  // cover its own bookkeeping. Zero means the size couldn't be read.
  [[nodiscard]] std::size_t receive_buffer_bytes() const override {
    int granted = 0;
    socklen_t len = sizeof granted;
    return ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &granted, &len) == 0 ? static_cast<std::size_t>(granted) : 0;
  }

  bool send_to(std::span<const std::uint8_t> bytes, const SocketAddr& to) override {
    const sockaddr_in sa = to_sockaddr(to);
    return ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) >=
           0;
  }

 private:
  int fd_;
  // recvmmsg's headers, kept between calls (only the receive thread uses them)
  std::array<mmsghdr, kReceiveBatch> messages_{};
  std::array<iovec, kReceiveBatch> iovs_{};
  std::array<sockaddr_storage, kReceiveBatch> senders_{};
  // each datagram's arrival stamp
  struct alignas(cmsghdr) Control : std::array<unsigned char, kStampSpace> {};
  std::array<Control, kReceiveBatch> controls_{};
};

// Accepts null because getifaddrs lists interfaces that have no address or no netmask.
std::optional<Ipv4> ipv4_of(const sockaddr* sa) {
  if (sa == nullptr || sa->sa_family != AF_INET) {
    return std::nullopt;
  }
  const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
  return Ipv4::from_u32(ntohl(sin->sin_addr.s_addr));
}

// Finds the adapter that faces the sender, derives the address to advertise, records the poll
// under the lock and sends the replies after releasing it, so a slow send doesn't hold up the
// other thread's frames.
void on_poll(NodeShared& shared, UdpSocket& socket, const SocketAddr& from) {
  const MonoTime now = shared.clock.now();
  const std::vector<Adapter> adapters = cached_adapters(shared);

  // Points into the local copy of the adapter list, so it stays valid even if another thread
  // rescans. An exact address match means that the poll came from this computer.
  const Adapter* poller = nullptr;
  for (const auto& a : adapters) {
    if (a.addr == from.ip) {
      poller = &a;
      break;
    }
  }
  if (poller == nullptr) {
    for (const auto& a : adapters) {
      if (!a.loopback && a.netmask && ((a.addr.to_u32() ^ from.ip.to_u32()) & a.netmask->to_u32()) == 0) {
        poller = &a;
        break;
      }
    }
  }

  // A node bound to its own address advertises that one whoever polls. A shared bind advertises
  // the adapter facing the poller, or loopback if no adapter fits.
  const Ipv4 advertised = std::visit(Overloaded{[](const BindOwn& own) { return own.address; },
                                                [&](const BindShared&) { return poller ? poller->addr : kLoopback; }},
                                     shared.config.bind);

  std::optional<MacAddress> mac;
  for (const auto& a : adapters) {
    if (a.addr == advertised) {
      mac = a.mac;
      break;
    }
  }
  // The advertised address may belong to an adapter without a hardware address, such as loopback;
  // the poller's adapter then supplies one if it can.
  if (!mac && poller != nullptr) {
    mac = poller->mac;
  }

  // Port addresses beyond kMaxPorts are left out of both the check and the reply.
  const std::size_t count = std::min(shared.config.portAddresses.size(), artnet::kMaxPorts);
  const std::span<const std::uint16_t> ports(shared.config.portAddresses.data(), count);
  std::optional<std::string> refusal;
  // The empty test comes first because the next one reads ports[0]. One reply carries a single Net
  // and SubNet, so ports from different ones can't share it. A refused poll is still counted and
  // its sender recorded below; just the reply is withheld.
  if (ports.empty()) {
    refusal = "need at least one port address";
  } else if (std::any_of(ports.begin(), ports.end(), [&](std::uint16_t p) {
               return artnet::net_of(p) != artnet::net_of(ports[0]) ||
                      artnet::sub_net_of(p) != artnet::sub_net_of(ports[0]);
             })) {
    refusal = "all advertised port addresses must share Net and SubNet";
  }

  bool outputting = false;
  {
    std::lock_guard lock(shared.stateMutex);
    NodeState& st = shared.state;
    ++st.polls;
    st.lastPoll = now;
    st.lastAdvertisedIp = advertised;
    outputting = !st.universes.empty();
    auto it = st.controllers.find(from.ip);
    if (it == st.controllers.end()) {
      // Only a new address gets here, so a known controller never pushes another out. When the
      // table is full, the one heard from longest ago makes room, which keeps the size within
      // kMaxControllers.
      if (st.controllers.size() >= kMaxControllers) {
        st.controllers.erase(
            std::min_element(st.controllers.begin(), st.controllers.end(),
                             [](const auto& l, const auto& r) { return l.second.lastSeen < r.second.lastSeen; }));
      }
      it = st.controllers.emplace(from.ip, Controller{}).first;
    }
    // Set by polls alone; a poll reply leaves it as it is. The status uses it to tell real
    // controllers from other devices that merely answered.
    it->second.polling = true;
    it->second.lastSeen = now;
    if (refusal) {
      push_node_message(st, "poll reply: " + *refusal);
    }
  }
  if (refusal) {
    return;
  }

  artnet::PollReplyFields fields;
  fields.advertised = advertised;
  fields.shortName = shared.config.shortName;
  fields.portAddresses = ports;
  fields.outputting = outputting;
  fields.styleVisual = shared.config.styleVisual;
  fields.mac = mac;
  // Read once before sending, so all destinations get the same bytes. The counter itself then
  // grows by one for each send that succeeds.
  fields.replyCounter = artnet::reply_counter(shared.repliesSent.load());
  const artnet::PollReply reply = artnet::build_poll_reply(fields);

  std::vector<SocketAddr> destinations{{from.ip, artnet::kPort}};
  // A poller that sent from another port gets a second copy there, as it may not be listening on
  // the standard one.
  if (from.port != artnet::kPort) {
    destinations.push_back(from);
  }
  if (shared.config.replyBroadcast) {
    Ipv4 broadcast = kLoopbackBroadcast;
    // Without a matching adapter, or with a loopback one, the broadcast stays at 127.255.255.255.
    if (poller != nullptr && !poller->loopback) {
      broadcast = poller->broadcast.value_or(kLimitedBroadcast);
    }
    destinations.push_back({broadcast, artnet::kPort});
    destinations.push_back({kLimitedBroadcast, artnet::kPort});
  }
  destinations.erase(std::unique(destinations.begin(), destinations.end()), destinations.end());

  for (const auto& to : destinations) {
    if (socket.send_to(reply, to)) {
      shared.repliesSent.fetch_add(1);
    }
  }
}

// A broadcast reply comes back to the node that sent it. Both the short name and one of this
// computer's addresses must match, so a node of the same name on another computer is still listed.
bool is_own_reply(NodeShared& shared, const artnet::ArtPollReplyIn& reply) {
  if (reply.shortName != shared.config.shortName) {
    return false;
  }
  std::optional<Ipv4> advertised;
  {
    // The lock covers just this copy, so it isn't held while cached_adapters takes its own mutex
    // and possibly scans the interfaces.
    std::lock_guard lock(shared.stateMutex);
    advertised = shared.state.lastAdvertisedIp;
  }
  if (reply.ip == kLoopback || (advertised && reply.ip == *advertised)) {
    return true;
  }
  const auto adapters = cached_adapters(shared);
  return std::any_of(adapters.begin(), adapters.end(), [&](const Adapter& a) { return a.addr == reply.ip; });
}

// Files the device under the address stated in its reply, not under the one the datagram came
// from. Names and time are refreshed on each reply.
void on_poll_reply(NodeShared& shared, const artnet::ArtPollReplyIn& reply) {
  if (is_own_reply(shared, reply)) {
    return;
  }
  const MonoTime now = shared.clock.now();
  std::lock_guard lock(shared.stateMutex);
  auto& controllers = shared.state.controllers;
  auto it = controllers.find(reply.ip);
  if (it == controllers.end()) {
    if (controllers.size() >= kMaxControllers) {
      controllers.erase(std::min_element(controllers.begin(), controllers.end(), [](const auto& l, const auto& r) {
        return l.second.lastSeen < r.second.lastSeen;
      }));
    }
    it = controllers.emplace(reply.ip, Controller{}).first;
  }
  it->second.name = reply.shortName;
  it->second.longName = reply.longName;
  it->second.lastSeen = now;
}

// Counted in blocks of 32 so the compiler turns the inner loop into vector code.
std::uint64_t count_nonzero(std::span<const std::uint8_t> data) {
  std::uint64_t count = 0;
  std::size_t i = 0;
  // For 70 bytes, two blocks cover indexes 0 to 63 and the loop after this one counts the last 6.
  // The small per-block counter can't overflow, as it reaches 32 at most.
  for (; i + 32 <= data.size(); i += 32) {
    unsigned block = 0;
    for (std::size_t k = 0; k < 32; ++k) {
      block += data[i + k] != 0 ? 1U : 0U;
    }
    count += block;
  }
  for (; i < data.size(); ++i) {
    count += data[i] != 0 ? 1U : 0U;
  }
  return count;
}

// The sequence number that follows `previous` (0 is never used: it turns the check off).
std::uint8_t next_sequence(std::uint8_t previous) {
  return static_cast<std::uint8_t>(previous == 255 ? 1 : previous + 1);
}

// The duplicate rule, the sequence check and the statistics run in one
// section under the state lock. `now` is when the datagram arrived.
void on_dmx(NodeShared& shared, const artnet::ArtDmx& dmx, const SocketAddr& from, MonoTime now) {
  {
    std::lock_guard lock(shared.stateMutex);
    NodeState& st = shared.state;
    if (const LastFrame* last = st.lastFrames.find(dmx.portAddress)) {
      // An arrival at or before the stored time counts as recent too, since the two threads may
      // deliver slightly out of order; testing that first also keeps the difference from being
      // negative.
      const bool recent = now <= last->at || now - last->at < kDuplicateWindow;
      // The content decides, not the sequence number or the sender, so the same frame heard on
      // both sockets is recognised.
      if (recent && std::equal(last->data.begin(), last->data.end(), dmx.data.begin(), dmx.data.end())) {
        ++st.duplicateFrames;
        // The sender numbered this frame too, so its next frame follows this number: were it left out, every
        // repeat the rule drops would show as a lost frame. The very datagram taken twice (once on each socket)
        // repeats its number and loses nothing; a number further on says frames were lost before this one.
        if (dmx.sequence != 0) {
          const auto previous = st.sequences.exchange(from, dmx.sequence);
          // With 10 as the previous number, 10 and 11 are fine, while 13 adds one gap. The counter
          // tells how often numbers were skipped, not how many frames were lost.
          if (previous && *previous != dmx.sequence && dmx.sequence != next_sequence(*previous)) {
            if (UniverseStats* u = st.universes.find(dmx.portAddress)) {
              ++u->sequenceGaps;
            }
          }
        }
        // A duplicate doesn't reach the callback, the frame count or the frame rate.
        return;
      }
    }
    // Only accepted frames move this time, so repeats can't extend the window. Equal frames at 0,
    // 5 and 10 ms are accepted, dropped and accepted.
    LastFrame& last = st.lastFrames.touch(dmx.portAddress).value;
    last.at = now;
    last.data.assign(dmx.data.begin(), dmx.data.end());

    bool gap = false;
    // One number is kept per sender address and port, whatever the universe; a gap is charged to
    // the universe of the frame that showed it. A sender's first frame has no previous number and
    // so no gap.
    if (dmx.sequence != 0) {
      if (const auto previous = st.sequences.exchange(from, dmx.sequence)) {
        gap = dmx.sequence != next_sequence(*previous);
      }
    }
    const auto touched = st.universes.touch(dmx.portAddress);
    if (touched.evicted) {
      ++st.forgottenUniverses;
      // While the table keeps overflowing, this message is already the newest, so it doesn't crowd
      // the others out of the list.
      if (st.messages.empty() || st.messages.back() != kUniversesForgottenMessage) {
        push_node_message(st, kUniversesForgottenMessage);
      }
    }
    UniverseStats& u = touched.value;
    ++u.frames;
    u.frameTimes.push_back(now);
    // Old times are otherwise removed only when a status is captured, so this bound keeps the
    // queue from growing in between. It also caps the frame rate that can be reported.
    while (u.frameTimes.size() > kMaxFrameTimes) {
      u.frameTimes.pop_front();
    }
    // The two sockets' threads may hand in their frames a little out of arrival order.
    u.lastSeen = std::max(u.lastSeen, now);
    if (gap) {
      ++u.sequenceGaps;
    }
    // The first kMaxUniverseSenders distinct senders are listed; frames from later ones still
    // count.
    if (u.senders.size() < kMaxUniverseSenders &&
        std::find(u.senders.begin(), u.senders.end(), from) == u.senders.end()) {
      u.senders.push_back(from);
    }
    u.channels = dmx.data.size();
    u.nonZeroChannels = count_nonzero(dmx.data);
  }

  // Called after the lock is released, so a slow callback doesn't block the state. With two
  // sockets it can run on both threads at once and must cope with that.
  if (shared.frameCallback) {
    shared.frameCallback(dmx.portAddress, dmx.data);
  }
}

}  // namespace

// Port addresses 0 to 3 share one Net and SubNet, as on_poll requires before it replies.
NodeConfig default_node_config() { return NodeConfig{BindOwn{kLoopback}, "lumiko", {0, 1, 2, 3}, true, false}; }

// Stores the new number and returns the one before it, or nothing for a sender not in the table.
// The list is ordered by last use and the index holds iterators into it, so both must change
// together.
std::optional<std::uint8_t> SequenceTable::exchange(const SocketAddr& sender, std::uint8_t sequence) {
  if (auto it = index_.find(sender); it != index_.end()) {
    const std::uint8_t previous = it->second->sequence;
    it->second->sequence = sequence;
    // splice relinks the entry at the front without copying it, so the iterator kept in the index
    // remains valid.
    recency_.splice(recency_.begin(), recency_, it->second);
    return previous;
  }
  if (index_.size() >= kMaxSequenceSenders) {
    // The index goes first because its key is read from the list entry that the next line
    // destroys.
    index_.erase(recency_.back().sender);
    recency_.pop_back();
  }
  recency_.push_front(Entry{sender, sequence});
  index_.emplace(sender, recency_.begin());
  return std::nullopt;
}

// A plain lookup: unlike exchange, it doesn't count as a use and leaves the eviction order alone.
std::optional<std::uint8_t> SequenceTable::find(const SocketAddr& sender) const {
  if (auto it = index_.find(sender); it != index_.end()) {
    return it->second->sequence;
  }
  return std::nullopt;
}

// The published status starts out empty rather than null, so there is something to read before the
// first publish. The adapters are scanned here, which gives the first poll a filled list.
NodeShared::NodeShared(NodeConfig config_in, FrameCallback callback, const Clock& clock_in, AdapterScan scan_in)
    : config(std::move(config_in)),
      frameCallback(std::move(callback)),
      clock(clock_in),
      scan(std::move(scan_in)),
      published(std::make_shared<const NodeStatus>()) {
  adapterCache.scannedAt = clock.now();
  if (scan) {
    adapterCache.adapters = scan();
  }
}

// The caller must hold stateMutex, as publish_node_status does. The call isn't read-only: it also
// drops outdated frame times.
NodeStatus capture_node_status(NodeShared& shared, MonoTime now) {
  NodeStatus out;
  NodeState& st = shared.state;
  // These pointers into the table hold because nothing is added or evicted while the lock is held.
  std::vector<std::pair<std::uint16_t, UniverseStats*>> listed;
  listed.reserve(std::min(st.universes.size(), kMaxStatusUniverses));
  st.universes.for_each_recent(kMaxStatusUniverses, [&](std::uint16_t port_address, UniverseStats& u) {
    listed.emplace_back(port_address, &u);
  });
  // The selection goes by most recent use, the listing by port address, so rows don't change
  // places as frames come in.
  std::sort(listed.begin(), listed.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  out.unlistedUniverses = st.universes.size() - listed.size();
  out.universes.reserve(listed.size());
  for (auto& [port_address, stats] : listed) {
    UniverseStats& u = *stats;
    // What remains is the last second, and its count is the frame rate. At 2.0 s, times of 0.2,
    // 1.0 and 1.5 s leave two: 1.0 is exactly one second old and stays.
    while (!u.frameTimes.empty() && now > u.frameTimes.front() &&
           now - u.frameTimes.front() > std::chrono::seconds(1)) {
      u.frameTimes.pop_front();
    }
    UniverseStatus s;
    s.portAddress = port_address;
    s.net = artnet::net_of(port_address);
    s.subNet = artnet::sub_net_of(port_address);
    s.universe = artnet::universe_of(port_address);
    s.fps = static_cast<std::uint32_t>(u.frameTimes.size());
    s.frames = u.frames;
    s.lastSeen = u.lastSeen;
    s.sequenceGaps = u.sequenceGaps;
    for (const auto& sender : u.senders) {
      s.senders.push_back(sender.to_string());
    }
    s.channels = u.channels;
    s.nonZeroChannels = u.nonZeroChannels;
    out.universes.push_back(std::move(s));
  }
  for (const auto& [ip, c] : st.controllers) {
    ControllerStatus controller{c.name, c.longName, ip.to_string(), c.polling};
    controller.lastSeen = c.lastSeen;
    out.controllers.push_back(std::move(controller));
  }
  const bool shared_bind = std::holds_alternative<BindShared>(shared.config.bind);
  // True when a polling controller has the very address this node advertises, meaning both run on
  // one computer. Checked only for a shared bind.
  out.sameIpAsController = shared_bind && st.lastAdvertisedIp &&
                           std::any_of(st.controllers.begin(), st.controllers.end(), [&](const auto& entry) {
                             return entry.second.polling && entry.first == *st.lastAdvertisedIp;
                           });
  out.polls = st.polls;
  out.lastPoll = st.lastPoll;
  out.duplicateFrames = st.duplicateFrames;
  if (st.lastAdvertisedIp) {
    out.advertisedIp = st.lastAdvertisedIp->to_string();
  }
  out.errors.assign(st.messages.begin(), st.messages.end());
  return out;
}

// Turns the stored times into ages relative to `now`. The times themselves stay in the status, so
// the same copy can be aged again later.
void set_ages(NodeStatus& status, MonoTime now) {
  for (auto& u : status.universes) {
    u.lastSeenMsAgo = ms_between(u.lastSeen, now);
  }
  for (auto& c : status.controllers) {
    c.lastSeenMsAgo = ms_between(c.lastSeen, now);
  }
  status.lastPollMsAgo.reset();
  if (status.lastPoll) {
    status.lastPollMsAgo = ms_between(*status.lastPoll, now);
  }
}

void publish_node_status(NodeShared& shared) {
  // Declared before the second guard because locals are destroyed in reverse order: the mutex is
  // released first and the old status goes after it.
  std::shared_ptr<const NodeStatus> copy;
  {
    std::lock_guard lock(shared.stateMutex);
    // Cleared before the copy is made, so a mark set during the copying survives and leads to
    // another publish.
    shared.unpublished.store(false);
    copy = std::make_shared<const NodeStatus>(capture_node_status(shared, shared.clock.now()));
  }
  // The copy it replaces is freed here, with no lock held.
  std::lock_guard lock(shared.publishedMutex);
  copy.swap(shared.published);
}

// Skips a text equal to the newest one: A, A, B, A is kept as A, B, A. Beyond kMaxNodeMessages the
// oldest go. The caller must hold stateMutex once the threads run.
void push_node_message(NodeState& state, std::string text) {
  if (!state.messages.empty() && state.messages.back() == text) {
    return;
  }
  state.messages.push_back(std::move(text));
  while (state.messages.size() > kMaxNodeMessages) {
    state.messages.pop_front();
  }
}

// Returns a copy, so callers can walk it without the lock. A due scan runs with the mutex held;
// the other thread waits for its result instead of scanning too.
std::vector<Adapter> cached_adapters(NodeShared& shared) {
  std::lock_guard lock(shared.adapterMutex);
  const MonoTime now = shared.clock.now();
  if (now > shared.adapterCache.scannedAt && now - shared.adapterCache.scannedAt > kAdapterRescan) {
    shared.adapterCache.adapters = shared.scan ? shared.scan() : std::vector<Adapter>{};
    shared.adapterCache.scannedAt = now;
  }
  return shared.adapterCache.adapters;
}

// Hardware and IPv4 addresses come as separate entries of the same interface, so a first pass
// collects the former by name and a second attaches them. An interface with several IPv4 addresses
// yields one Adapter for each. If the system call fails, the list is empty.
std::vector<Adapter> scan_adapters() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return {};
  }
  std::map<std::string, MacAddress> macs;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
      MacAddress mac{};
      // sll_addr has room for 8 bytes, so copying 6 is within bounds even before the length is
      // checked.
      std::copy_n(ll->sll_addr, 6, mac.begin());
      // An all-zero address (the loopback adapter's) is no hardware address.
      if (ll->sll_halen == 6 && std::any_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b != 0; })) {
        macs.emplace(i->ifa_name, mac);
      }
    }
  }
  std::vector<Adapter> adapters;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    const auto addr = ipv4_of(i->ifa_addr);
    if (!addr) {
      continue;
    }
    Adapter a;
    a.adapterName = i->ifa_name;
    a.addr = *addr;
    a.netmask = ipv4_of(i->ifa_netmask);
    // On a point-to-point link the same field holds the peer's address, so it is read as a
    // broadcast address only when the flag says so.
    if ((i->ifa_flags & IFF_BROADCAST) != 0) {
      a.broadcast = ipv4_of(i->ifa_broadaddr);
    }
    if (!a.broadcast && a.netmask) {
      a.broadcast = Ipv4::from_u32(a.addr.to_u32() | ~a.netmask->to_u32());
    }
    if (auto it = macs.find(a.adapterName); it != macs.end()) {
      a.mac = it->second;
    }
    a.loopback = a.addr.octets[0] == 127;
    adapters.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return adapters;
}

std::string os_error_text(int error_number) {
  char buffer[256] = {};
  // The GNU strerror_r may return a fixed text and leave the buffer untouched, so the returned
  // pointer is used.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string NodeStartError::text() const {
  return std::visit(Overloaded{[](const AddressNotAvailable& e) {
                                 return "address " + e.address.to_string() + " is not set up on this computer";
                               },
                               [](const PortInUse& e) {
                                 return "UDP " + std::to_string(artnet::kPort) + " on " + e.address +
                                        " is held exclusively by another app";
                               },
                               [](const Io& e) { return os_error_text(e.errorNumber); }},
                    kind);
}

NodeError to_node_error(const NodeStartError& error) {
  // Indexed by the position of the alternative in `kind`, so the order here must match the
  // variant's and a new alternative needs a code.
  static constexpr const char* kCodes[] = {"address_not_available", "port_in_use", "io"};
  return NodeError{kCodes[error.kind.index()], error.text()};
}

std::expected<std::unique_ptr<UdpSocket>, NodeStartError> open_artnet_socket(Ipv4 address, std::uint16_t port,
                                                                             int receive_buffer) {
  const auto io = [](int e) { return std::unexpected(NodeStartError{NodeStartError::Io{e}}); };
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return io(errno);
  }
  auto socket = std::make_unique<PosixUdpSocket>(fd);  // closes fd on every failure below
  const int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    return io(errno);
  }
  const sockaddr_in sa = to_sockaddr({address, port});
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // Saved at once, since later calls may change errno.
    const int e = errno;
    if (e == EADDRNOTAVAIL) {
      return std::unexpected(NodeStartError{NodeStartError::AddressNotAvailable{address}});
    }
    if (e == EADDRINUSE) {
      return std::unexpected(NodeStartError{NodeStartError::PortInUse{address.to_string()}});
    }
    return io(e);
  }
  // 200 ms. A blocked receive wakes this often, which bounds how long a stop waits for a silent
  // network and how late the last changes are published.
  const timeval timeout{0, 200'000};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    return io(errno);
  }
  // Each datagram's arrival time, so that frames a delayed thread takes together keep their spacing. Without it
  // the node times a frame when it handles it.
  (void)::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
  // Without privileges the system caps the request at net.core.rmem_max and
  // says nothing; the node works with what it gets (SO_RCVBUFFORCE is left
  // alone: the program never runs with the rights it needs).
  if (receive_buffer > 0) {
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  return std::unique_ptr<UdpSocket>(std::move(socket));
}

// Ignores what doesn't parse as a packet. `arrived` matters to DMX frames alone, and without it
// the current time is used; polls and replies read the clock themselves.
void handle_datagram(NodeShared& shared, UdpSocket& socket, std::span<const std::uint8_t> datagram,
                     const SocketAddr& from, std::optional<MonoTime> arrived) {
  const auto packet = artnet::parse_packet(datagram);
  if (!packet) {
    return;
  }
  shared.unpublished.store(true, std::memory_order_relaxed);
  std::visit(
      Overloaded{[&](const artnet::ArtPoll&) { on_poll(shared, socket, from); },
                 [&](const artnet::ArtPollReplyIn& reply) { on_poll_reply(shared, reply); },
                 [&](const artnet::ArtDmx& dmx) { on_dmx(shared, dmx, from, arrived.value_or(shared.clock.now())); }},
      *packet);
}

// Fallback for sockets without a batch call: takes a single datagram through receive and reports a
// count of 1.
std::expected<std::size_t, ReceiveError> UdpSocket::receive_many(std::span<std::span<std::uint8_t>> buffers,
                                                                 std::span<Received> out) {
  if (buffers.empty() || out.empty()) {
    return 0;
  }
  auto received = receive(buffers[0]);
  if (!received) {
    return std::unexpected(received.error());
  }
  out[0] = *received;
  return 1;
}

// All buffers are slices of one block, so `storage` must not be resized while the spans are in
// use.
ReceiveBuffers::ReceiveBuffers(std::size_t count) : storage(count * kDatagramBuffer), received(count) {
  for (std::size_t i = 0; i < count; ++i) {
    buffers.emplace_back(storage.data() + i * kDatagramBuffer, kDatagramBuffer);
  }
}

namespace {

// Time-outs and resets are quiet; any other error becomes a node message.
ReceiveStep on_receive_error(NodeShared& shared, const ReceiveError& error) {
  if (error.kind != ReceiveError::Kind::other) {
    return ReceiveStep::idle;
  }
  {
    std::lock_guard lock(shared.stateMutex);
    push_node_message(shared.state, "receive: " + os_error_text(error.errorNumber));
  }
  shared.unpublished.store(true, std::memory_order_relaxed);
  // An oversize datagram is already consumed; pausing on it would let a
  // sender stall the node, so only real socket failures pause.
  return error.errorNumber == EMSGSIZE ? ReceiveStep::handled : ReceiveStep::pause;
}

}  // namespace

ReceiveStep receive_once(NodeShared& shared, UdpSocket& socket, std::span<std::uint8_t> buffer) {
  const auto received = socket.receive(buffer);
  if (!received) {
    return on_receive_error(shared, received.error());
  }
  if (received->from) {
    // Subtracting the age from the node's own clock gives the arrival time on that clock, so
    // stamps of the real-time clock never mix with it.
    handle_datagram(shared, socket, buffer.first(std::min(received->size, buffer.size())), *received->from,
                    shared.clock.now() - received->age);
  }
  return ReceiveStep::handled;
}

ReceiveStep receive_batch(NodeShared& shared, UdpSocket& socket, ReceiveBuffers& buffers) {
  // Reset first, so that after a failed receive the loop doesn't see the previous batch's count.
  buffers.taken = 0;
  const auto count = socket.receive_many(buffers.buffers, buffers.received);
  if (!count) {
    return on_receive_error(shared, count.error());
  }
  buffers.taken = *count;
  // With 500 ms here, ages of 30 and 5 ms become arrivals at 470 and 495. Timed on handling
  // instead, two equal frames 25 ms apart would fall within the duplicate window and the second
  // would be lost.
  const MonoTime received_at = shared.clock.now();
  for (std::size_t i = 0; i < *count; ++i) {
    const Received& r = buffers.received[i];
    // An oversize datagram leaves a message and the rest of the batch goes on.
    if (r.truncated) {
      on_receive_error(shared, ReceiveError{ReceiveError::Kind::other, EMSGSIZE});
      continue;
    }
    if (r.from) {
      const std::span<std::uint8_t> buffer = buffers.buffers[i];
      handle_datagram(shared, socket, buffer.first(std::min(r.size, buffer.size())), *r.from, received_at - r.age);
    }
  }
  return ReceiveStep::handled;
}

void artnet_receive_loop(std::shared_ptr<NodeShared> shared, std::unique_ptr<UdpSocket> socket,
                         std::chrono::microseconds gather) {
  ReceiveBuffers buffers;
  MonoTime published = shared->clock.now();
  while (!shared->stop.load()) {
    const ReceiveStep step = receive_batch(*shared, *socket, buffers);
    if (shared->unpublished.load(std::memory_order_relaxed)) {
      const MonoTime now = shared->clock.now();
      // Under steady traffic a thread publishes once per kPublishInterval at most. A receive that
      // times out publishes right away, so the last changes before a silence aren't held back.
      if (step != ReceiveStep::handled || now < published || now - published >= kPublishInterval) {
        publish_node_status(*shared);
        published = now;
      }
    }
    // The pause keeps a failing socket from spinning the thread. The gather sleep lets more
    // datagrams queue for one call; it is skipped after a full batch, because more may already be
    // waiting.
    if (step == ReceiveStep::pause) {
      std::this_thread::sleep_for(100ms);
    } else if (buffers.taken > 0 && buffers.taken < buffers.buffers.size() && gather.count() > 0) {
      std::this_thread::sleep_for(gather);
    }
  }
  socket.reset();
  shared.reset();
}

ArtNetNode& ArtNetNode::operator=(ArtNetNode&& other) noexcept {
  if (this != &other) {
    // The old threads must be joined before the vector is overwritten, as assigning over a
    // joinable std::thread ends the program.
    stop_node(*this);
    threads = std::move(other.threads);
    sockets = std::move(other.sockets);
    receiveBufferBytes = std::move(other.receiveBufferBytes);
    sharedState = std::move(other.sharedState);
  }
  return *this;
}

ArtNetNode::~ArtNetNode() { stop_node(*this); }

// The flag must be set before the joins, or they would wait forever. Calling it again does
// nothing. It must not run on a receive thread, for instance from the frame callback, since a
// thread can't join itself.
void stop_node(ArtNetNode& node) {
  if (node.sharedState) {
    node.sharedState->stop.store(true);
  }
  for (auto& thread : node.threads) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  node.threads.clear();
  node.sockets.clear();
  node.receiveBufferBytes.clear();
  node.sharedState.reset();
}

std::string thread_name_for(const std::string& label) {
  std::string name = "artnet " + label;
  if (name.size() > 15) {
    name.resize(15);
  }
  return name;
}

std::expected<ArtNetNode, NodeStartError> launch_node(NodeConfig config, FrameCallback callback,
                                                      const NodeEnvironment& environment) {
  struct Planned {
    Ipv4 address;
    std::string label;
  };
  std::vector<Planned> plan;
  std::visit(
      Overloaded{[&](const BindOwn& own) {
                   plan.push_back({own.address, own.address.to_string() + ":" + std::to_string(environment.port)});
                   plan.push_back({kAny, "0.0.0.0:" + std::to_string(environment.port) + " (polls)"});
                 },
                 [&](const BindShared&) {
                   plan.push_back({kAny, "0.0.0.0:" + std::to_string(environment.port)});
                 }},
      config.bind);

  std::vector<std::unique_ptr<UdpSocket>> sockets;
  std::vector<std::string> labels;
  std::optional<std::string> first_message;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    auto opened = open_artnet_socket(plan[i].address, environment.port, environment.receiveBuffer);
    if (!opened) {
      // The first socket is essential and its failure ends the launch before any thread exists. A
      // failure of the second leaves a working node with a message in its status.
      if (i == 0) {
        return std::unexpected(opened.error());
      }
      first_message = "can't hear broadcast polls: " + opened.error().text();
      continue;
    }
    sockets.push_back(std::move(*opened));
    labels.push_back(plan[i].label);
  }

  auto shared =
      std::make_shared<NodeShared>(std::move(config), std::move(callback), *environment.clock, environment.scan);
  if (first_message) {
    // No lock is needed yet: the threads that share this state start further down.
    push_node_message(shared->state, *first_message);
  }

  // If starting a thread throws, this object's destructor stops and joins those already running.
  ArtNetNode node;
  node.sharedState = shared;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    // Read before the socket moves into its thread, which owns it from then on.
    node.receiveBufferBytes.push_back(sockets[i]->receive_buffer_bytes());
    node.threads.emplace_back([shared, socket = std::move(sockets[i]), name = thread_name_for(labels[i]),
                               gather = environment.receiveGather]() mutable {
      ::pthread_setname_np(::pthread_self(), name.c_str());
      artnet_receive_loop(std::move(shared), std::move(socket), gather);
    });
  }
  node.sockets = std::move(labels);
  return node;
}

// The old node is stopped before the new one opens its sockets, so a failed start leaves no node
// running, just the stored error.
void start_node(NodeSlot& node_slot, NodeErrorSlot& error_slot, NodeConfig config, FrameCallback callback,
                const NodeEnvironment& environment) {
  {
    std::lock_guard lock(node_slot.mutex);
    // This joins the old threads with the slot's mutex held, so the frame callback must not take
    // that mutex.
    node_slot.node.reset();
  }
  auto launched = launch_node(std::move(config), std::move(callback), environment);
  if (!launched) {
    std::lock_guard lock(error_slot.mutex);
    error_slot.error = to_node_error(launched.error());
    return;
  }
  {
    std::lock_guard lock(node_slot.mutex);
    // Launching ran without the lock, so another start may have filled the slot meanwhile; that
    // node is stopped first.
    node_slot.node.reset();
    node_slot.node = std::move(*launched);
  }
  std::lock_guard lock(error_slot.mutex);
  error_slot.error.reset();
}

}  // namespace lumiko::core
