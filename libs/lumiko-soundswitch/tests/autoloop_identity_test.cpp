/*
 * Checks the fixed knowledge about the 128 factory slots and the fingerprints built from it. The
 * first tests cover how slots map to banks and names, the next how a fingerprint is combined from
 * digests, and the later ones the factory table and the catalogue derived from it for a project's
 * venues. The final test generates the table's source again from a sample project and compares it
 * with the committed file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "factory_table_generator.hpp"
#include "lumiko/soundswitch/autoloop_identity.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::make_guid;

// Indexes 0 to 31 go to the four banks in runs of 8, and 32 to 127 in runs of 24. So 7 is in bank
// 0 and 8 in bank 1, while 55 is still in bank 0 and 56 in bank 1. Each bank gets 8 + 24 = 32.
TEST(AutoloopIdentity, BankOfIndex) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {{7, 0},  {8, 1},  {31, 3}, {32, 0}, {55, 0},
                                                                      {56, 1}, {80, 2}, {104, 3}, {127, 3}};
  for (const auto& [index, bank] : cases) EXPECT_EQ(bank_of_index(index), bank) << index;
}

TEST(AutoloopIdentity, DefaultOrdersHoldEveryIndexOnceInItsBank) {
  // A multiset keeps duplicates, so an index listed twice shows up in the counts.
  std::multiset<std::uint32_t> all;
  for (std::uint32_t bank = 0; bank < 4; ++bank) {
    const auto order = default_bank_order(bank);
    EXPECT_EQ(order.size(), 32u);
    for (auto i : order) {
      all.insert(i);
      EXPECT_EQ(bank_of_index(i), bank) << i;
    }
  }
  EXPECT_EQ(all.size(), 128u);
  for (std::uint32_t i = 0; i < 128; ++i) EXPECT_EQ(all.count(i), 1u) << i;
  EXPECT_TRUE(default_bank_order(4).empty());
}

TEST(AutoloopIdentity, FactoryNames) {
  // Slots count from 1: slot 9 is index 8, in bank 1, whose names begin with "Upbeat". The number
  // in a name doesn't simply follow the slot, as slot 10 is number 4 and slot 11 number 2.
  const std::vector<std::pair<std::uint32_t, const char*>> cases = {
      {1, "Dynamic Autoloop 1"}, {9, "Upbeat Autoloop 1"},   {10, "Upbeat Autoloop 4"}, {11, "Upbeat Autoloop 2"},
      {33, "Dynamic Autoloop 9"}, {57, "Upbeat Autoloop 25"}, {65, "Upbeat Autoloop 9"}, {81, "Smooth Autoloop 29"},
      {85, "Smooth Autoloop 9"},  {128, "Random Autoloop 32"}};
  for (const auto& [slot, name] : cases) EXPECT_EQ(factory_slot_name(slot), name) << slot;
  EXPECT_FALSE(factory_slot_name(0));
  EXPECT_FALSE(factory_slot_name(129));
}

// An excluded section has to give the same result as one that was never there. The order of the
// sections does count, so callers must pass them in one agreed order.
TEST(AutoloopIdentity, FingerprintLeavesExcludedSectionsOutAndKeepsOrder) {
  const std::string main(64, 'a');
  const std::string d1(64, 'b');
  const std::string d2(64, 'c');
  const Guid v1 = make_guid(1);
  const Guid v2 = make_guid(2);
  const auto bare = autoloop_fingerprint(main, {}, {});
  EXPECT_EQ(bare.size(), 64u);
  EXPECT_EQ(autoloop_fingerprint(main, {{v1, d1}}, {v1}), bare);
  EXPECT_EQ(autoloop_fingerprint(main, {{v1, d1}, {v2, d2}}, {v1}), autoloop_fingerprint(main, {{v2, d2}}, {}));
  EXPECT_NE(autoloop_fingerprint(main, {{v1, d1}, {v2, d2}}, {}), autoloop_fingerprint(main, {{v2, d2}, {v1, d1}}, {}));
  EXPECT_NE(autoloop_fingerprint(main, {{v1, d1}}, {}), bare);
}

TEST(AutoloopIdentity, FactoryTableHasEveryRowInAscendingVenueOrder) {
  const auto venues = factory_venue_ids();
  ASSERT_EQ(venues.size(), 3u);
  EXPECT_TRUE(std::is_sorted(venues.begin(), venues.end()));
  for (std::uint32_t slot = 1; slot <= 128; ++slot) {
    const auto row = factory_autoloop(slot);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, *factory_slot_name(slot));
    EXPECT_EQ(row->main_digest.size(), 64u);
    EXPECT_LE(row->sections.size(), 3u);
    // Pairs compare by venue first. The order matters because the fingerprint depends on it.
    EXPECT_TRUE(std::is_sorted(row->sections.begin(), row->sections.end()));
  }
  EXPECT_FALSE(factory_autoloop(0));
  EXPECT_FALSE(factory_autoloop(129));
}

TEST(AutoloopIdentity, CatalogueExcludesTheFactoryVenuesAProjectLacks) {
  const auto venues = factory_venue_ids();
  testing::FileBuilder file;
  file.u32s({1, 2, 3});
  // The project has the middle one of the three factory venues, so the first and the third are the
  // ones to exclude.
  file.venue(venues[1], "Club");
  const auto catalogue = build_factory_catalogue(file.bytes);
  EXPECT_EQ(catalogue.excluded_venues, (std::vector<Guid>{venues[0], venues[2]}));
  ASSERT_EQ(catalogue.fingerprints.size(), 128u);
  ASSERT_EQ(catalogue.names.size(), 128u);
  // Element 84 is slot 85, and element 4 below is slot 5.
  EXPECT_EQ(catalogue.names[84], "Smooth Autoloop 9");
  const auto row = *factory_autoloop(5);
  EXPECT_EQ(catalogue.fingerprints[4], autoloop_fingerprint(row.main_digest, row.sections, catalogue.excluded_venues));
  // An empty venue file has no venues, so all three factory venues are excluded.
  EXPECT_EQ(build_factory_catalogue({}).excluded_venues, venues);
}

// Binary mode keeps line ends as they are, which the exact comparison needs. A file that can't be
// opened gives an empty string, so the comparison fails and nothing is thrown.
std::string slurp_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The committed table is exactly what the generator makes from the autoloop
// files of the sample project as SoundSwitch 2.10.2 created it.
TEST(AutoloopIdentity, CommittedFactoryTableIsTheGeneratedOne) {
  const fs::path project = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples" / "c05e3be";
  if (!fs::exists(project / "SSAutoLoop1.ssfile")) {
    GTEST_SKIP() << "SoundSwitch sample project not found at " << project << "; the factory table isn't regenerated";
  }
  const auto source = factory_table_source(project);
  ASSERT_TRUE(source) << source.error();
  // Comparing inside EXPECT_TRUE keeps a failure to the short message below; EXPECT_EQ would print
  // both texts.
  EXPECT_TRUE(*source == slurp_text(fs::path(LUMIKO_SOUNDSWITCH_SOURCE_DIR) / "src" / "factory_autoloops.cpp"))
      << "src/factory_autoloops.cpp differs from what make_factory_table makes";
}

}  // namespace
}  // namespace lumiko::soundswitch
