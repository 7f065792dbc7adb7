/*
 * Checks how a node's state turns into the status JSON and into a packed activity word. The Status
 * tests fill StatusInputs by hand and compare the text built from it. The SnapshotNode tests
 * change a node's shared state, directly or by passing datagrams to handle_datagram, and read it
 * back through snapshot_node. Their time comes from a manual clock, so ages and frame rates are
 * exact numbers.
 */
#include "lumiko/core/status.hpp"

#include "artnet_test_support.hpp"

#include <gtest/gtest.h>

namespace lumiko::core {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

// The whole text is compared, so a member that is added, renamed or moved fails here, as does any
// space between members. Inputs left unset must still appear, as null or with their default.
TEST(Status, SerialisesMembersInOrderCompactly) {
  StatusInputs in;
  in.nodeError = NodeError{"port_in_use", "UDP 6454 on 127.0.0.1 is held exclusively by another app"};
  in.shows = {{"a1", "Club"}};
  in.activeShow = "a1";
  in.showsRev = 3;
  in.recordingsDir = "/home/u/Documents/lumiko/Recordings/a1";
  in.keepInMenuBar = true;
  in.guide = GuideStatus{false, {"patch"}};
  in.musicOffsetMs = -20;
  in.reportsEnabled = true;
  const std::string text = status_to_json(build_status(std::move(in)));
  EXPECT_EQ(
      text,
      R"({"node":null,"nodeError":{"code":"port_in_use","message":"UDP 6454 on 127.0.0.1 is held exclusively by another app"},)"
      R"("config":{"bind":{"mode":"own","address":"127.0.0.1"},"shortName":"lumiko","portAddresses":[0,1,2,3],)"
      R"("replyBroadcast":true,"styleVisual":false},"platform":"linux","source":"live","recording":null,"playback":null,)"
      R"("recordingsDir":"/home/u/Documents/lumiko/Recordings/a1","shows":[{"id":"a1","name":"Club"}],"activeShow":"a1",)"
      R"("showsRev":3,"appVersion":"0.35.0","analyticsConsent":null,"crashReportsConsent":null,"reportsEnabled":true,)"
      R"("pendingCrash":false,"keepInMenuBar":true,"seenLive":false,"guide":{"dismissed":false,"done":["patch"]},)"
      R"("miniPinned":false,"trayShown":false,"musicSupported":false,"recordMusic":false,"musicOffsetMs":-20})");
}

TEST(Status, RecordingAndPlaybackObjectsKeepTheirOrder) {
  StatusInputs in;
  in.source = FrameSource::replay;
  in.recording = RecordingStatus{"Set 1", "set-1.lumikorec", 1500, 66, std::nullopt};
  in.playback = PlaybackStatus{"Set 0", "set-0.lumikorec", 10, 20000, true, false, 1.5, false, false};
  // The order asserted below needs a JSON type that keeps insertion order: a plain nlohmann::json
  // would sort by name and put elapsedMs before name.
  const auto j = to_json(build_status(std::move(in)));
  EXPECT_EQ(j["source"], "replay");
  EXPECT_EQ(j["recording"].dump(),
            R"({"name":"Set 1","file":"set-1.lumikorec","elapsedMs":1500,"frames":66,"music":null})");
  EXPECT_EQ(
      j["playback"].dump(),
      R"({"name":"Set 0","file":"set-0.lumikorec","positionMs":10,"durationMs":20000,"playing":true,"looping":false,"speed":1.5,"finished":false,"music":false})");
}

// A node with shared state but no open socket: the entries in sockets are only text. The adapter
// list is empty, so the machine's own network doesn't affect a test. The clock is declared before
// the node, so it is still alive when the node is destroyed.
struct NodeUnderTest {
  NodeUnderTest(NodeConfig config = default_node_config()) {
    node.sockets = {"127.0.0.1:6454", "0.0.0.0:6454 (polls)"};
    node.sharedState =
        std::make_shared<NodeShared>(std::move(config), nullptr, clock, [] { return std::vector<Adapter>{}; });
  }
  NodeState& state() { return node.sharedState->state; }

  ManualClock clock;
  ArtNetNode node;
};

TEST(SnapshotNode, FpsCountsTheLastSecondAndTrimsTheQueue) {
  NodeUnderTest n;
  const MonoTime now = n.clock.now();
  // The port address 0x0123 packs net 1, sub-net 2 and universe 3, which the snapshot has to split
  // again. The reference u is used after another universe is added below, so the container must
  // not move its elements.
  UniverseStats& u = n.state().universes[0x0123];
  // The window is one second with its edge included: 1300 ms ago falls out, while 1000, 900 and
  // 200 ms ago count, which gives 3 frames per second. The total of 40 frames plays no part.
  u.frameTimes = {now - 1300ms, now - 1000ms, now - 900ms, now - 200ms};
  u.frames = 40;
  u.lastSeen = now - 200ms;
  u.senders = {{Ipv4::of(192, 168, 1, 20), 6454}};
  n.state().universes[2].lastSeen = now - 2000ms;

  const NodeStatus s = snapshot_node(n.node);
  ASSERT_EQ(s.universes.size(), 2U);
  // Universes come in ascending port address here, so 2 leads although it was added last. It has
  // no frame times, hence a rate of 0.
  EXPECT_EQ(s.universes[0].portAddress, 2);
  EXPECT_EQ(s.universes[0].fps, 0U);
  EXPECT_EQ(s.universes[0].lastSeenMsAgo, 2000U);
  const UniverseStatus& busy = s.universes[1];
  EXPECT_EQ(busy.fps, 3U);
  EXPECT_EQ(busy.net, 1);
  EXPECT_EQ(busy.subNet, 2);
  EXPECT_EQ(busy.universe, 3);
  EXPECT_EQ(busy.senders, std::vector<std::string>{"192.168.1.20:6454"});
  // Taking a snapshot changes the node's own state: the time that left the window is gone from the
  // queue as well as from the count.
  EXPECT_EQ(u.frameTimes.size(), 3U);
  EXPECT_TRUE(s.running);
  EXPECT_FALSE(s.advertisedIp);
  EXPECT_FALSE(s.lastPollMsAgo);
}

TEST(SnapshotNode, ASweepOfEveryPortAddressLeavesASmallRecord) {
  NodeUnderTest n;
  testing::FakeSocket socket;
  const SocketAddr sender{Ipv4::of(192, 168, 1, 20), 6454};
  for (std::uint32_t pa = 0; pa < 0x8000; ++pa) {
    handle_datagram(*n.node.sharedState, socket,
                    artnet::build_dmx(0, static_cast<std::uint16_t>(pa), std::vector<std::uint8_t>(512, 7)), sender);
  }
  // The clock stands still during the sweep, so without this step universe 5 would be as old as
  // the rest and could not be told apart as the latest.
  n.clock.advance(10ms);
  handle_datagram(*n.node.sharedState, socket, artnet::build_dmx(0, 5, std::vector<std::uint8_t>(512, 9)), sender);

  const NodeStatus s = snapshot_node(n.node);
  ASSERT_EQ(s.universes.size(), kMaxStatusUniverses);
  // The two numbers add up to kMaxUniverses, not to the 32768 addresses sent: the node itself
  // keeps no more than that.
  EXPECT_EQ(s.unlistedUniverses, kMaxUniverses - kMaxStatusUniverses);
  // The most recently heard: universe 5, then the end of the sweep, ascending.
  EXPECT_EQ(s.universes.front().portAddress, 5);
  // Universe 5 takes one place, so the end of the sweep fills the other kMaxStatusUniverses - 1.
  // With a limit of 4 the list would be 5, 0x7FFD, 0x7FFE, 0x7FFF.
  EXPECT_EQ(s.universes[1].portAddress, 0x8000 - kMaxStatusUniverses + 1);
  EXPECT_EQ(s.universes.back().portAddress, 0x7FFF);
  StatusInputs in;
  in.node = s;
  const std::string text = status_to_json(build_status(std::move(in)));
  EXPECT_LT(text.size(), 64U * 1024U);
  EXPECT_NE(text.find(R"("unlistedUniverses":3840)"), std::string::npos);
}

// Both rounds have a controller at the very address the node advertises; only the bind mode
// differs, so the flag can't come from comparing addresses alone.
TEST(SnapshotNode, SameIpAsControllerOnlyWithSharedBind) {
  for (const bool shared_bind : {false, true}) {
    NodeConfig config = default_node_config();
    if (shared_bind) {
      config.bind = BindShared{};
    }
    NodeUnderTest n(config);
    n.state().lastAdvertisedIp = Ipv4::of(127, 0, 0, 1);
    n.state().controllers[Ipv4::of(127, 0, 0, 1)] = Controller{"SoundSwitch", "", n.clock.now(), true};
    n.state().lastPoll = n.clock.now() - 120ms;
    const NodeStatus s = snapshot_node(n.node);
    EXPECT_EQ(s.sameIpAsController, shared_bind);
    EXPECT_EQ(s.lastPollMsAgo, 120U);
    EXPECT_EQ(s.advertisedIp, "127.0.0.1");
  }
}

// From the top byte down, the word holds the error (FF for none, then 00, 01 and 02 by its code),
// a recent replay frame, a recent live frame, and whether the player is playing. A playing replay
// with a frame 10 ms old is therefore 0xFF010001.
TEST(ActivityState, BytesFollowSourceAgePlayerAndError) {
  const MonoTime now{2000s};
  struct Case {
    const char* name;
    ActivityInputs in;
    std::uint32_t word;
  };
  // A frame 2500 ms old still counts as recent and one 3000 ms old doesn't. A frame stamped 5 ms
  // after now counts as recent too, so a negative age must not turn into a huge one.
  const std::vector<Case> cases{
      {"idle, no error", {FrameSource::live, std::nullopt, std::nullopt, std::nullopt, now}, 0xFF000000U},
      {"live 2.5 s ago", {FrameSource::live, now - 2500ms, std::nullopt, std::nullopt, now}, 0xFF000100U},
      {"live 3.0 s ago", {FrameSource::live, now - 3000ms, std::nullopt, std::nullopt, now}, 0xFF000000U},
      {"clock before the frame", {FrameSource::live, now + 5ms, std::nullopt, std::nullopt, now}, 0xFF000100U},
      {"replay playing", {FrameSource::replay, now - 10ms, true, std::nullopt, now}, 0xFF010001U},
      {"replay without frames", {FrameSource::replay, std::nullopt, true, std::nullopt, now}, 0xFF000001U},
      {"address not available",
       {FrameSource::live, std::nullopt, std::nullopt, NodeError{"address_not_available", ""}, now},
       0x00000000U},
      {"port in use", {FrameSource::live, std::nullopt, std::nullopt, NodeError{"port_in_use", ""}, now}, 0x01000000U},
      {"io", {FrameSource::live, std::nullopt, std::nullopt, NodeError{"io", ""}, now}, 0x02000000U},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(activity_state(c.in), c.word) << c.name;
  }
}

}  // namespace
}  // namespace lumiko::core
