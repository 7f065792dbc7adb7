#include "lumiko/core/node.hpp"

#include "artnet_test_support.hpp"
#include "hang_bound.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>

namespace lumiko::core {
namespace {

using namespace std::chrono_literals;
using testing::FakeSocket;
using testing::ManualClock;
using Bytes = std::vector<std::uint8_t>;

// The two senders share a port and differ in address. Sequence numbers are followed per address
// and port together, so either part differing makes another sender.
const SocketAddr kSenderA{Ipv4::of(10, 0, 0, 7), 6454};
const SocketAddr kSenderB{Ipv4::of(10, 0, 0, 8), 6454};

// Holds its own copy of the data, because the callback gets a span, which is a view of bytes that
// belong to someone else.
struct Frame {
  std::uint16_t portAddress;
  Bytes data;
};

// A node's shared state driven through a fake socket and a manual clock.
struct NodeFixture {
  // The callback captures this and appends to frames, so a fixture has to stay where it was built.
  // The adapters are captured by value, and each scan returns the same list.
  explicit NodeFixture(NodeConfig config = default_node_config(), std::vector<Adapter> adapters = {})
      : shared(
            std::move(config),
            [this](std::uint16_t pa, std::span<const std::uint8_t> d) {
              frames.push_back({pa, {d.begin(), d.end()}});
            },
            clock, [adapters] { return adapters; }) {}

  // Skips the receive step, so the frame is timed by the manual clock's present reading rather
  // than by an arrival time that a socket reported.
  void datagram(const Bytes& bytes, const SocketAddr& from) { handle_datagram(shared, socket, bytes, from); }

  void dmx(const SocketAddr& from, std::uint8_t seq, std::uint16_t pa, const Bytes& data) {
    datagram(artnet::build_dmx(seq, pa, data), from);
  }

  // The clock, socket and frames are declared before shared because members are built in that
  // order: shared is given the clock in its constructor, and its callback writes to frames. They
  // are also destroyed after it.
  ManualClock clock;
  FakeSocket socket;
  std::vector<Frame> frames;
  NodeShared shared;
};

// One frame of a scenario. The value fills the whole payload, so two steps carry the same data
// exactly when their values are equal.
struct DmxStep {
  std::int64_t atMs;
  SocketAddr from;
  std::uint8_t sequence;
  std::uint16_t portAddress;
  std::uint8_t value;
};

// A scenario with its totals: accepted counts callbacks, duplicates counts frames dropped as
// repeats, and gaps is the sum over all universes. Every case starts from a new fixture, so
// nothing carries over.
struct DmxCase {
  const char* name;
  std::vector<DmxStep> steps;
  std::size_t accepted;
  std::uint64_t duplicates;
  std::uint64_t gaps;
};

// A frame is a duplicate when the same universe got the same data a few milliseconds earlier,
// whoever sent it. The window runs from the last accepted frame, not from the last dropped one:
// with identical frames at 0, 5, 10, 15 and 20 ms, the one at 10 passes although a copy was
// dropped at 5, which gives 3 accepted and 2 duplicates.
TEST(ArtDmxRules, DuplicatesAndSequenceGaps) {
  // Sequence numbers belong to the sender, not to the universe: 1, 2, 3 spread over two universes
  // has no gap. After 255 comes 1, and a 0 in between is no gap either. A sender's first number is
  // taken as it is. A dropped duplicate still moves the sequence on, so 1, 3 (dropped), 4 counts
  // one gap at the 3 and none at the 4.
  const std::vector<DmxCase> cases{
      {"same data 5 ms later is a duplicate", {{0, kSenderA, 0, 0, 1}, {5, kSenderA, 0, 0, 1}}, 1, 1, 0},
      {"same data 9 ms later is accepted", {{0, kSenderA, 0, 0, 1}, {9, kSenderA, 0, 0, 1}}, 2, 0, 0},
      {"different data 1 ms later is accepted", {{0, kSenderA, 0, 0, 1}, {1, kSenderA, 0, 0, 2}}, 2, 0, 0},
      {"same data on another universe is accepted", {{0, kSenderA, 0, 0, 1}, {1, kSenderA, 0, 1, 1}}, 2, 0, 0},
      {"a duplicate from another sender is dropped", {{0, kSenderA, 0, 0, 1}, {2, kSenderB, 0, 0, 1}}, 1, 1, 0},
      {"identical frames every 5 ms pass every 10 ms",
       {{0, kSenderA, 0, 0, 1},
        {5, kSenderA, 0, 0, 1},
        {10, kSenderA, 0, 0, 1},
        {15, kSenderA, 0, 0, 1},
        {20, kSenderA, 0, 0, 1}},
       3,
       2,
       0},
      {"sequence 1 2 3", {{0, kSenderA, 1, 0, 1}, {20, kSenderA, 2, 0, 2}, {40, kSenderA, 3, 0, 3}}, 3, 0, 0},
      {"sequence 1 3", {{0, kSenderA, 1, 0, 1}, {20, kSenderA, 3, 0, 2}}, 2, 0, 1},
      {"sequence 255 1", {{0, kSenderA, 255, 0, 1}, {20, kSenderA, 1, 0, 2}}, 2, 0, 0},
      {"sequence 255 0 1", {{0, kSenderA, 255, 0, 1}, {20, kSenderA, 0, 0, 2}, {40, kSenderA, 1, 0, 3}}, 3, 0, 0},
      {"first frame of a sender", {{0, kSenderA, 77, 0, 1}}, 1, 0, 0},
      {"two senders keep their own sequences",
       {{0, kSenderA, 1, 0, 1}, {1, kSenderB, 50, 0, 2}, {2, kSenderA, 2, 0, 3}, {3, kSenderB, 51, 0, 4}},
       4,
       0,
       0},
      {"one counter across two universes",
       {{0, kSenderA, 1, 0, 1}, {1, kSenderA, 2, 1, 1}, {2, kSenderA, 3, 0, 2}},
       3,
       0,
       0},
      {"two sockets of one host are two senders",
       {{0, kSenderA, 1, 0, 1}, {1, {kSenderA.ip, 50000}, 9, 0, 2}, {2, kSenderA, 2, 0, 3}},
       3,
       0,
       0},
      // A dropped repeat was still numbered by its sender: the frame after it follows it and loses nothing.
      {"a sender's dropped repeat keeps its place in the sequence",
       {{0, kSenderA, 1, 0, 1}, {2, kSenderA, 2, 0, 1}, {20, kSenderA, 3, 0, 2}},
       2,
       1,
       0},
      {"the same datagram on both sockets repeats its number",
       {{0, kSenderA, 5, 0, 1}, {1, kSenderA, 5, 0, 1}, {20, kSenderA, 6, 0, 2}},
       2,
       1,
       0},
      {"a repeat after a lost frame counts the loss once",
       {{0, kSenderA, 1, 0, 1}, {2, kSenderA, 3, 0, 1}, {20, kSenderA, 4, 0, 2}},
       2,
       1,
       1},
      {"a second sender's dropped copy keeps its own sequence",
       {{0, kSenderA, 1, 0, 1}, {2, kSenderB, 50, 0, 1}, {20, kSenderB, 51, 0, 2}},
       2,
       1,
       0},
  };
  for (const auto& c : cases) {
    NodeFixture f;
    for (const auto& s : c.steps) {
      // The time is set, not advanced: atMs counts from the start of the scenario, not from the
      // step before.
      f.clock.set_ms(s.atMs);
      f.dmx(s.from, s.sequence, s.portAddress, Bytes(24, s.value));
    }
    // A gap is booked on the universe whose frame revealed it, while duplicates have one counter
    // for the whole node, so the gaps must be added up here.
    std::uint64_t gaps = 0;
    for (const auto& [pa, u] : f.shared.state.universes) {
      gaps += u.sequenceGaps;
    }
    EXPECT_EQ(f.frames.size(), c.accepted) << c.name;
    EXPECT_EQ(f.shared.state.duplicateFrames, c.duplicates) << c.name;
    EXPECT_EQ(gaps, c.gaps) << c.name;
  }
}

TEST(ArtDmxRules, PortAddressStatisticsAndCallback) {
  NodeFixture f;
  Bytes dmx = artnet::build_dmx(0, 0, Bytes{0, 5, 0, 9, 1, 0});
  // The port address is patched in by hand so that the unused top bit can be set too. The low byte
  // is at offset 14 and Net at 15: 0x81 without bit 7 is 0x01, and with 0x23 below it the address
  // becomes 0x0123.
  dmx[14] = 0x23;
  dmx[15] = 0x81;                    // bit 7 of Net is ignored
  // Length still says 6, so the three extra bytes must reach neither the callback nor the channel
  // count.
  dmx.insert(dmx.end(), {1, 2, 3});  // trailing bytes after Length
  f.datagram(dmx, kSenderA);

  ASSERT_EQ(f.frames.size(), 1U);
  EXPECT_EQ(f.frames[0].portAddress, 0x0123);
  EXPECT_EQ(f.frames[0].data, (Bytes{0, 5, 0, 9, 1, 0}));
  const auto& u = f.shared.state.universes.at(0x0123);
  EXPECT_EQ(u.frames, 1U);
  EXPECT_EQ(u.channels, 6U);
  // The non-zero values among the six channels are 5, 9 and 1.
  EXPECT_EQ(u.nonZeroChannels, 3U);
  EXPECT_EQ(u.senders, std::vector<SocketAddr>{kSenderA});
  EXPECT_EQ(u.lastSeen, f.clock.now());
}

// A universe goes on counting frames without limit, while its list of senders stops at 4 and its
// list of frame times at 400.
TEST(ArtDmxRules, SendersAndFrameTimesAreCapped) {
  NodeFixture f;
  for (std::uint16_t i = 0; i < 5; ++i) {
    f.clock.advance(10ms);
    f.dmx({Ipv4::of(10, 0, 0, static_cast<std::uint8_t>(i + 1)), 6454}, 0, 4, Bytes{static_cast<std::uint8_t>(i)});
  }
  for (int i = 0; i < 396; ++i) {
    f.clock.advance(10ms);
    // The value alternates between 10 and 11, so no frame repeats the data of the one before it,
    // and all 396 are accepted on top of the first 5.
    f.dmx(kSenderA, 0, 4, Bytes{static_cast<std::uint8_t>(i % 2 + 10)});
  }
  const auto& u = f.shared.state.universes.at(4);
  EXPECT_EQ(u.frames, 401U);
  EXPECT_EQ(u.senders.size(), 4U);
  EXPECT_EQ(u.senders.back().ip, Ipv4::of(10, 0, 0, 4));
  ASSERT_EQ(u.frameTimes.size(), 400U);
  // The 401 frames arrived from 10 ms to 4010 ms after the clock's start at 1000 s. Keeping 400 of
  // them drops the oldest, at 10 ms, so the list begins at 20 ms.
  EXPECT_EQ(u.frameTimes.front(), MonoTime(1000s + 20ms));
}

// Going 500 senders past the cap pushes out the 500 heard longest ago, so the ones left are those
// with index 500 and up.
TEST(ArtDmxRules, SenderTableForgetsLeastRecentPastItsCap) {
  NodeFixture f;
  // Gives each index its own address and port. The index is split over the last two octets, so it
  // can go past 255 without two senders meeting.
  const auto sender = [](std::size_t i) {
    return SocketAddr{Ipv4::of(10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)),
                      static_cast<std::uint16_t>(1024 + i)};
  };
  for (std::size_t i = 0; i < kMaxSequenceSenders + 500; ++i) {
    f.clock.advance(1ms);
    // The index in the payload makes each frame differ from the previous one on universe 0. Frames
    // 1 ms apart with equal data would be duplicates.
    f.dmx(sender(i), 1, 0, Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    if (i == 100) {
      // sender 0 speaks again, so it is among the most recent
      f.dmx(sender(0), 2, 1, Bytes{1});
    }
  }
  const SequenceTable& table = f.shared.state.sequences;
  EXPECT_EQ(table.size(), kMaxSequenceSenders);
  // An evicted sender has no stored number at all, so its next frame would be treated like a first
  // one and show no gap.
  EXPECT_FALSE(table.find(sender(1)));
  EXPECT_EQ(table.find(sender(kMaxSequenceSenders + 499)), 1);
  EXPECT_FALSE(table.find(sender(0)));  // still evicted eventually: 4096 newer senders followed
  EXPECT_EQ(table.find(sender(600)), 1);
}

// When a new universe arrives and the table is full, the one heard longest ago makes room. Its
// statistics and its last frame, which the duplicate rule compares with, must go together, or the
// two maps would drift apart.
TEST(ArtDmxRules, UniversesPastTheCapForgetTheLeastRecentlyHeard) {
  NodeFixture f;
  const auto frame = [&](std::uint16_t pa, std::uint8_t value) {
    f.clock.advance(1ms);
    // The payload carries the port address and a value, so a second visit to a universe with
    // another value cannot be mistaken for a repeat.
    f.dmx(kSenderA, 0, pa, Bytes{value, static_cast<std::uint8_t>(pa), static_cast<std::uint8_t>(pa >> 8)});
  };
  // Fills the table exactly to its cap. Nothing is forgotten yet and no message is left, which
  // shows that the limit itself is still allowed.
  for (std::uint16_t pa = 0; pa < kMaxUniverses; ++pa) {
    frame(pa, 1);
  }
  EXPECT_EQ(f.shared.state.forgottenUniverses, 0U);
  EXPECT_TRUE(f.shared.state.messages.empty());
  frame(0, 2);  // universe 0 is heard again: now the most recent
  for (std::uint16_t pa = kMaxUniverses; pa < kMaxUniverses + 4; ++pa) {
    frame(pa, 1);
  }
  const NodeState& st = f.shared.state;
  EXPECT_EQ(st.universes.size(), kMaxUniverses);
  EXPECT_EQ(st.lastFrames.size(), kMaxUniverses);
  EXPECT_EQ(st.forgottenUniverses, 4U);
  // Universe 0 was refreshed just before, so the four new universes push out 1 to 4 instead of 0
  // to 3.
  for (const std::uint16_t gone : std::vector<std::uint16_t>{1, 2, 3, 4}) {
    EXPECT_FALSE(st.universes.contains(gone)) << gone;
    EXPECT_FALSE(st.lastFrames.contains(gone)) << gone;
  }
  // The fixed keys go with a cap of 4096, where the four universes added last are 4096 to 4099.
  for (const std::uint16_t kept : std::vector<std::uint16_t>{0, 5, 4095, 4096, 4099}) {
    EXPECT_TRUE(st.universes.contains(kept)) << kept;
    EXPECT_TRUE(st.lastFrames.contains(kept)) << kept;
  }
  EXPECT_EQ(st.universes.at(0).frames, 2U);
  // Four universes were forgotten but a single message remains, because a message equal to the
  // last one is not added again.
  EXPECT_EQ(st.messages, std::deque<std::string>{kUniversesForgottenMessage});
  // One frame for each universe up to the cap, one more for universe 0, and four for the new ones.
  EXPECT_EQ(f.frames.size(), kMaxUniverses + 5);

  // A forgotten universe that speaks again starts afresh (and forgets the
  // least recently heard one, universe 5).
  frame(1, 1);
  EXPECT_EQ(st.universes.at(1).frames, 1U);
  EXPECT_FALSE(st.universes.contains(5));
  EXPECT_EQ(st.universes.size(), kMaxUniverses);
  // The duplicate rule still holds for the universes kept.
  f.dmx(kSenderA, 0, 1, Bytes{1, 1, 0});
  // The clock did not move after universe 1 spoke again, and the bytes 1, 1, 0 are the ones
  // frame(1, 1) had just sent, so this copy falls within the window.
  EXPECT_EQ(st.duplicateFrames, 1U);
}

// A socket that hands out queued datagrams several at a time, as recvmmsg does.
// Hands out every queued datagram in one batch, as a socket thread that was kept from running finds them. With a
// clock, each datagram reports how long it has waited since it arrived.
class BatchSocket final : public UdpSocket {
 public:
  struct Queued {
    // Left implicit on purpose of use: a plain Bytes can be pushed into the queue and then comes
    // from kSenderA with no arrival time.
    Queued(Bytes b, SocketAddr f = kSenderA, std::optional<MonoTime> a = std::nullopt)
        : bytes(std::move(b)), from(f), arrived(a) {}
    Bytes bytes;
    SocketAddr from;
    std::optional<MonoTime> arrived;
  };
  explicit BatchSocket(const Clock* clock = nullptr) : clock_(clock) {}

  // Single receives find nothing here; queued datagrams come out through receive_many alone.
  std::expected<Received, ReceiveError> receive(std::span<std::uint8_t>) override {
    return std::unexpected(ReceiveError{ReceiveError::Kind::timeout, EAGAIN});
  }
  bool send_to(std::span<const std::uint8_t>, const SocketAddr&) override { return true; }
  // Fills one buffer per datagram, from the front of the queue, until either the buffers or the
  // queue run out. What is left stays queued for the next call, and an empty queue reports a
  // time-out like a real socket with nothing to read.
  std::expected<std::size_t, ReceiveError> receive_many(std::span<std::span<std::uint8_t>> buffers,
                                                        std::span<Received> out) override {
    if (queued.empty()) {
      return std::unexpected(ReceiveError{ReceiveError::Kind::timeout, EAGAIN});
    }
    std::size_t n = 0;
    for (; n < buffers.size() && !queued.empty(); ++n) {
      const Queued q = std::move(queued.front());
      queued.pop_front();
      // A datagram longer than its buffer is cut to fit and flagged as truncated, which is how the
      // receive loop learns that it was oversize.
      const std::size_t fit = std::min(q.bytes.size(), buffers[n].size());
      std::copy_n(q.bytes.begin(), fit, buffers[n].begin());
      out[n] = Received{fit, q.from, q.bytes.size() > buffers[n].size()};
      if (clock_ != nullptr && q.arrived) {
        // The age is worked out when the datagram is handed over, so the clock must already stand
        // at the moment of handling. Arrival at 68 ms taken at 100 ms gives an age of 32 ms.
        out[n].age = clock_->now() - *q.arrived;
      }
    }
    return n;
  }
  std::deque<Queued> queued;

 private:
  // Not owned; the clock must outlive the socket. Null means that no ages are reported.
  const Clock* clock_;
};

TEST(ReceiveLoop, ABatchIsHandledInOrderAndAnOversizeDatagramLeavesAMessage) {
  NodeFixture f;
  BatchSocket socket;
  for (std::uint8_t i = 0; i < 5; ++i) {
    socket.queued.push_back(artnet::build_dmx(0, i, Bytes{i}));
  }
  // The oversize datagram goes in third place, making the queue 0, 1, oversize, 2, 3, 4. With four
  // buffers the batches are 4 and 2: the oversize one takes up a buffer but yields no frame, and
  // those behind it are still handled.
  socket.queued.insert(socket.queued.begin() + 2, Bytes(kDatagramBuffer + 1, 0));
  ReceiveBuffers buffers(4);
  EXPECT_EQ(receive_batch(f.shared, socket, buffers), ReceiveStep::handled);
  EXPECT_EQ(buffers.taken, 4U);
  EXPECT_EQ(receive_batch(f.shared, socket, buffers), ReceiveStep::handled);
  EXPECT_EQ(buffers.taken, 2U);
  // An empty queue must also reset taken to 0, or the count of the previous batch would be left
  // standing.
  EXPECT_EQ(receive_batch(f.shared, socket, buffers), ReceiveStep::idle);
  EXPECT_EQ(buffers.taken, 0U);
  ASSERT_EQ(f.frames.size(), 5U);
  for (std::uint16_t i = 0; i < 5; ++i) {
    EXPECT_EQ(f.frames[i].portAddress, i);
  }
  // The message reads like a system error: 90 is EMSGSIZE on Linux, although the socket here
  // reported truncation and not an error.
  EXPECT_EQ(f.shared.state.messages, std::deque<std::string>{"receive: Message too long (os error 90)"});
}

// A controller sending a still look at 44 Hz to a node whose socket thread a busy machine keeps from running for
// 100 ms at a time: the thread takes each 100 ms of frames in one batch. Counted as they arrived, the frames are
// 22.7 ms apart and nothing is lost; only what the sender itself did shows.
struct Send {
  std::int64_t atUs;
  SocketAddr from;
  std::uint8_t sequence;
};

// `count` frames at 44 Hz from `from`, numbered from `first` (after 255 comes 1), the first at `startUs`.
std::vector<Send> at_44_hz(std::int64_t startUs, const SocketAddr& from, int count, std::uint8_t first) {
  std::vector<Send> sends;
  std::uint8_t sequence = first;
  for (int i = 0; i < count; ++i) {
    // One second divided by 44 is 22,727 microseconds, rounded down. Times are computed from the
    // start, so the rounding does not add up from frame to frame.
    sends.push_back({startUs + i * 22'727, from, sequence});
    sequence = static_cast<std::uint8_t>(sequence == 255 ? 1 : sequence + 1);
  }
  return sends;
}

// Appends the runs in the order given without sorting, so each run has to start after the one
// before it ends.
template <class... Runs>
std::vector<Send> joined(Runs... runs) {
  std::vector<Send> all;
  (all.insert(all.end(), runs.begin(), runs.end()), ...);
  return all;
}

// The gaps here count jumps, not missing numbers: a restart from 100 back to 1 is one gap.
struct PacedCase {
  const char* name;
  std::vector<Send> sends;
  std::uint64_t duplicates;
  std::uint64_t gaps;
};

// All frames carry the same 512 bytes, so they can be told from repeats by their arrival times
// alone. If they were timed when handled, four or five of them would fall on the same instant and
// all but the first would be dropped.
TEST(ArtDmxRules, APacedSenderTakenInLateBatchesLosesNothing) {
  const SocketAddr first{Ipv4::of(127, 0, 0, 1), 50001};
  const SocketAddr second{Ipv4::of(127, 0, 0, 1), 50002};
  const SocketAddr console{Ipv4::of(127, 0, 0, 1), 6454};
  // A sender keeping its 44 Hz schedule that was itself held 30 ms sends its two late frames at once.
  std::vector<Send> caught_up = at_44_hz(0, first, 40, 1);
  // The fourth frame was due at 68,181 microseconds and moves to 90,408, which is 500 before the
  // fifth at 90,908. The fifth is then the duplicate.
  caught_up[3].atUs = caught_up[4].atUs - 500;
  const std::vector<PacedCase> cases{
      {"stopped, then started again from a new socket",
       joined(at_44_hz(0, first, 220, 1), at_44_hz(6'000'000, second, 220, 1)), 0, 0},
      {"a sequence that wraps from 255 to 1", at_44_hz(0, first, 300, 200), 0, 0},
      // The sender's numbers start over while its address and port stay: the first frame after the restart does
      // not follow the last one before it.
      {"stopped, then started again from the same port",
       joined(at_44_hz(0, console, 100, 1), at_44_hz(3'000'000, console, 100, 1)), 0, 1},
      // Two frames of the same look 0.5 ms apart: the second is a repeat, and the next frame follows it.
      {"a sender catching up on its schedule", caught_up, 1, 0},
  };
  for (const auto& c : cases) {
    NodeFixture f;
    BatchSocket socket(&f.clock);
    ReceiveBuffers buffers;
    std::size_t next = 0;
    // Each round stands for one 100 ms stall: queue what arrived up to that moment, move the clock
    // there, then drain the queue. The inner loop stops at the first later send, so the sends must
    // be in order of time.
    for (std::int64_t handled = 100'000; next < c.sends.size(); handled += 100'000) {
      for (; next < c.sends.size() && c.sends[next].atUs <= handled; ++next) {
        const Send& s = c.sends[next];
        socket.queued.emplace_back(artnet::build_dmx(s.sequence, 0, Bytes(512, 200)), s.from,
                                   ManualClock::at_us(s.atUs));
      }
      f.clock.set(ManualClock::at_us(handled));
      // One round can need several batches, so it runs until the socket is idle. The clock stands
      // still meanwhile, which keeps the ages right in each batch.
      while (receive_batch(f.shared, socket, buffers) == ReceiveStep::handled) {
      }
    }
    const UniverseStats& u = f.shared.state.universes.at(0);
    EXPECT_EQ(f.shared.state.duplicateFrames, c.duplicates) << c.name;
    EXPECT_EQ(u.sequenceGaps, c.gaps) << c.name;
    // Every frame sent must turn up as accepted or as a duplicate; none may vanish without being
    // counted.
    EXPECT_EQ(u.frames + f.shared.state.duplicateFrames, c.sends.size()) << c.name;
    // The universe was last seen when the final frame arrived, not at the end of the 100 ms round
    // in which it was handled.
    EXPECT_EQ(u.lastSeen, ManualClock::at_us(c.sends.back().atUs)) << c.name;
  }
}

TEST(ArtPollRules, ControllersAreBoundedLeastRecentFirst) {
  NodeFixture f;
  for (std::size_t i = 0; i < kMaxControllers + 10; ++i) {
    f.clock.advance(1ms);
    f.datagram(artnet::build_poll(), {Ipv4::from_u32(0x0A000000U + static_cast<std::uint32_t>(i)), 6454});
  }
  EXPECT_EQ(f.shared.state.controllers.size(), kMaxControllers);
  EXPECT_FALSE(f.shared.state.controllers.contains(Ipv4::of(10, 0, 0, 0)));
  EXPECT_TRUE(f.shared.state.controllers.contains(Ipv4::from_u32(0x0A000000U + kMaxControllers + 9)));
}

Adapter lan_adapter() {
  return Adapter{"eth0",
                 Ipv4::of(192, 168, 1, 5),
                 Ipv4::of(255, 255, 255, 0),
                 Ipv4::of(192, 168, 1, 255),
                 MacAddress{0x02, 0, 0, 0, 0, 0x05},
                 false};
}

Adapter loopback_adapter() {
  return Adapter{"lo", Ipv4::of(127, 0, 0, 1), Ipv4::of(255, 0, 0, 0), Ipv4::of(127, 255, 255, 255), std::nullopt,
                 true};
}

// What one poll should bring: where the replies go, in order, and the address and MAC they carry.
// No MAC stands for six zero bytes in the reply.
struct PollCase {
  const char* name;
  NodeBind bind;
  SocketAddr from;
  std::vector<SocketAddr> destinations;
  Ipv4 advertised;
  std::optional<MacAddress> mac;
  bool lanHasNoBroadcast = false;
};

TEST(ArtPollRules, RepliesToDestinationsInOrder) {
  const Ipv4 poller = Ipv4::of(192, 168, 1, 20);
  const SocketAddr bcast_lan{Ipv4::of(192, 168, 1, 255), 6454};
  const SocketAddr bcast_all{Ipv4::of(255, 255, 255, 255), 6454};
  const SocketAddr bcast_lo{Ipv4::of(127, 255, 255, 255), 6454};
  const std::vector<PollCase> cases{
      {"LAN poller, own bind",
       BindOwn{Ipv4::of(127, 0, 0, 1)},
       {poller, 6454},
       {{poller, 6454}, bcast_lan, bcast_all},
       Ipv4::of(127, 0, 0, 1),
       lan_adapter().mac},
      {"LAN poller from another port",
       BindOwn{Ipv4::of(127, 0, 0, 1)},
       {poller, 50000},
       {{poller, 6454}, {poller, 50000}, bcast_lan, bcast_all},
       Ipv4::of(127, 0, 0, 1),
       lan_adapter().mac},
      {"loopback poller",
       BindOwn{Ipv4::of(127, 0, 0, 1)},
       {Ipv4::of(127, 0, 0, 1), 6454},
       {{Ipv4::of(127, 0, 0, 1), 6454}, bcast_lo, bcast_all},
       Ipv4::of(127, 0, 0, 1),
       std::nullopt},
      {"shared bind, LAN poller",
       BindShared{},
       {poller, 6454},
       {{poller, 6454}, bcast_lan, bcast_all},
       Ipv4::of(192, 168, 1, 5),
       lan_adapter().mac},
      {"shared bind, poller no adapter covers",
       BindShared{},
       {Ipv4::of(172, 16, 0, 9), 6454},
       {{Ipv4::of(172, 16, 0, 9), 6454}, bcast_lo, bcast_all},
       Ipv4::of(127, 0, 0, 1),
       std::nullopt},
      {"adapter without broadcast: 255.255.255.255 once",
       BindOwn{Ipv4::of(127, 0, 0, 1)},
       {poller, 6454},
       {{poller, 6454}, bcast_all},
       Ipv4::of(127, 0, 0, 1),
       lan_adapter().mac,
       true},
  };
  for (const auto& c : cases) {
    NodeConfig config = default_node_config();
    config.bind = c.bind;
    Adapter lan = lan_adapter();
    if (c.lanHasNoBroadcast) {
      lan.broadcast.reset();
    }
    NodeFixture f(config, {loopback_adapter(), lan});
    f.datagram(artnet::build_poll(), c.from);

    std::vector<SocketAddr> to;
    for (const auto& s : f.socket.sent) {
      to.push_back(s.to);
    }
    EXPECT_EQ(to, c.destinations) << c.name;
    ASSERT_FALSE(f.socket.sent.empty()) << c.name;
    const Bytes& reply = f.socket.sent.front().bytes;
    ASSERT_EQ(reply.size(), 239U);
    // The advertised address is in bytes 10 to 13 of the reply and the MAC in bytes 201 to 206.
    EXPECT_EQ(Bytes(reply.begin() + 10, reply.begin() + 14),
              Bytes(c.advertised.octets.begin(), c.advertised.octets.end()))
        << c.name;
    const MacAddress mac = c.mac.value_or(MacAddress{});
    EXPECT_EQ(Bytes(reply.begin() + 201, reply.begin() + 207), Bytes(mac.begin(), mac.end())) << c.name;
    EXPECT_EQ(f.shared.repliesSent.load(), c.destinations.size()) << c.name;
    EXPECT_EQ(f.shared.state.lastAdvertisedIp, c.advertised) << c.name;
    EXPECT_TRUE(f.shared.state.controllers.at(c.from.ip).polling) << c.name;
  }
}

TEST(ArtPollRules, CounterAdvancesByAcceptedSendsAndOutputFlagFollowsUniverses) {
  NodeFixture f(default_node_config(), {loopback_adapter()});
  const SocketAddr poller{Ipv4::of(127, 0, 0, 1), 6454};
  f.datagram(artnet::build_poll(), poller);
  ASSERT_EQ(f.socket.sent.size(), 3U);
  // Reads the text from offset 108 up to its zero byte.
  const auto report = [](const Bytes& r) { return std::string(reinterpret_cast<const char*>(&r[108])); };
  // The number in brackets is one more than the replies sent before this poll: 1 at first, then 4
  // after the three destinations of the first poll.
  EXPECT_EQ(report(f.socket.sent[0].bytes), "#0001 [0001] Power On Tests successful");
  EXPECT_EQ(f.socket.sent[0].bytes[182], 0x00);

  f.dmx(kSenderA, 0, 0, Bytes{1});
  // Empties the record so that index 0 is the first reply to the second poll.
  f.socket.sent.clear();
  f.datagram(artnet::build_poll(), poller);
  EXPECT_EQ(report(f.socket.sent[0].bytes), "#0001 [0004] Power On Tests successful");
  // Byte 182 was 0x00 before any frame arrived; the frame on universe 0 turns it to 0x80.
  EXPECT_EQ(f.socket.sent[0].bytes[182], 0x80);

  f.socket.failSends = true;
  f.datagram(artnet::build_poll(), poller);
  // Refused sends do not count, so the total stays at two polls of three replies. The third poll
  // itself is still counted.
  EXPECT_EQ(f.shared.repliesSent.load(), 6U);
  EXPECT_EQ(f.shared.state.polls, 3U);
}

// 0x0010 and 0x0020 differ in bits 4 to 7, the SubNet, and one reply can carry only one. An empty
// list fails as well. The poll is still counted and its sender still recorded, and three equal
// failures leave one message.
TEST(ArtPollRules, UnanswerablePollLeavesOneMessage) {
  struct Case {
    std::vector<std::uint16_t> ports;
    std::string message;
  };
  const std::vector<Case> cases{
      {{0x0010, 0x0020}, "poll reply: all advertised port addresses must share Net and SubNet"},
      {{}, "poll reply: need at least one port address"},
  };
  for (const auto& c : cases) {
    NodeConfig config = default_node_config();
    config.portAddresses = c.ports;
    NodeFixture f(config);
    for (int i = 0; i < 3; ++i) {
      f.datagram(artnet::build_poll(), kSenderA);
    }
    EXPECT_TRUE(f.socket.sent.empty());
    EXPECT_EQ(f.shared.state.polls, 3U);
    EXPECT_EQ(f.shared.state.messages, std::deque<std::string>{c.message});
    EXPECT_TRUE(f.shared.state.controllers.contains(kSenderA.ip));
  }
}

// Builds just enough of a reply to be parsed. Copying 8 bytes takes the zero after the name along,
// and 0x21 at offset 9 is the high byte of opcode 0x2100, sent low byte first. The short name has
// 18 bytes, from 26 up to the long name at 44, and needs a zero at its end, so it can be at most
// 17 characters.
Bytes poll_reply_from(Ipv4 ip, const std::string& short_name) {
  Bytes r(239, 0);
  std::memcpy(r.data(), "Art-Net", 8);
  r[9] = 0x21;
  std::copy(ip.octets.begin(), ip.octets.end(), r.begin() + 10);
  std::copy(short_name.begin(), short_name.end(), r.begin() + 26);
  const std::string long_name = short_name + " long";
  std::copy(long_name.begin(), long_name.end(), r.begin() + 44);
  return r;
}

TEST(ArtPollReplyRules, RecordsOtherDevicesButNotItself) {
  NodeFixture f(default_node_config(), {loopback_adapter(), lan_adapter()});
  f.datagram(artnet::build_poll(), kSenderA);  // kSenderA now polling
  f.clock.advance(50ms);

  f.datagram(poll_reply_from(Ipv4::of(127, 0, 0, 1), "lumiko"), kSenderB);
  f.datagram(poll_reply_from(Ipv4::of(192, 168, 1, 5), "lumiko"), kSenderB);
  EXPECT_EQ(f.shared.state.controllers.size(), 1U);

  f.datagram(poll_reply_from(Ipv4::of(192, 168, 1, 99), "lumiko"), kSenderB);
  // The entry is found by the address in the reply, not by the datagram's sender kSenderB. The
  // names are added to the controller already known from its poll, which stays marked as polling.
  f.datagram(poll_reply_from(kSenderA.ip, "SoundSwitch"), kSenderB);
  const Bytes full = poll_reply_from(Ipv4::of(192, 168, 1, 98), "short");
  f.datagram(Bytes(full.begin(), full.begin() + 206), kSenderB);

  const auto& controllers = f.shared.state.controllers;
  ASSERT_EQ(controllers.size(), 2U);
  EXPECT_EQ(controllers.at(Ipv4::of(192, 168, 1, 99)).name, "lumiko");
  EXPECT_FALSE(controllers.at(Ipv4::of(192, 168, 1, 99)).polling);
  const Controller& a = controllers.at(kSenderA.ip);
  EXPECT_EQ(a.name, "SoundSwitch");
  EXPECT_EQ(a.longName, "SoundSwitch long");
  EXPECT_TRUE(a.polling);
  EXPECT_EQ(a.lastSeen, f.clock.now());
}

// A general error asks the loop to pause, so that a lasting fault does not make it spin. An
// oversize datagram leaves a message but counts as handled, and a connection reset passes as idle
// without a message. The datagram without an IPv4 sender is handled but gives no frame, and the
// drained queue ends in idle.
TEST(ReceiveLoop, ErrorsBecomeMessagesAndOversizeDoesNotPause) {
  NodeFixture f;
  std::array<std::uint8_t, 1024> buffer{};
  f.socket.incoming.push_back({{}, std::nullopt, ReceiveError{ReceiveError::Kind::other, ENETDOWN}});
  f.socket.incoming.push_back({{}, std::nullopt, ReceiveError{ReceiveError::Kind::other, ENETDOWN}});
  f.socket.incoming.push_back({{}, std::nullopt, ReceiveError{ReceiveError::Kind::other, EMSGSIZE}});
  f.socket.incoming.push_back({{}, std::nullopt, ReceiveError{ReceiveError::Kind::connection_reset, ECONNREFUSED}});
  f.socket.incoming.push_back({artnet::build_dmx(0, 0, Bytes{1}), std::nullopt, std::nullopt});  // not IPv4

  EXPECT_EQ(receive_once(f.shared, f.socket, buffer), ReceiveStep::pause);
  EXPECT_EQ(receive_once(f.shared, f.socket, buffer), ReceiveStep::pause);
  EXPECT_EQ(receive_once(f.shared, f.socket, buffer), ReceiveStep::handled);
  EXPECT_EQ(receive_once(f.shared, f.socket, buffer), ReceiveStep::idle);
  EXPECT_EQ(receive_once(f.shared, f.socket, buffer), ReceiveStep::handled);
  EXPECT_EQ(receive_once(f.shared, f.socket, buffer), ReceiveStep::idle);
  // The second network error equals the message before it and is not stored again, so two messages
  // remain from three errors.
  EXPECT_EQ(f.shared.state.messages, (std::deque<std::string>{"receive: Network is down (os error 100)",
                                                              "receive: Message too long (os error 90)"}));
  EXPECT_TRUE(f.frames.empty());
}

// The second a and the second f are skipped because each equals the newest message. The first f is
// the sixth distinct one and pushes out a.
TEST(NodeMessages, RingKeepsFiveWithoutRepeats) {
  NodeState st;
  for (const char* m : {"a", "a", "b", "c", "d", "e", "f", "f"}) {
    push_node_message(st, m);
  }
  EXPECT_EQ(st.messages, (std::deque<std::string>{"b", "c", "d", "e", "f"}));
}

TEST(AdapterCache, RescansOnlyAfterFiveSeconds) {
  ManualClock clock;
  int scans = 0;
  NodeShared shared(default_node_config(), nullptr, clock, [&] {
    ++scans;
    return std::vector<Adapter>{};
  });
  // Building the shared state already scans once, and the five seconds run from there.
  EXPECT_EQ(scans, 1);
  clock.advance(5000ms);
  (void)cached_adapters(shared);
  // Exactly 5000 ms is still within the limit; the scan comes at 5001 ms. It restarts the period,
  // so the second of the two calls that follow uses the cached list.
  EXPECT_EQ(scans, 1);
  clock.advance(1ms);
  (void)cached_adapters(shared);
  (void)cached_adapters(shared);
  EXPECT_EQ(scans, 2);
}

TEST(NodeErrors, CodesAndTexts) {
  EXPECT_EQ(to_node_error({NodeStartError::PortInUse{"127.0.0.1"}}),
            (NodeError{"port_in_use", "UDP 6454 on 127.0.0.1 is held exclusively by another app"}));
  EXPECT_EQ(to_node_error({NodeStartError::AddressNotAvailable{Ipv4::of(10, 9, 8, 7)}}),
            (NodeError{"address_not_available", "address 10.9.8.7 is not set up on this computer"}));
  EXPECT_EQ(to_node_error({NodeStartError::Io{EACCES}}), (NodeError{"io", "Permission denied (os error 13)"}));
  // Linux allows a thread name 15 characters and a closing zero, so the 21-character name is cut
  // after the third dot.
  EXPECT_EQ(thread_name_for("127.0.0.1:6454"), "artnet 127.0.0.");
  EXPECT_EQ(thread_name_for("0.0.0.0:6454 (polls)").size(), 15U);
}

// ---- real sockets on loopback, on a port of the test's own ----

std::uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

// Holds 127.0.0.1:port without SO_REUSEADDR, as an exclusive owner would.
struct ExclusiveHolder {
  explicit ExclusiveHolder(std::uint16_t port) : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  }
  // Closing frees the port, so a caller can end the scope and then open the same port itself.
  ~ExclusiveHolder() { ::close(fd); }
  int fd;
};

// Each call uses a new socket and so may come from another source port; a run of calls is not one
// sender with one sequence. On loopback the datagram is normally in the receiver's queue once
// sendto returns, which lets a test send first and read afterwards.
void send_udp(std::uint16_t port, const Bytes& bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::close(fd);
}

TEST(OpenArtnetSocket, ReportsBindFailures) {
  const std::uint16_t port = free_udp_port();
  {
    ExclusiveHolder holder(port);
    const auto held = open_artnet_socket(Ipv4::of(127, 0, 0, 1), port);
    ASSERT_FALSE(held);
    EXPECT_EQ(to_node_error(held.error()).code, "port_in_use");
  }
  const auto foreign = open_artnet_socket(Ipv4::of(192, 0, 2, 1), port);  // TEST-NET-1, on no adapter
  ASSERT_FALSE(foreign);
  EXPECT_EQ(to_node_error(foreign.error()),
            (NodeError{"address_not_available", "address 192.0.2.1 is not set up on this computer"}));
  // The holder has left its scope, so the same address and port that failed above now open.
  EXPECT_TRUE(open_artnet_socket(Ipv4::of(127, 0, 0, 1), port));
}

TEST(OpenArtnetSocket, TakesEveryQueuedDatagramInOneBatch) {
  const std::uint16_t port = free_udp_port();
  auto socket = open_artnet_socket(Ipv4::of(127, 0, 0, 1), port);
  ASSERT_TRUE(socket);
  EXPECT_GT((*socket)->receive_buffer_bytes(), 0U);
  // With the oversize one below, seven more datagrams are sent than one batch holds, so the second
  // batch must bring exactly 7. Each goes to its own universe, since equal data on one universe
  // would be dropped as duplicates.
  for (std::uint16_t i = 0; i < kReceiveBatch + 6; ++i) {
    send_udp(port, artnet::build_dmx(0, i, Bytes(512, 1)));
  }
  Bytes oversize(kDatagramBuffer + 1, 0);
  send_udp(port, oversize);
  NodeFixture f;
  ReceiveBuffers buffers;
  EXPECT_EQ(receive_batch(f.shared, **socket, buffers), ReceiveStep::handled);
  EXPECT_EQ(buffers.taken, kReceiveBatch);
  // Each datagram says how long it waited: the first sent has waited longest.
  EXPECT_GT(buffers.received[0].age.count(), 0);
  // Equal ages are allowed, because two datagrams may arrive within one tick of the clock.
  EXPECT_GE(buffers.received[0].age, buffers.received[kReceiveBatch - 1].age);
  EXPECT_EQ(receive_batch(f.shared, **socket, buffers), ReceiveStep::handled);
  EXPECT_EQ(buffers.taken, 7U);
  EXPECT_EQ(f.frames.size(), kReceiveBatch + 6);
  EXPECT_EQ(f.frames.back().portAddress, kReceiveBatch + 5);
  EXPECT_EQ(f.shared.state.messages, std::deque<std::string>{"receive: Message too long (os error 90)"});

  send_udp(port, artnet::build_dmx(0, 1, Bytes(512, 1)));
  Bytes one(kDatagramBuffer);
  // The single receive must report a waiting time too, not just the batched one.
  const auto received = (*socket)->receive(one);
  ASSERT_TRUE(received);
  EXPECT_GT(received->age.count(), 0);
}

// Passes frames from the node's socket threads to the test thread; both sides touch frames under
// the mutex.
struct FrameWaiter {
  void on_frame(std::uint16_t pa, std::span<const std::uint8_t> d) {
    std::lock_guard lock(mutex);
    frames.push_back({pa, {d.begin(), d.end()}});
    cv.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // Waits for at least n frames and looks at the count first, so a frame that came before the
    // call is not missed. It returns false when the bound runs out, and the test fails instead of
    // hanging.
    return cv.wait_for(lock, lumiko::core::testing::hang_bound, [&] { return frames.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Frame> frames;
};

TEST(NodeLifecycle, RunsTwoSocketsAndHandsFramesOn) {
  const std::uint16_t port = free_udp_port();
  // Declared before the node, because the callback refers to it from the node's threads and it has
  // to outlive them.
  FrameWaiter waiter;
  NodeConfig config = default_node_config();
  config.replyBroadcast = false;
  NodeEnvironment env;
  env.port = port;
  auto node = launch_node(
      config, [&](std::uint16_t pa, std::span<const std::uint8_t> d) { waiter.on_frame(pa, d); }, env);
  ASSERT_TRUE(node) << node.error().text();
  EXPECT_EQ(node->sockets, (std::vector<std::string>{"127.0.0.1:" + std::to_string(port),
                                                     "0.0.0.0:" + std::to_string(port) + " (polls)"}));
  EXPECT_EQ(node->threads.size(), 2U);

  send_udp(port, artnet::build_dmx(1, 0x0102, Bytes{9, 8, 7}));
  ASSERT_TRUE(waiter.wait_for(1));
  EXPECT_EQ(waiter.frames[0].portAddress, 0x0102);
  EXPECT_EQ(waiter.frames[0].data, (Bytes{9, 8, 7}));

  // A weak pointer does not keep the state alive, so it can show that stopping let go of every
  // shared reference, including those held by the threads.
  std::weak_ptr<NodeShared> state = node->sharedState;
  // How long the stop takes is a benchmark's figure (bench_artnet_ingest --only stop); a stop that never came
  // would hold the test until its time-out.
  stop_node(*node);
  EXPECT_TRUE(state.expired());
  EXPECT_TRUE(open_artnet_socket(Ipv4::of(127, 0, 0, 1), port)) << "sockets closed after stop";
}

// A failed start leaves the slot empty and records the error; the next successful start clears it.
// Starting over a running node replaces it, and the old state must be gone by the time start_node
// returns.
TEST(NodeLifecycle, StartRecordsErrorsAndRestartLeavesOneNode) {
  const std::uint16_t port = free_udp_port();
  NodeEnvironment env;
  env.port = port;
  NodeSlot slot;
  NodeErrorSlot error;
  {
    ExclusiveHolder holder(port);
    start_node(slot, error, default_node_config(), nullptr, env);
    EXPECT_FALSE(slot.node);
    ASSERT_TRUE(error.error);
    EXPECT_EQ(error.error->code, "port_in_use");
  }
  start_node(slot, error, default_node_config(), nullptr, env);
  ASSERT_TRUE(slot.node);
  EXPECT_FALSE(error.error);
  std::weak_ptr<NodeShared> first = slot.node->sharedState;
  start_node(slot, error, default_node_config(), nullptr, env);
  EXPECT_TRUE(first.expired());
  ASSERT_TRUE(slot.node);
  EXPECT_EQ(slot.node->threads.size(), 2U);
  // The stop flag belongs to each node's own state, so ending the first node must not leave the
  // second one marked to stop.
  EXPECT_FALSE(slot.node->sharedState->stop.load());
}

}  // namespace
}  // namespace lumiko::core
