// Builds autoloop slot files for requests made from arbitrary bytes, on a
// real venues file (LUMIKO_FUZZ_SAMPLES names the sample projects' folder;
// without it a small made-up one), with no slot file and with a real slot
// file saved again as sub-version 13. Every request either gives a file or an
// error; never a failed read-back, for that would mean the build wrote
// something other than what was asked.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/venues.hpp"
#include "lumiko/soundswitch_send/autoloop_build.hpp"
#include "lumiko/soundswitch_send/autoloop_check.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"
#include "lumiko/soundswitch_send_testing/tree_venues.hpp"

using namespace lumiko::soundswitch;

namespace {

// What all runs share: LLVMFuzzerInitialize fills it once, and the runs only read it. The view
// belongs to the venue whose id is kept beside it.
struct Setting {
  std::vector<std::uint8_t> venues;
  Guid venue{};
  VenueView view;
  // Holds at least one file once set up; the run picks an index up to size() - 1, which would wrap
  // on an empty list.
  std::vector<std::vector<std::uint8_t>> current;  // sub-version 13 slot files
};

Setting setting;

// Texts of the read-back and of the writer's round trip: none may come out of
// a build, whatever the request.
bool read_back_text(std::string_view text) {
  // Compared as whole strings, so a text reworded in the build or the writer must be reworded here
  // too, or its failure would pass as an ordinary error.
  static constexpr std::string_view texts[] = {
      "autoloop read back", "sub-version or length read back", "the venue's section read back",
      "a track per node read back", "a track's Positions", "a track with cues nobody asked for",
      "a track's cues read back", "a track asked for read back", "the Main track's cues read back",
      "the other venues' sections", "another venue's section changed", "a new autoloop's sections",
      "an autoloop the writer doesn't give back"};
  for (auto t : texts)
    if (t == text) return true;
  return false;
}

}  // namespace

// libFuzzer calls this once before the first input. The venues bytes come first, since the venue's
// id, its view and the blank slot file are each derived from the step before.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* samples = std::getenv("LUMIKO_FUZZ_SAMPLES")) {
    const std::filesystem::path folder = std::filesystem::path(samples) / "c05e3be";
    setting.venues = lumiko::soundswitch::testing::slurp(folder / "SoundSwitchVenues.bin");
    for (int slot : {1, 21, 40, 57, 100})
      setting.current.push_back(lumiko::soundswitch::testing::resaved_as_13(lumiko::soundswitch::testing::slurp(folder / ("SSAutoLoop" + std::to_string(slot) + ".ssfile"))));
  }
  // Reached when the variable is unset, or when the file read above gave no bytes.
  if (setting.venues.empty()) {
    Guid v{};
    v[0] = 0x42;
    Guid p{};
    p[0] = 0x50;
    setting.venues = lumiko::soundswitch::testing::tree_venues_file({{v}, {p}, {}}).bytes;
  }
  const auto lights = read_venue_lights(setting.venues);
  // Without a venue there is nothing to aim requests at, so stop here rather than run on a useless
  // setting.
  if (lights.empty()) std::abort();
  setting.venue = lights.front().id;
  auto view = read_venue_view(setting.venues, setting.venue);
  if (!view) std::abort();
  setting.view = *view;
  // Without samples, a blank file built from the view stands in, so the runs that start from a
  // slot file still have one.
  if (setting.current.empty()) setting.current.push_back(encode_autoloop_file(blank_autoloop_file(*view, 8))->bytes);
  return 0;
}

namespace {

// Mostly a node of the venue; for one value in ten, or when the view has no nodes, a number from 0
// to 40 that the venue may not know. The empty test comes first, as size() - 1 would wrap.
std::uint32_t node(FuzzedDataProvider& in) {
  const auto& nodes = setting.view.nodes;
  if (nodes.empty() || in.ConsumeIntegralInRange<int>(0, 9) == 0) return in.ConsumeIntegralInRange<std::uint32_t>(0, 40);
  return nodes[in.ConsumeIntegralInRange<std::size_t>(0, nodes.size() - 1)].number;
}

// One of 0, 0.25, 0.5, 0.75 and 1, all exact in binary, so no rounding enters the request.
double fraction(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<int>(0, 4) * 0.25; }

// The end lies at least 1 past the start, and `at` moves to the end so that a further call could
// not overlap. From 0 the end is at most 600 + 2400 = 3000, well inside the shortest loop of 8 *
// 2400 = 19200.
std::pair<std::uint32_t, std::uint32_t> span(FuzzedDataProvider& in, std::uint32_t& at, std::uint32_t length) {
  const std::uint32_t start = at + in.ConsumeIntegralInRange<std::uint32_t>(0, 600);
  const std::uint32_t end = start + in.ConsumeIntegralInRange<std::uint32_t>(1, 2400);
  at = end;
  (void)length;
  return {start, end};
}

// The order of the reads is part of the input format: moving one changes what saved inputs mean.
// Aims are made before tracks because cues refer to them by index. Once the bytes run out each
// read gives its lowest value, so an empty input still makes a request: slot 1, 8 bars, no tracks.
AutoloopToSend request(FuzzedDataProvider& in) {
  AutoloopToSend r;
  r.venue = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? Guid{} : setting.venue;
  r.slot = in.ConsumeIntegralInRange<std::uint32_t>(1, 128);
  r.name = in.ConsumeBool() ? "Fuzz" : "Autoloop ✓";
  static constexpr std::uint32_t lengths[] = {8, 16, 32, 64, 128};
  r.bars = lengths[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
  const std::uint32_t length = r.bars * 2400;
  const std::size_t aims = in.ConsumeIntegralInRange<std::size_t>(0, 2);
  for (std::size_t a = 0; a < aims; ++a) {
    AimToSend aim{"Aim " + std::to_string(a), {1, 2, 3}, {}};
    // Braces evaluate their items from left to right, which keeps the order of these reads fixed;
    // function arguments would not.
    aim.heads.push_back({node(in), 1, fraction(in), fraction(in), in.ConsumeBool()});
    r.aims.push_back(aim);
  }
  // Nodes are drawn independently, so two tracks may name the same one.
  for (std::size_t t = in.ConsumeIntegralInRange<std::size_t>(0, 3); t > 0; --t) {
    AutoloopTrack track;
    track.node = node(in);
    std::uint32_t at = 0;
    if (in.ConsumeBool()) {
      const auto [s, e] = span(in, at, length);
      track.intensity.push_back({s, e, {{s, fraction(in)}, {e, fraction(in)}}});
    }
    // Each kind of block starts again from 0, so blocks of different kinds may overlap in time
    // while sharing a track.
    at = 0;
    if (in.ConsumeBool()) {
      const auto [s, e] = span(in, at, length);
      track.colors.push_back({s, e, {255, 0, 0}, {0, 0, in.ConsumeIntegral<std::uint8_t>()}});
    }
    at = 0;
    if (in.ConsumeBool()) {
      const auto [s, e] = span(in, at, length);
      track.strobes.push_back({s, e, 10.0 * in.ConsumeIntegralInRange<int>(0, 10), 50.0});
    }
    at = 0;
    if (in.ConsumeBool()) {
      const auto [s, e] = span(in, at, length);
      PositionSpan p{s, e, {}};
      // A cue refers to an aim of this request by index, to a position the venue already has, or
      // to an id made up below. The empty tests guard size() - 1 and front().
      if (!r.aims.empty() && in.ConsumeBool()) {
        p.cues.push_back({s, in.ConsumeIntegralInRange<std::uint32_t>(0, static_cast<std::uint32_t>(r.aims.size() - 1)), std::nullopt});
      } else if (!setting.view.positions.empty() && in.ConsumeBool()) {
        p.cues.push_back({s, std::nullopt, setting.view.positions.front().id});
      } else {
        Guid unknown{};
        unknown[3] = in.ConsumeIntegral<std::uint8_t>();
        p.cues.push_back({s, std::nullopt, unknown});
      }
      track.positions.push_back(p);
    }
    at = 0;
    if (in.ConsumeBool()) {
      const auto [s, e] = span(in, at, length);
      track.movements.push_back({s, e, in.ConsumeIntegralInRange<std::uint32_t>(0, 9), fraction(in), fraction(in),
                                 {fraction(in), fraction(in)}, in.ConsumeBool()});
    }
    r.tracks.push_back(track);
  }
  // A request without tracks gets a Main intensity cue in any case, so it is not left without
  // content.
  if (in.ConsumeBool() || r.tracks.empty()) r.main.intensity = {{0, fraction(in)}};
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const AutoloopToSend r = request(in);
  std::vector<Guid> aim_ids;
  // One value in ten asks for one id more than there are aims, to try a count that doesn't match.
  const bool enough = in.ConsumeIntegralInRange<int>(0, 9) != 0;
  const std::size_t ids = enough ? r.aims.size() : r.aims.size() + 1;
  // An id is either made up or that of the venue's last position, so ids already taken, and the
  // same id twice, both come up.
  for (std::size_t n = 0; n < ids; ++n)
    aim_ids.push_back(setting.view.positions.empty() || in.ConsumeBool() ? Guid{0x77} : setting.view.positions.back().id);
  std::optional<Bytes> current;
  if (in.ConsumeBool()) current = Bytes(setting.current[in.ConsumeIntegralInRange<std::size_t>(0, setting.current.size() - 1)]);
  const auto built = build_autoloop_file(setting.venues, current, r, aim_ids);
  if (!built) {
    // Other errors are fair answers to an odd request; only a read-back text means the build broke
    // its own promise.
    if (const auto* check = std::get_if<send_errors::Check>(&built.error().value); check && read_back_text(check->text))
      std::abort();
    return 0;
  }
  // Parsed afresh from the finished bytes: even with no slot file to start from, the result must
  // be sub-version 13 with the bars asked for.
  const auto file = parse_autoloop_file(*built);
  if (!file || file->sub_version != 13 || file->bars != r.bars) std::abort();
  return 0;
}
