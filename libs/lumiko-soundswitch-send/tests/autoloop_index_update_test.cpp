/*
 * Checks how a sent autoloop's name and length get into SoundSwitch's index files, using the files
 * of real sample projects. update_index_files takes the bytes of one index file and a request, and
 * gives back new bytes in which the slot's record is replaced or, for an emptied slot, put back
 * along with its entry in the bank's list. The tests parse both versions to compare them record by
 * record, or compare whole files. Slots count from 1 and record indexes from 0, so slot 40 is
 * record 39.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumiko/soundswitch/autoloop_identity.hpp"
#include "lumiko/soundswitch_send/autoloop_index_update.hpp"
#include "lumiko/soundswitch_send/autoloop_index_writer.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

// Where the samples are absent the tests of the fixture are skipped, not failed.
const fs::path snapshots = testing::samples_folder(LUMIKO_SHARED_DATA);

AutoloopToSend request(std::uint32_t slot, std::string name, std::uint32_t bars = 16) {
  AutoloopToSend r;
  r.slot = slot;
  r.name = std::move(name);
  r.bars = bars;
  r.main.intensity = {{0, 1.0}};
  return r;
}

class IndexUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_real_snapshots(snapshots)) GTEST_SKIP() << "SoundSwitch sample projects not found at " << snapshots;
    first = testing::slurp(snapshots / "c05e3be" / autoloop_index_file_name);
    second = testing::slurp(snapshots / "c05e3be" / autoloop_index_ex_file_name);
  }
  // The Ex file without record 39 and its list entry: slot 40 emptied.
  std::vector<std::uint8_t> without_slot_40() const {
    // Taking out the record alone would leave the bank 0 list naming a record that is gone, so
    // both go.
    auto index = *parse_autoloop_index(second);
    std::erase_if(index.records, [](const IndexRecord& r) { return r.index == 39; });
    std::erase(index.lists[0], 39u);
    return encode_index_file(index);
  }
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> second;
};

TEST_F(IndexUpdate, EveryRealIndexFileReadsForUpdate) {
  for (const char* snapshot : testing::real_snapshots)
    for (const auto name : {autoloop_index_file_name, autoloop_index_ex_file_name}) {
      SCOPED_TRACE(std::string(snapshot) + "/" + std::string(name));
      EXPECT_TRUE(read_index_for_update(name, testing::slurp(snapshots / snapshot / name)));
    }
}

TEST_F(IndexUpdate, ReplacingAListedSlotChangesOnlyItsRecord) {
  // The longer name moves the records behind it, so the test compares each record by its own start
  // and end in the two files and not at equal offsets.
  const std::string name = "A much longer name than SoundSwitch's own, with ünïcödé ☕";
  const auto updated = update_index_files(second, request(40, name, 32));
  ASSERT_TRUE(updated) << send_error_text(updated.error());
  const auto before = *parse_autoloop_index(second);
  const auto after = *parse_autoloop_index(*updated);
  ASSERT_EQ(after.records.size(), before.records.size());
  EXPECT_EQ(after.lists, before.lists);
  EXPECT_EQ(after.banks, before.banks);
  const auto record_start = before.records.front().start;
  // Everything ahead of the first record must stay the same to the byte.
  EXPECT_TRUE(std::equal(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(record_start), updated->begin()));
  for (std::size_t n = 0; n < before.records.size(); ++n) {
    const auto& was = before.records[n];
    const auto& is = after.records[n];
    if (was.index == 39) {
      EXPECT_EQ(is.name, name);
      EXPECT_EQ(is.bars, 32u);
      // The request says nothing of a bank, so the record has to keep the one it had.
      EXPECT_EQ(is.bank, was.bank);
      continue;
    }
    EXPECT_TRUE(std::equal(second.begin() + static_cast<std::ptrdiff_t>(was.start),
                           second.begin() + static_cast<std::ptrdiff_t>(was.end),
                           updated->begin() + static_cast<std::ptrdiff_t>(is.start),
                           updated->begin() + static_cast<std::ptrdiff_t>(is.end)))
        << "record " << was.index;
  }
}

TEST_F(IndexUpdate, FillingAnEmptiedSlotGivesBackSoundSwitchsOwnFile) {
  // SoundSwitch's bank 0 list follows the default order; the record and the
  // entry go back where they were, so the file is the real one again.
  const auto real = *parse_autoloop_index(second);
  const auto* record = find_index_record(real, 39);
  ASSERT_NE(record, nullptr);
  const auto emptied = without_slot_40();
  // Shows that the emptying really took something out; without this, the final comparison could
  // pass on a file that never changed.
  ASSERT_NE(emptied.size(), second.size());
  const auto filled = update_index_files(emptied, request(40, record->name, record->bars));
  ASSERT_TRUE(filled) << send_error_text(filled.error());
  EXPECT_TRUE(*filled == second);
}

TEST_F(IndexUpdate, TwoSlotsOfOneSendBothLand) {
  auto index = *parse_autoloop_index(second);
  std::erase_if(index.records, [](const IndexRecord& r) { return r.index == 39 || r.index == 40; });
  std::erase(index.lists[0], 39u);
  std::erase(index.lists[0], 40u);
  const auto emptied = encode_index_file(index);
  const auto one = update_index_files(emptied, request(40, "Forty"));
  ASSERT_TRUE(one);
  // The second update starts from the result of the first. Starting from the emptied file again
  // would lose slot 40.
  const auto two = update_index_files(*one, request(41, "Forty-one"));
  ASSERT_TRUE(two);
  const auto both = *parse_autoloop_index(*two);
  EXPECT_EQ(find_index_record(both, 39)->name, "Forty");
  EXPECT_EQ(find_index_record(both, 40)->name, "Forty-one");
  // When slot 40 goes in, 40 is still missing from the list as an index, and the list must
  // nevertheless end up in the full default order.
  EXPECT_EQ(both.lists[0], default_bank_order(0));
}

TEST_F(IndexUpdate, Refusals) {
  // Index 4 is slot 5, a slot of the first file. Its record and list entry are removed just as for
  // slot 40 in the Ex file, but here the update must refuse to fill the gap.
  auto no_record_4 = *parse_autoloop_index(first);
  std::erase_if(no_record_4.records, [](const IndexRecord& r) { return r.index == 4; });
  std::erase(no_record_4.lists[0], 4u);
  auto bank_1_out_of_order = *parse_autoloop_index(second);
  std::erase_if(bank_1_out_of_order.records,
                [](const IndexRecord& r) { return r.bank == 1 && r.index != 56 && r.index != 64; });
  // The list names exactly the two records left in bank 1, so the two agree; it is the order of
  // the list that gives index 60, slot 61, no place.
  bank_1_out_of_order.lists[1] = {56, 64};
  auto longer = second;
  longer.push_back(0);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    AutoloopToSend request;
    std::string error;  // the error's text
  };
  const std::vector<Case> cases = {
      {"slot 5 without a record", encode_index_file(no_record_4), request(5, "Five"),
       "autoloop 5 is empty in a way lumiko doesn't fill yet"},
      {"bank 1 with 56 before 64", encode_index_file(bank_1_out_of_order), request(61, "Sixty-one"),
       "autoloop 61 is empty in a way lumiko doesn't fill yet"},
      {"the Ex file for slot 7", second, request(7, "Seven"),
       "the new venue file failed a check (the other index file); nothing was written"},
      {"the first file for slot 40", first, request(40, "Forty"),
       "the new venue file failed a check (the other index file); nothing was written"},
      {"a byte too many", longer, request(40, "Forty"), ""},
      {"an invalid request", second, request(40, "Forty", 12), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = update_index_files(c.bytes, c.request);
    ASSERT_FALSE(result);
    // An empty text means that the case must fail but its error is looked at below, by type.
    if (!c.error.empty()) {
      EXPECT_EQ(send_error_text(result.error()), c.error);
    }
  }
  const auto format = update_index_files(longer, request(40, "Forty"));
  const auto* bad = std::get_if<send_errors::AutoloopFormat>(&format.error().value);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->file, autoloop_index_ex_file_name);
  // The offset is that of the first byte after the complete index, so it equals the size of the
  // unchanged file.
  EXPECT_EQ(bad->error, FormatError::left_over(second.size()));
  EXPECT_TRUE(std::holds_alternative<send_errors::Invalid>(
      update_index_files(second, request(40, "Forty", 12)).error().value));
}

}  // namespace
}  // namespace lumiko::soundswitch
