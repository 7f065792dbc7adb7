#pragma once

// The Art-Net node engine: its settings, the state its socket threads share,
// the receive loop and the node's lifecycle. Free of the host application: it
// hands every accepted DMX frame to one callback and is read by the status builder.

#include "lumiko/core/artnet.hpp"
#include "lumiko/core/clock.hpp"
#include "lumiko/core/node_status.hpp"
#include "lumiko/core/port_table.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace lumiko::core {

struct BindShared {
  friend bool operator==(const BindShared&, const BindShared&) = default;
};
struct BindOwn {
  Ipv4 address;
  friend bool operator==(const BindOwn&, const BindOwn&) = default;
};
using NodeBind = std::variant<BindShared, BindOwn>;

struct NodeConfig {
  NodeBind bind;
  std::string shortName;
  std::vector<std::uint16_t> portAddresses;
  bool replyBroadcast = true;
  bool styleVisual = false;
};

// The node's only settings: own bind on 127.0.0.1, "lumiko", ports 0..3.
[[nodiscard]] NodeConfig default_node_config();

// Receives (port address, data); the data is borrowed for the call only.
// Called from every socket thread of a node, so it must be thread-safe.
using FrameCallback = std::function<void(std::uint16_t, std::span<const std::uint8_t>)>;

struct Adapter {
  std::string adapterName;
  Ipv4 addr;
  std::optional<Ipv4> netmask;
  std::optional<Ipv4> broadcast;
  std::optional<MacAddress> mac;
  bool loopback = false;
};

using AdapterScan = std::function<std::vector<Adapter>()>;

// Every IPv4 address of every adapter, from getifaddrs.
[[nodiscard]] std::vector<Adapter> scan_adapters();

struct Controller {
  std::string name;
  std::string longName;
  MonoTime lastSeen{};
  bool polling = false;
};

struct UniverseStats {
  std::deque<MonoTime> frameTimes;
  std::vector<SocketAddr> senders;
  MonoTime lastSeen{};
  std::uint64_t frames = 0;
  std::uint64_t sequenceGaps = 0;
  std::uint64_t channels = 0;
  std::uint64_t nonZeroChannels = 0;
};

struct LastFrame {
  MonoTime at{};
  std::vector<std::uint8_t> data;
};

struct SocketAddrHash {
  std::size_t operator()(const SocketAddr& a) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{a.ip.to_u32()} << 16) | a.port);
  }
};

// Last nonzero sequence number per sender socket, forgetting the least
// recently heard sender past `kMaxSequenceSenders`.
class SequenceTable {
 public:
  // Stores `sequence` for `sender`; answers the value stored before, if any.
  std::optional<std::uint8_t> exchange(const SocketAddr& sender, std::uint8_t sequence);
  [[nodiscard]] std::size_t size() const { return index_.size(); }
  [[nodiscard]] std::optional<std::uint8_t> find(const SocketAddr& sender) const;

 private:
  struct Entry {
    SocketAddr sender;
    std::uint8_t sequence;
  };
  std::list<Entry> recency_;  // most recent first
  std::unordered_map<SocketAddr, std::list<Entry>::iterator, SocketAddrHash> index_;
};

inline constexpr std::size_t kMaxSequenceSenders = 4096;
inline constexpr std::size_t kMaxControllers = 1024;
inline constexpr std::size_t kMaxFrameTimes = 400;
inline constexpr std::size_t kMaxUniverseSenders = 4;
inline constexpr std::size_t kMaxNodeMessages = 5;

// The node message left when a universe is forgotten to make room.
static_assert(kMaxUniverses == 4096, "the message below names the cap");
inline constexpr const char* kUniversesForgottenMessage =
    "universes: more than 4096 port addresses heard, forgetting the least recently heard";

// Everything guarded by the node's state lock. `lastFrames` and `universes`
// hold at most kMaxUniverses port addresses each and are touched together, so
// both forget the same, least recently heard, port address.
struct NodeState {
  std::deque<std::string> messages;
  std::optional<MonoTime> lastPoll;
  SequenceTable sequences;
  PortTable<LastFrame> lastFrames;
  std::uint64_t polls = 0;
  std::map<Ipv4, Controller> controllers;
  PortTable<UniverseStats> universes;
  std::uint64_t duplicateFrames = 0;
  std::uint64_t forgottenUniverses = 0;
  std::optional<Ipv4> lastAdvertisedIp;
};

struct AdapterCache {
  MonoTime scannedAt{};
  std::vector<Adapter> adapters;
};

// Shared by every socket thread of one running node and by its handle.
struct NodeShared {
  NodeShared(NodeConfig config, FrameCallback callback, const Clock& clock, AdapterScan scan);

  const NodeConfig config;
  const FrameCallback frameCallback;
  const Clock& clock;
  const AdapterScan scan;

  std::mutex stateMutex;
  NodeState state;

  std::mutex adapterMutex;
  AdapterCache adapterCache;

  std::atomic<std::uint64_t> repliesSent{0};
  std::atomic<bool> stop{false};

  // The node's figures as last copied out of `state`, for status records built where no wait may happen (the
  // event loop's): the socket threads take the state lock for every datagram, so under a flood a reader that
  // waited for it would wait as long as the flood lasts. Replaced whole under its own lock, which guards nothing
  // else; `unpublished` says the state changed since.
  std::mutex publishedMutex;
  std::shared_ptr<const NodeStatus> published;
  std::atomic<bool> unpublished{false};
};

// Copies the node's figures out of its state as of `now` (the caller holds the state lock), trimming each listed
// universe's frame times to the last second, which gives its fps. Lists the kMaxStatusUniverses most recently
// heard universes in ascending port address; its work does not grow with the universes kept beyond them. The
// sockets, `repliesSent`, `running` and the ages are left to the reader.
[[nodiscard]] NodeStatus capture_node_status(NodeShared& shared, MonoTime now);

// Captures the node's figures (taking the state lock) and keeps them as `published`.
void publish_node_status(NodeShared& shared);

// While datagrams arrive, a socket thread publishes the node's figures at most this often after handling a
// batch, and once more when the datagrams stop (the next receive that times out). A record read meanwhile is at
// most this old under a stream; one read while the state lock is free is read afresh.
inline constexpr std::chrono::milliseconds kPublishInterval{20};

// Adds a node message unless it repeats the newest; keeps the last five.
// The caller holds the state lock.
void push_node_message(NodeState& state, std::string text);

// A copy of the adapter list, rescanned when the cached scan is older than 5 s.
[[nodiscard]] std::vector<Adapter> cached_adapters(NodeShared& shared);

// "<system text> (os error N)"
[[nodiscard]] std::string os_error_text(int error_number);

struct NodeStartError {
  struct AddressNotAvailable {
    Ipv4 address;
  };
  struct PortInUse {
    std::string address;
  };
  struct Io {
    int errorNumber = 0;
  };
  std::variant<AddressNotAvailable, PortInUse, Io> kind;

  [[nodiscard]] std::string text() const;
};

// Why the last start failed: code "address_not_available", "port_in_use" or "io".
struct NodeError {
  std::string code;
  std::string message;
  friend bool operator==(const NodeError&, const NodeError&) = default;
};

[[nodiscard]] NodeError to_node_error(const NodeStartError& error);

// One received datagram's envelope.
struct Received {
  std::size_t size = 0;
  std::optional<SocketAddr> from;  // none when the sender is not IPv4
  bool truncated = false;          // larger than its buffer (batch receives only)
  // How long the system had held the datagram when the receive call returned (0 when it does not say). A thread
  // that was kept from running takes frames sent 23 ms apart in one call; the node times them by their arrival.
  std::chrono::nanoseconds age{0};
};

struct ReceiveError {
  enum class Kind { timeout, connection_reset, other };
  Kind kind = Kind::other;
  int errorNumber = 0;
};

// The node's view of a UDP socket; a fake stands in for it in tests.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  // A datagram larger than the buffer is an error (EMSGSIZE).
  virtual std::expected<Received, ReceiveError> receive(std::span<std::uint8_t> buffer) = 0;
  // True when the system accepted the datagram for sending.
  virtual bool send_to(std::span<const std::uint8_t> bytes, const SocketAddr& to) = 0;
  // Waits (up to the receive time-out) for the first datagram, then takes
  // whatever else is already queued, one datagram per buffer, without
  // waiting again. Answers how many `out` entries it filled (at least one);
  // a datagram too large for its buffer comes back marked `truncated`.
  virtual std::expected<std::size_t, ReceiveError> receive_many(std::span<std::span<std::uint8_t>> buffers,
                                                                std::span<Received> out);
  // The receive buffer the system granted (0 when unknown).
  [[nodiscard]] virtual std::size_t receive_buffer_bytes() const { return 0; }
};

// What the node asks of the system for each socket's receive buffer. A
// console that sends all its universes back to back each frame needs room
// for a whole burst while the thread is not running. The system grants at
// most net.core.rmem_max (doubled for its bookkeeping); see the README.
inline constexpr int kReceiveBufferRequest = 4 << 20;

// Opens a UDP socket bound to address:port with SO_REUSEADDR, SO_BROADCAST,
// close-on-exec, a 200 ms receive time-out and a receive buffer of
// `receive_buffer` bytes asked for (what the system grants, up to its limit,
// is taken without complaint).
[[nodiscard]] std::expected<std::unique_ptr<UdpSocket>, NodeStartError> open_artnet_socket(
    Ipv4 address, std::uint16_t port = artnet::kPort, int receive_buffer = kReceiveBufferRequest);

// Handles one datagram (already received) as the receive loop does: the duplicate rule and the statistics take
// `arrived` as its time (the node's clock at the arrival), or the clock's reading now when it is not given.
void handle_datagram(NodeShared& shared, UdpSocket& socket, std::span<const std::uint8_t> datagram,
                     const SocketAddr& from, std::optional<MonoTime> arrived = std::nullopt);

enum class ReceiveStep { handled, idle, pause };

// One turn of the receive loop: receive, then handle or record the error.
// `pause` asks the caller to wait 100 ms before the next turn.
ReceiveStep receive_once(NodeShared& shared, UdpSocket& socket, std::span<std::uint8_t> buffer);

// Datagrams taken per receive call by the socket threads, and the size of
// each one's buffer (an Art-Net packet is at most 530 bytes).
inline constexpr std::size_t kReceiveBatch = 64;
inline constexpr std::size_t kDatagramBuffer = 1024;

// A socket thread's receive buffers, reused for every batch.
struct ReceiveBuffers {
  explicit ReceiveBuffers(std::size_t count = kReceiveBatch);
  std::vector<std::uint8_t> storage;
  std::vector<std::span<std::uint8_t>> buffers;
  std::vector<Received> received;
  std::size_t taken = 0;  // datagrams the last batch held
};

// One turn of the receive loop with a batch receive: every datagram already
// queued (up to the number of buffers) is taken in one call and handled in
// order. `pause` asks the caller to wait 100 ms before the next turn.
ReceiveStep receive_batch(NodeShared& shared, UdpSocket& socket, ReceiveBuffers& buffers);

// After a batch that did not fill every buffer, a socket thread waits this
// long before it receives again, so that paced traffic (a datagram every
// 90 us at 256 universes x 44 Hz) is taken some twenty datagrams a call instead
// of one wake-up each. The receive buffer holds what arrives meanwhile; a
// full batch is followed at once by the next, so floods and bursts are
// drained without pause. Zero turns the wait off.
inline constexpr std::chrono::microseconds kReceiveGather{2000};

// Body of a socket thread: runs until `stop` is set, then closes its socket.
void artnet_receive_loop(std::shared_ptr<NodeShared> shared, std::unique_ptr<UdpSocket> socket,
                         std::chrono::microseconds gather = kReceiveGather);

// The handle of a running node. Destroying it stops the node.
class ArtNetNode {
 public:
  ArtNetNode() = default;
  ArtNetNode(ArtNetNode&&) noexcept = default;
  ArtNetNode& operator=(ArtNetNode&& other) noexcept;
  ArtNetNode(const ArtNetNode&) = delete;
  ArtNetNode& operator=(const ArtNetNode&) = delete;
  ~ArtNetNode();

  std::vector<std::thread> threads;
  std::vector<std::string> sockets;
  std::vector<std::size_t> receiveBufferBytes;  // granted by the system, per socket
  std::shared_ptr<NodeShared> sharedState;
};

// Sets `stop`, joins the socket threads in order and releases the state.
void stop_node(ArtNetNode& node);

// What the host supplies to a start besides the settings.
struct NodeEnvironment {
  const Clock* clock = &steady_clock();
  AdapterScan scan = scan_adapters;
  std::uint16_t port = artnet::kPort;         // tests move off 6454
  int receiveBuffer = kReceiveBufferRequest;  // benchmarks try smaller ones
  std::chrono::microseconds receiveGather = kReceiveGather;
};

// Opens the node's sockets per its bind and spawns one named thread each.
[[nodiscard]] std::expected<ArtNetNode, NodeStartError> launch_node(NodeConfig config, FrameCallback callback,
                                                                    const NodeEnvironment& environment = {});

// Where the host keeps the running node and the last start's error, each
// behind its own lock (node lock first, never both at once here).
struct NodeSlot {
  std::mutex mutex;
  std::optional<ArtNetNode> node;
};
struct NodeErrorSlot {
  std::mutex mutex;
  std::optional<NodeError> error;
};

// (Re)starts the node with `config`: stops the old one, launches the new one
// and stores it, or stores why it could not start.
void start_node(NodeSlot& node_slot, NodeErrorSlot& error_slot, NodeConfig config, FrameCallback callback,
                const NodeEnvironment& environment = {});

// "artnet 127.0.0.1:6454" cut to the 15 bytes Linux keeps for a thread name.
[[nodiscard]] std::string thread_name_for(const std::string& label);

}  // namespace lumiko::core
