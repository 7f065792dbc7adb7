/*
 * Builds small autoloop models in memory, turns them into bytes with `write_autoloop`, and checks
 * what the analysis code makes of those bytes: section digests, fingerprints, the factory verdict
 * and the outcome of loading a slot. The fingerprint tests change one thing at a time in a copy of
 * the same sample, so a difference can only come from that change. The last tests run the same
 * calls on sample project folders on disk and are skipped where those folders are absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "autoloop_file_writer.hpp"
#include "lumiko/soundswitch/autoloop_analysis.hpp"
#include "venue_file_builder.hpp"
#include "file_bytes.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::make_guid;
using testing::write_autoloop;

// The cue's 1 refers to the table entry numbered 1. The pair has to agree, because the parser
// refuses a cue whose reference isn't in the track's table. With a point at `time` the track also
// counts as not empty and so enters its section's digest.
NodeTrack track(std::uint32_t node, std::uint32_t time) {
  NodeTrack t;
  t.node = node;
  t.points = {{time, 0xFFFFFFFF}};
  t.positions.entries = {{make_guid(9), 1}};
  t.position_cues = {{time, 1}};
  return t;
}

// The first section lists node 3 before node 1, so the tests can swap its two tracks and see
// whether the order of different nodes counts.
AutoloopFile sample() {
  AutoloopFile f;
  f.bars = 16;
  f.sections = {{make_guid(1), {track(3, 0), track(1, 2400)}}, {make_guid(2), {track(5, 0)}}};
  f.main.points = {{0, 7}};
  return f;
}

FactoryCatalogue no_factory() { return {}; }

// The result is dereferenced unchecked, so `f` must be a model that the writer accepts and the
// parser reads back.
std::string fingerprint(const AutoloopFile& f, const std::vector<Guid>& excluded = {}) {
  FactoryCatalogue catalogue;
  catalogue.excluded_venues = excluded;
  const auto bytes = write_autoloop(f);
  return read_project_autoloops(1, bytes, std::nullopt, catalogue)->fingerprint;
}

TEST(AutoloopAnalysis, SectionsWithOnlyEmptyTracksGiveNoDigest) {
  auto f = sample();
  NodeTrack blank;
  blank.node = 4;
  f.sections.push_back({make_guid(3), {blank}});
  // A table entry alone, with no point, block or cue, still leaves the track empty. The file now
  // has three sections but gives two digests.
  f.sections.back().tracks[0].positions.entries = {{make_guid(8), 2}};
  const auto digests = section_digests(f);
  ASSERT_EQ(digests.size(), 2u);
  EXPECT_EQ(digests[0].first, make_guid(1));
  f.sections.clear();
  EXPECT_TRUE(section_digests(f).empty());
}

TEST(AutoloopAnalysis, WhatChangesTheFingerprintAndWhatDoesNot) {
  const auto base = sample();
  const auto print = fingerprint(base);
  // The hash of the whole file stands beside the fingerprint, to show that a change reached the
  // bytes even when the fingerprint ignores it.
  const auto sha = [](const AutoloopFile& f) {
    return read_project_autoloops(1, write_autoloop(f), std::nullopt, no_factory())->file_sha256;
  };

  auto swapped_sections = base;
  std::swap(swapped_sections.sections[0], swapped_sections.sections[1]);
  EXPECT_EQ(fingerprint(swapped_sections), print);
  auto swapped_tracks = base;
  std::swap(swapped_tracks.sections[0].tracks[0], swapped_tracks.sections[0].tracks[1]);
  EXPECT_EQ(section_digests(swapped_tracks)[0], section_digests(base)[0]);

  auto kept = base;
  // Neither change counts: `kept` is left out, and no cue refers to the new entry numbered 2. The
  // file hash below proves that the bytes did change.
  kept.sections[0].tracks[0].kept = 77;
  kept.sections[0].tracks[0].positions.entries.push_back({make_guid(7), 2});
  EXPECT_EQ(fingerprint(kept), print);
  EXPECT_NE(sha(kept), sha(base));

  // The change is in the section of `make_guid(2)`. The last expectation relies on this: with that
  // venue excluded, the changed and the unchanged file must give equal fingerprints.
  auto cue = base;
  cue.sections[1].tracks[0].position_cues[0].time = 1;
  EXPECT_NE(fingerprint(cue), print);
  auto main = base;
  main.main.points[0].level = 8;
  EXPECT_NE(fingerprint(main), print);
  auto bars = base;
  bars.bars = 32;
  EXPECT_NE(fingerprint(bars), print);
  // A section of an excluded venue leaves no trace.
  EXPECT_EQ(fingerprint(cue, {make_guid(2)}), fingerprint(base, {make_guid(2)}));
}

// Tracks of different nodes may trade places without changing the digest, but two tracks of node
// 1, at times 0 and 2400, may not. Any ordering by node must therefore be stable.
TEST(AutoloopAnalysis, TracksWithTheSameNodeKeepFileOrder) {
  auto f = sample();
  f.sections[0].tracks = {track(1, 0), track(1, 2400)};
  auto g = f;
  std::swap(g.sections[0].tracks[0], g.sections[0].tracks[1]);
  EXPECT_NE(section_digests(f)[0], section_digests(g)[0]);
}

// A catalogue whose factory slot 40 holds `f` and names the slots as SoundSwitch does.
FactoryCatalogue catalogue_with(const AutoloopFile& f, std::uint32_t slot) {
  FactoryCatalogue c;
  for (std::uint32_t s = 1; s <= 128; ++s) {
    c.fingerprints.push_back(std::string(64, '0'));
    c.names.push_back(*factory_slot_name(s));
  }
  // Slots count from 1 and the vector from 0, so slot 40 is element 39. The fingerprint is taken
  // with no venue excluded, which agrees with this catalogue's empty exclusion list.
  c.fingerprints[slot - 1] = fingerprint(f);
  return c;
}

// The file is read as slot 3 while its content matches slot 40. It counts as factory when the
// record's name is that of slot 40 or of slot 3 and the record's bars equal the file's 16. A wrong
// name, other bars or no record each refuse it, although the content still matches.
TEST(AutoloopAnalysis, FactoryTest) {
  const auto f = sample();
  const auto bytes = write_autoloop(f);
  const auto catalogue = catalogue_with(f, 40);
  const std::string name40 = *factory_slot_name(40);
  const std::string name3 = *factory_slot_name(3);
  struct Case {
    const char* what;
    std::optional<SlotIndexEntry> record;
    bool factory;
  };
  const std::vector<Case> cases = {
      {"named as slot 40", SlotIndexEntry{name40, 16}, true},
      {"named as its own slot", SlotIndexEntry{name3, 16}, true},
      {"another name", SlotIndexEntry{"Mine", 16}, false},
      {"other bars", SlotIndexEntry{name40, 32}, false},
      {"no record", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = read_project_autoloops(3, bytes, c.record, catalogue);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->factory, c.factory);
    if (c.factory) {
      EXPECT_EQ(result->shipped, 40u);
    }
    EXPECT_EQ(result->bars, 16u);
  }
  // Two bytes can't be parsed, so the call gives an error and not a result with `factory` false.
  EXPECT_FALSE(read_project_autoloops(3, std::vector<std::uint8_t>{1, 2}, std::nullopt, catalogue));
}

TEST(AutoloopAnalysis, LoadingASlotWithoutItsFile) {
  AutoloopIndex first;
  AutoloopIndex second;
  second.kind = 3;
  // Records carry an index that counts from 0, so 39 is the record of slot 40. Slots 41 and 42
  // have no record, and slot 41 accordingly ends up without a name.
  second.records = {{39, 16, "Forty", 0, 0, 0}};
  // The process id keeps test runs at the same time out of each other's folder.
  const auto folder = fs::temp_directory_path() / ("lumiko-autoloop-slot-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    // The inner scope closes the stream, so the bytes are on disk before the slot is loaded.
    std::ofstream out(folder / "SSAutoLoop41.ssfile", std::ios::binary);
    const auto bytes = write_autoloop(sample());
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  { std::ofstream out(folder / "SSAutoLoop42.ssfile", std::ios::binary); }
  const FactoryCatalogue catalogue;
  // The context holds pointers to both indexes and the catalogue, so these must outlive it.
  AutoloopSlotContext context{{}, &first, &second, folder, &catalogue};
  // The results 1, 2, 3 for slots 40, 41, 42 follow the number of slots loaded into the context,
  // not the slot numbers.
  EXPECT_EQ(load_autoloop_slot(40, context), 1u);
  EXPECT_EQ(load_autoloop_slot(41, context), 2u);
  EXPECT_EQ(load_autoloop_slot(42, context), 3u);
  // The outcomes are already in the context, so the folder goes before the checks; a failing
  // ASSERT would otherwise return early and leave it behind.
  fs::remove_all(folder);
  EXPECT_EQ(context.slots[0].name, "Forty");
  EXPECT_EQ(context.slots[0].bars, 16u);
  EXPECT_TRUE(std::holds_alternative<AbsentFile>(context.slots[0].outcome));
  EXPECT_FALSE(context.slots[1].name);
  ASSERT_TRUE(std::holds_alternative<SlotAutoloop>(context.slots[1].outcome));
  EXPECT_FALSE(std::get<SlotAutoloop>(context.slots[1].outcome).factory);
  EXPECT_TRUE(std::holds_alternative<FormatError>(context.slots[2].outcome));
}

// Loads one sample project per parameter, the name of its folder. A skip in `SetUp` also keeps the
// test body from running, so the bodies can rely on all members being filled.
class RealSlots : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    folder = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples" / GetParam();
    if (!fs::exists(folder / "SSAutoLoop1.ssfile")) {
      GTEST_SKIP() << "SoundSwitch sample projects not found at " << folder << "; skipping the real slots";
    }
    catalogue = build_factory_catalogue(file_bytes(folder / "SoundSwitchVenues.bin"));
    // `std::get` throws when the index file didn't load, which fails the test at once instead of
    // leaving an empty index.
    first = std::get<LoadedIndexFile>(load_index_file(folder, autoloop_index_file_name)).index;
    second = std::get<LoadedIndexFile>(load_index_file(folder, autoloop_index_ex_file_name)).index;
  }
  fs::path folder;
  FactoryCatalogue catalogue;
  AutoloopIndex first;
  AutoloopIndex second;
};

TEST_P(RealSlots, EverySlotIsItsFactoryAutoloop) {
  // The project has none of the factory autoloops' venues.
  EXPECT_EQ(catalogue.excluded_venues, factory_venue_ids());
  AutoloopSlotContext context{{}, &first, &second, folder, &catalogue};
  for (std::uint32_t slot = 1; slot <= 128; ++slot) {
    SCOPED_TRACE(slot);
    load_autoloop_slot(slot, context);
    // Each load appends its slot, so the newest one is at the back, whatever its outcome.
    const auto& element = context.slots.back();
    EXPECT_EQ(element.name, factory_slot_name(slot));
    const auto* analysed = std::get_if<SlotAutoloop>(&element.outcome);
    ASSERT_NE(analysed, nullptr);
    EXPECT_TRUE(analysed->factory);
    EXPECT_EQ(analysed->shipped, slot);
    EXPECT_EQ(analysed->bars, element.bars);
  }
}

TEST_P(RealSlots, AChangedSlotFileIsToldApart) {
  const auto bytes = file_bytes(folder / "SSAutoLoop7.ssfile");
  const std::string name = *factory_slot_name(7);
  auto file = *parse_autoloop_file(bytes);
  // The record takes its bars from the file itself, so name and length agree and only the content
  // can decide the cases below.
  const SlotIndexEntry named{name, file.bars};
  ASSERT_TRUE(read_project_autoloops(7, bytes, named, catalogue)->factory);

  // One cue more on the Main track.
  auto cue = file;
  cue.main.points.push_back({4800, 0x80000000});
  EXPECT_FALSE(read_project_autoloops(7, testing::write_autoloop(cue), named, catalogue)->factory);

  // A section of the project's own venue with one point.
  const auto own = *parse_guid("dd5e2fe8-63d4-4d14-92c8-5b84c2811919");
  auto section = file;
  NodeTrack lit;
  lit.node = 1;
  lit.points = {{0, 0xFFFFFFFF}};
  section.sections.push_back({own, {lit}});
  EXPECT_FALSE(read_project_autoloops(7, testing::write_autoloop(section), named, catalogue)->factory);

  // A change in the section of a factory venue the project lacks: unchanged.
  auto elsewhere = file;
  // One changed track is enough. The project's own venue is passed over because its section does
  // count, as the case above shows. The ASSERT after the loop guards against a file with nothing
  // to change, where the comparison would prove nothing.
  bool changed = false;
  for (auto& s : elsewhere.sections) {
    if (changed || s.venue == own) continue;
    for (auto& t : s.tracks) {
      if (t.empty()) continue;
      t.points.push_back({1, 1});
      changed = true;
      break;
    }
  }
  ASSERT_TRUE(changed);
  const auto moved = read_project_autoloops(7, testing::write_autoloop(elsewhere), named, catalogue);
  EXPECT_TRUE(moved->factory);
  EXPECT_EQ(moved->fingerprint, read_project_autoloops(7, bytes, named, catalogue)->fingerprint);
  EXPECT_NE(moved->file_sha256, read_project_autoloops(7, bytes, named, catalogue)->file_sha256);
}

INSTANTIATE_TEST_SUITE_P(Snapshots, RealSlots, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
