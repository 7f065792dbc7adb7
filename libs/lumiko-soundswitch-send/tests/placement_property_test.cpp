// Chains of random look sends, each result the next one's input, on the real
// projects with the grafted slot table (synthetic table, real file around it)
// and on synthetic files of several venues. Every result is read back with
// the project readers alone and compared with what the format's tables make
// of the request; a planted fault must give its error and change nothing.
// A fixed seed and a bounded number of sends keep the run short and the same.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lumiko/soundswitch_send/placement.hpp"
#include "lumiko/soundswitch_send_testing/grafted_slots.hpp"
#include "lumiko/soundswitch_send_testing/send_model.hpp"
#include "lumiko/soundswitch_send_testing/synthetic_venues.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

constexpr int sends_per_chain = 7;

struct Base {
  std::string name;
  std::vector<std::uint8_t> bytes;
  int chains = 4;  // fewer on the larger file, to bound the run under the sanitizers
};

std::vector<Base> bases() {
  std::vector<Base> out;
  const fs::path samples = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples";
  for (const char* snapshot : {"c05e3be", "805f6c9"}) {
    std::ifstream in(samples / snapshot / "SoundSwitchVenues.bin", std::ios::binary);
    if (!in) continue;
    const std::vector<std::uint8_t> real{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto grafted = testing::graft_slot_table(real);
    if (grafted) {
      const int chains = grafted->bytes.size() > (64u << 10) ? 2 : 4;
      out.push_back({std::string("grafted ") + snapshot, std::move(grafted->bytes), chains});
    }
  }
  out.push_back({"two venues", testing::synthetic_venues_file({2, true, 2, 2, 40}).bytes});
  out.push_back({"four venues, no Positions yet", testing::synthetic_venues_file({4, true, 0, 0, 0}).bytes});
  out.push_back({"three venues with second runs only", testing::synthetic_venues_file({3, false, 1, 3, 0}).bytes});
  return out;
}

TEST(PlacementProperty, ChainsOfRandomSendsReadBackAsMeant) {
  const auto files = bases();
  if (files.size() < 5) std::cerr << "SoundSwitch sample projects not found; chains run on the synthetic files only\n";
  std::mt19937_64 rng(0x5EED0034);
  int placed = 0;
  int refused = 0;
  int reused = 0;
  int named = 0;
  int aims_alone = 0;
  for (const auto& base : files) {
    for (int chain = 0; chain < base.chains; ++chain) {
      std::vector<std::uint8_t> file = base.bytes;
      testing::SendHistory history;
      for (int step = 0; step < sends_per_chain; ++step) {
        SCOPED_TRACE(base.name + ", chain " + std::to_string(chain) + ", send " + std::to_string(step));
        const auto send = testing::random_send(file, history, rng, true);
        const auto before = file;
        const auto result = place_looks_in_venue_file(file, send.looks, send.aims);
        ASSERT_EQ(file, before);
        if (send.fault) {
          ASSERT_FALSE(result) << "a planted fault went through: " << send_error_text(*send.fault);
          EXPECT_EQ(send_error_text(result.error()), send_error_text(*send.fault));
          ++refused;
          continue;
        }
        ASSERT_TRUE(result) << send_error_text(result.error());
        const auto checked = testing::verify_placement(file, send.looks, send.aims, *result);
        ASSERT_TRUE(checked) << checked.error();
        testing::remember_send(history, send);
        file = result->venueFile;
        ++placed;
        for (const auto& p : send.looks) {
          reused += p.look.aim && p.position.kind == PositionChoice::Kind::Reuse;
          named += !p.look.positions.empty();
        }
        for (const auto& a : send.aims) reused += a.position.kind == PositionChoice::Kind::Reuse;
        aims_alone += send.looks.empty();
      }
    }
  }
  RecordProperty("placed", placed);
  RecordProperty("refused", refused);
  // The chains did reach both outcomes and what the sends can ask for. Most
  // sends are placed: over 70 of the 126 with the sample projects, the same
  // share of the 84 on the synthetic files alone.
  EXPECT_GT(placed * 9, (placed + refused) * 5);
  EXPECT_GT(refused, 8);
  EXPECT_GT(reused, 8);
  EXPECT_GT(named, 8);
  EXPECT_GT(aims_alone, 3);
}

}  // namespace
}  // namespace lumiko::soundswitch
