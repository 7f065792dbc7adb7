// Runs the real Art-Net node with a DMX subscriber for the peer tests.
//
//   lumiko_artnet_probe [--timeout S] [--expect PA=B,B,...]... [--poll-self] [--linger S]
//
// Starts the node with its default settings (port 6454), pumps the live feed
// every tick into a subscriber, and ends when every expected universe has
// arrived at the subscriber, and shows up in the status record, with the
// expected leading bytes (bytes past them must be 0: senders pad odd lengths).
// --poll-self sends one ArtPoll to 127.0.0.1:6454 from an ephemeral port once
// the node runs. Prints the final status record as JSON on stdout.
// --record FILE records every accepted frame into FILE while the probe runs
// and finishes the recording (with its summary side file) at the end.
// --import CAPTURE FOLDER only imports a capture into FOLDER and prints the
// new recording's summary.
// Exit: 0 all expectations met, 1 timeout, 2 usage, 3 the node could not start.

#include "lumiko/core/live_feed.hpp"
#include "lumiko/core/capture_import.hpp"
#include "lumiko/core/node.hpp"
#include "lumiko/core/recorder.hpp"
#include "lumiko/core/status.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace core = lumiko::core;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The sink's newest data by port address, with a count of the batches that parsed. The fields are
// public because main reads them directly; it must hold the same mutex that send() takes.
class LatestSink final : public core::FrameSink {
 public:
  bool send(std::vector<std::uint8_t> batch) override {
    const auto records = core::parse_frame_batch(batch);
    std::lock_guard lock(mutex);
    // A batch that does not parse changes nothing in the map. It is answered with true like a good
    // one, and the flag makes main exit with 1 at the end.
    if (!records) {
      malformed = true;
      return true;
    }
    for (const auto& r : *records) {
      // A later record for the same port address replaces the earlier one. The bytes are copied
      // because the batch ends with this call.
      latest[r.portAddress] = Bytes(r.data.begin(), r.data.end());
    }
    ++batches;
    return true;
  }
  std::mutex mutex;
  std::map<std::uint16_t, Bytes> latest;
  std::size_t batches = 0;
  bool malformed = false;
};

// Reads one PA=B,B,... argument: "1=255,0,7" sets out[1] to {255, 0, 7}. A repeated port address
// replaces the earlier expectation, and false leaves the map as it was.
bool parse_expectation(const std::string& text, std::map<std::uint16_t, Bytes>& out) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) {
    return false;
  }
  unsigned pa = 0;
  // Port addresses have 15 bits, so 32767 is the last one taken. An empty or signed number fails
  // in from_chars.
  if (std::from_chars(text.data(), text.data() + eq, pa).ec != std::errc{} || pa > 0x7FFF) {
    return false;
  }
  Bytes bytes;
  std::size_t at = eq + 1;
  while (at < text.size()) {
    unsigned v = 0;
    auto [next, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
    if (ec != std::errc{} || v > 255) {
      return false;
    }
    bytes.push_back(static_cast<std::uint8_t>(v));
    // next stands on the separator, so one more steps over it. In "1=10,20" the values begin at
    // index 2 and 5, and the loop ends once the index passes the text.
    at = static_cast<std::size_t>(next - text.data()) + 1;
  }
  out[static_cast<std::uint16_t>(pa)] = bytes;
  return true;
}

// With {255} wanted, {255, 0} matches and {255, 3} does not. The size test comes first because
// std::equal reads as many bytes of got as want holds.
bool matches(const Bytes& got, const Bytes& want) {
  if (got.size() < want.size() || !std::equal(want.begin(), want.end(), got.begin())) {
    return false;
  }
  return std::all_of(got.begin() + static_cast<std::ptrdiff_t>(want.size()), got.end(),
                     [](std::uint8_t b) { return b == 0; });
}

// The socket is never bound, so the system picks its port when the datagram is sent. Port and
// address go into the structure in network byte order.
void send_poll_to_self() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(core::artnet::kPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const Bytes poll = core::artnet::build_poll();
  ::sendto(fd, poll.data(), poll.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  double timeout_s = 30;
  double linger_s = 0;
  bool poll_self = false;
  std::map<std::uint16_t, Bytes> expected;
  std::string record_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The import runs as soon as it is met and ends the program, so later arguments are not read
    // and no node starts. The folder comes first in the call, though it is second on the command
    // line. An option that lacks its values falls through to the usage text.
    if (arg == "--import" && i + 2 < argc) {
      auto summary = core::import_capture(argv[i + 2], argv[i + 1], "2026-01-01T00:00:00.000Z");
      if (!summary) {
        std::cerr << "import failed: " << summary.error().message << "\n";
        return 1;
      }
      std::cout << core::summary_json(*summary).dump() << "\n";
      return 0;
    } else if (arg == "--record" && i + 1 < argc) {
      record_path = argv[++i];
    } else if (arg == "--timeout" && i + 1 < argc) {
      timeout_s = std::stod(argv[++i]);
    } else if (arg == "--linger" && i + 1 < argc) {
      linger_s = std::stod(argv[++i]);
    } else if (arg == "--expect" && i + 1 < argc) {
      if (!parse_expectation(argv[++i], expected)) {
        std::cerr << "bad --expect " << argv[i] << "\n";
        return 2;
      }
    } else if (arg == "--poll-self") {
      poll_self = true;
    } else {
      std::cerr << "usage: lumiko_artnet_probe [--timeout S] [--linger S] [--expect PA=B,B,...]... [--poll-self]\n";
      return 2;
    }
  }

  // Subscriber and recorder are attached before start_node, so both are in place when the first
  // datagram arrives.
  auto feed = std::make_shared<core::LiveFeed>();
  auto sink = std::make_shared<LatestSink>();
  core::subscribe_dmx(*feed, "main", sink);
  if (!record_path.empty()) {
    auto recorder = core::start_recorder(record_path, {"peer", "2026-01-01T00:00:00.000Z", "live", core::kAppVersion});
    if (!recorder) {
      std::cerr << "cannot record: " << recorder.error().message << "\n";
      return 2;
    }
    std::lock_guard lock(feed->recorderMutex);
    feed->recorder = std::move(*recorder);
  }
  // Takes the recorder out of the feed under its lock, then finishes it with the lock released.
  // Without a recorder there is nothing to finish and the answer is true.
  const auto finish_recording = [&] {
    std::unique_ptr<core::FrameRecorder> taken;
    {
      std::lock_guard lock(feed->recorderMutex);
      taken = std::move(feed->recorder);
    }
    // The feed owns a FrameRecorder, while core::finish_recording wants a Recorder. taken gives up
    // ownership only after the cast has succeeded; until then it would still delete the object.
    auto* recorder = dynamic_cast<core::Recorder*>(taken.get());
    if (!recorder) return true;
    (void)taken.release();
    std::unique_ptr<core::Recorder> owned(recorder);
    // The stop time is measured from the recorder's own start on the monotonic clock, so a change
    // of the wall clock does not alter the length.
    const auto stop = core::recording_ms(owned->start, core::MonoClock::now());
    auto summary = core::finish_recording(std::move(owned), stop);
    if (!summary) std::cerr << "finishing the recording failed: " << summary.error().message << "\n";
    return summary.has_value();
  };

  core::NodeSlot node_slot;
  core::NodeErrorSlot error_slot;
  core::start_node(node_slot, error_slot, core::default_node_config(), core::frame_callback_for(feed));

  // Gathers the inputs one store at a time, each lock released before the next is taken. Inputs
  // that the probe does not fill keep their defaults.
  const auto status_json = [&] {
    core::StatusInputs in;
    {
      std::lock_guard lock(feed->framesMutex);
      in.source = feed->frames.source;
    }
    {
      std::lock_guard lock(node_slot.mutex);
      if (node_slot.node) {
        in.node = core::snapshot_node(*node_slot.node);
      }
    }
    {
      std::lock_guard lock(error_slot.mutex);
      in.nodeError = error_slot.error;
    }
    return core::build_status(std::move(in));
  };

  {
    std::lock_guard lock(error_slot.mutex);
    if (error_slot.error) {
      std::cout << core::status_to_json(status_json()) << "\n";
      std::cerr << "node did not start: " << error_slot.error->message << "\n";
      return 3;
    }
  }
  if (poll_self) {
    send_poll_to_self();
  }

  // The loop below drives the pump from this thread, one tick after each sleep.
  core::Pump pump(*feed, core::steady_clock(), {});
  const auto deadline = core::MonoClock::now() + std::chrono::duration<double>(timeout_s);
  bool done = false;
  while (!done && core::MonoClock::now() < deadline) {
    std::this_thread::sleep_for(core::kPumpTick);
    pump.tick();
    // Without expectations done stays false, so the probe runs for the whole timeout and this does
    // not count as a failure.
    if (expected.empty()) {
      continue;
    }
    // The record is built before the sink's mutex is taken, so the node's locks are not waited for
    // while the sink is blocked.
    const core::Status status = status_json();
    // Assumed met until one universe fails. Each pass judges all expectations afresh, so they must
    // hold together in the same pass.
    done = true;
    std::lock_guard lock(sink->mutex);
    for (const auto& [pa, want] : expected) {
      const auto got = sink->latest.find(pa);
      // The status must also list the universe with at least one frame; data at the subscriber
      // alone is not enough.
      const bool in_status = status.node && std::any_of(status.node->universes.begin(), status.node->universes.end(),
                                                        [&](const core::UniverseStatus& u) {
                                                          return u.portAddress == pa && u.frames > 0;
                                                        });
      if (got == sink->latest.end() || !matches(got->second, want) || !in_status) {
        done = false;
      }
    }
  }
  // The node goes on during this wait, but the loop's ticks have ended. The record printed next is
  // taken after the wait.
  if (linger_s > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(linger_s));
  }
  std::cout << core::status_to_json(status_json()) << "\n";
  // The status is already printed when the recording is finished, so a failure here still leaves
  // the JSON on stdout.
  if (!finish_recording()) return 1;
  std::lock_guard lock(sink->mutex);
  for (const auto& [pa, bytes] : sink->latest) {
    std::cerr << "universe " << pa << ":";
    // At most the first 8 bytes are shown. The conversion to unsigned makes the stream print
    // numbers instead of characters.
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 8); ++i) {
      std::cerr << " " << unsigned{bytes[i]};
    }
    std::cerr << " (" << bytes.size() << " bytes)\n";
  }
  if (sink->malformed) {
    std::cerr << "a batch was not a whole sequence of records\n";
    return 1;
  }
  // done holds the verdict of the loop's last pass, so data that came during the linger time does
  // not turn a timeout into a success.
  if (!expected.empty() && !done) {
    std::cerr << "timed out before every expected universe arrived\n";
    return 1;
  }
  return 0;
}
