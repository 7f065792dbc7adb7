// Turns arbitrary bytes into autoloop models, some within the format's rules
// and some outside them, writes each with the autoloop writer and reads it
// back: the reader gives the same model (and the writer the same bytes again)
// or an error; never another model. The writer's ranges and offsets must
// point at what the bytes hold there.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/bytes.hpp"
#include "lumiko/soundswitch_send/autoloop_writer.hpp"

using namespace lumiko::soundswitch;

namespace {

// Aborts in every build, where assert would vanish under NDEBUG; libFuzzer records the abort as a
// crash and keeps the input.
void require(bool ok) {
  if (!ok) std::abort();
}

// Only bytes 0 and 15 vary, so there are 4 × 2 = 8 different ids.
Guid id(FuzzedDataProvider& in) {
  Guid g{};
  g[0] = in.ConsumeIntegralInRange<std::uint8_t>(0, 3);  // a few ids, so that some repeat
  g[15] = in.ConsumeBool() ? 0 : 1;
  return g;
}

// Holds no NaN on purpose of the final comparison: NaN is unequal to itself, so a faithful
// read-back would fail there.
double number(FuzzedDataProvider& in) {
  static constexpr double values[] = {0.0, 0.25, 0.5, 1.0, 100.0, -1.0, 1e300};
  return values[in.ConsumeIntegralInRange<std::size_t>(0, std::size(values) - 1)];
}

// Starts and ends are drawn independently, so a span may end before it starts.
std::uint32_t time(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<std::uint32_t>(0, 5000); }

// The bound is inclusive. Once the input is used up the provider returns the minimum, so the
// remaining lists come out empty.
std::size_t count(FuzzedDataProvider& in, std::size_t most = 3) { return in.ConsumeIntegralInRange<std::size_t>(0, most); }

// Entries are neither sorted nor made unique, so ids and indexes can repeat or stand in any order.
IdTable table(FuzzedDataProvider& in) {
  IdTable t;
  for (std::size_t n = count(in); n > 0; --n) t.entries.push_back({id(in), in.ConsumeIntegralInRange<std::uint32_t>(0, 4)});
  return t;
}

std::vector<TableCue> cues(FuzzedDataProvider& in) {
  std::vector<TableCue> out;
  for (std::size_t n = count(in); n > 0; --n) out.push_back({time(in), in.ConsumeIntegralInRange<std::uint32_t>(0, 4)});
  return out;
}

// The element type is whatever `make` returns. The count is drawn before the elements, from the
// same input.
template <typename Make>
auto list(FuzzedDataProvider& in, Make make) {
  std::vector<decltype(make())> out;
  for (std::size_t n = count(in); n > 0; --n) out.push_back(make());
  return out;
}

MovementBlock movement(FuzzedDataProvider& in) {
  // Braces evaluate their initialisers left to right, so an input decodes to the same block with
  // every compiler; function arguments would not promise that order.
  return {time(in), time(in), {number(in), number(in)}, number(in), number(in), in.ConsumeIntegralInRange<std::uint32_t>(0, 11),
          in.ConsumeBool()};
}

AutoloopFile model(FuzzedDataProvider& in) {
  AutoloopFile f;
  // Reaches both sides of 13, the sub-version with extra data after the Main track.
  f.sub_version = in.ConsumeIntegralInRange<std::uint32_t>(11, 14);
  f.bars = in.ConsumeIntegralInRange<std::uint32_t>(0, 200);
  for (std::size_t s = count(in); s > 0; --s) {
    VenueSection section{id(in), {}};
    for (std::size_t t = count(in); t > 0; --t) {
      NodeTrack track;
      track.node = in.ConsumeIntegralInRange<std::uint32_t>(0, 20);
      track.points = list(in, [&] { return LevelPoint{time(in), in.ConsumeIntegral<std::uint32_t>()}; });
      track.intensity_blocks = list(in, [&] { return TimeSpan{time(in), time(in)}; });
      track.kept = in.ConsumeIntegralInRange<std::uint32_t>(0, 20);
      track.colour_blocks = list(in, [&] { return ColourBlock{time(in), time(in), in.ConsumeIntegral<std::uint32_t>(), 0xFF000000}; });
      track.positions = table(in);
      track.position_cues = cues(in);
      track.strobe_blocks = list(in, [&] { return StrobeBlock{time(in), time(in), number(in), number(in)}; });
      track.position_blocks = list(in, [&] { return TimeSpan{time(in), time(in)}; });
      track.movement_blocks = list(in, [&] { return movement(in); });
      section.tracks.push_back(std::move(track));
    }
    f.sections.push_back(std::move(section));
  }
  auto& m = f.main;
  m.kept = in.ConsumeIntegralInRange<std::uint32_t>(0, 3);
  m.other_fixed_bytes = in.ConsumeBool();
  m.points = list(in, [&] { return LevelPoint{time(in), in.ConsumeIntegral<std::uint32_t>()}; });
  m.colour_blocks = list(in, [&] { return ColourBlock{time(in), time(in), 0xFF00FF00, in.ConsumeIntegral<std::uint32_t>()}; });
  m.positions = table(in);
  m.position_cues = cues(in);
  m.strobe_blocks = list(in, [&] { return StrobeBlock{time(in), time(in), number(in), number(in)}; });
  m.movement_blocks = list(in, [&] { return movement(in); });
  m.attributes = table(in);
  m.attribute_cues = cues(in);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const AutoloopFile f = model(in);
  const auto encoded = encode_autoloop_file(f);
  // A model that breaks the format's rules must still encode, because the writer refuses only what
  // overflows its u32 fields. Lists here hold at most 3 entries, so movement blocks stop at 3 × 3
  // × 3 + 3 = 30.
  require(encoded.has_value());
  const auto& bytes = encoded->bytes;

  // The ranges and offsets against the bytes.
  require(encoded->section_ranges.size() == f.sections.size());
  // The first section starts at byte 24, and each later one where the one before ended, so gaps
  // and overlaps both fail.
  std::size_t at = 24;
  for (std::size_t s = 0; s < f.sections.size(); ++s) {
    const auto& r = encoded->section_ranges[s];
    require(r.start == at && r.end > r.start && u32_is(bytes, r.start, 4));
    require(std::equal(f.sections[s].venue.begin(), f.sections[s].venue.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r.start + 4)));
    // `end` is exclusive, so the end mark, 1 then 0, fills the section's last eight bytes.
    require(u32_is(bytes, r.end - 8, 1) && u32_is(bytes, r.end - 4, 0));
    at = r.end;
  }
  // With no sections `at` is still 24, and the Main track starts there.
  require(encoded->main_start == at && u32_is(bytes, at, 1) && u32_is(bytes, at + 12, 0));
  require(read_u16(bytes, encoded->main_end - 2) == 0x0100);
  for (std::size_t n = 0; n < encoded->movement_offsets.size(); ++n) {
    const auto offset = encoded->movement_offsets[n];
    // Numbering starts at 1 with the top bit set: the first block holds 0x80000001. Each block
    // also stores its own offset, counted from just after the number: a number at 100 means 104 is
    // stored at 112.
    require(u32_is(bytes, offset, 0x80000000u | static_cast<std::uint32_t>(n + 1)) && u32_is(bytes, offset + 12, offset + 4));
  }
  const bool moves = !encoded->movement_offsets.empty();
  // The words at 8 and 12 must both be zero without movement blocks and both nonzero with them.
  require(u32_is(bytes, 8, 0) != moves && u32_is(bytes, 12, 0) != moves);

  const auto parsed = parse_autoloop_file(bytes);
  // A refusal is a valid outcome for a model outside the rules; the range checks above have run
  // for it all the same.
  if (!parsed) return 0;
  require(*parsed == f);
  const auto again = encode_autoloop_file(*parsed);
  // Also catches a difference that the model's own comparison would miss.
  require(again && again->bytes == bytes);
  return 0;
}
