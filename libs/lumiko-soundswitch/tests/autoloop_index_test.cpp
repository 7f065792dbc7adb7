/*
 * Builds small autoloop index files in memory and checks what parse_autoloop_index accepts, what
 * it returns and where it reports an error. index_file writes the bytes and notes the offsets the
 * tests need, so expected positions can be taken from the builder. sample_index gives the valid
 * file that cases() damages, and RefusesEachFieldAtItsOffset runs those damaged files. The other
 * tests cover a file without records, large counts, and list entries whose records belong to the
 * other kind of index file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumiko/soundswitch/autoloop_index.hpp"
#include "lumiko/soundswitch/container.hpp"
#include "venue_file_builder.hpp"

namespace lumiko::soundswitch {
namespace {

using testing::FileBuilder;
using Kind = FormatErrorKind;

// The two values of a record that the tests vary. Banks count from 0, so bank 0 goes with "Bank 1
// : Dynamic".
struct Rec {
  std::uint32_t index;
  std::uint32_t bank;
};

// An index file with the given records (bars 16, named "A{index}") and lists;
// `offsets` receives where each field of interest begins.
struct IndexFile {
  std::vector<std::uint8_t> bytes;
  // An offset, not a number of records: where the u32 count of records begins.
  std::size_t records_count = 0;
  // Where each record's first field, its version, begins.
  std::vector<std::size_t> record_starts;
  std::vector<std::size_t> list_starts;  // each list's count
};

IndexFile index_file(std::uint32_t kind, const std::vector<Rec>& records,
                     const std::array<std::vector<std::uint32_t>, 4>& lists) {
  FileBuilder b;
  IndexFile f;
  // Six u32 fields fill bytes 0 to 23, with the two container offsets at 8 and 12, the kind at 16
  // and the count of banks at 20. The first bank entry therefore starts at 24, and cases() relies
  // on these fixed positions.
  b.u32s({container_magic, 3, 0, 0, kind, 4});
  for (const char* name : {"Bank 1 : Dynamic", "Bank 2 : Upbeat", "Bank 3 : Smooth", "Bank 4 : Random"}) {
    b.u32(1).str(name);
  }
  f.records_count = b.size();
  b.u32(static_cast<std::uint32_t>(records.size()));
  for (const auto& r : records) {
    // Noted before the record is written, so it is the record's first byte. A record named "A0"
    // takes 30 bytes: 16 for four u32 fields, 4 for the name's count, 6 for three UTF-16 units
    // with the closing zero, and 4 for the bank.
    f.record_starts.push_back(b.size());
    b.u32s({2, r.index, 16, 1}).str("A" + std::to_string(r.index)).u32(r.bank);
  }
  for (const auto& list : lists) {
    f.list_starts.push_back(b.size());
    b.u32(static_cast<std::uint32_t>(list.size()));
    for (auto v : list) b.u32(v);
    // This closing byte makes even an empty list 5 bytes long.
    b.u8(1);
  }
  f.bytes = std::move(b.bytes);
  return f;
}

// Entry 40 has no record here. That is allowed because a kind 2 file holds records only for
// indexes below 32.
IndexFile sample_index() { return index_file(2, {{0, 0}, {1, 0}, {9, 1}}, {{{1, 0, 40}, {9}, {}, {}}}); }

TEST(AutoloopIndex, ReadsRecordsListsAndRanges) {
  const auto f = sample_index();
  const auto index = parse_autoloop_index(f.bytes);
  ASSERT_TRUE(index) << format_error_text(index.error());
  EXPECT_EQ(index->kind, 2u);
  EXPECT_EQ(index->banks[2], "Bank 3 : Smooth");
  ASSERT_EQ(index->records.size(), 3u);
  // The last two values are the record's first byte and the byte after its end. For the last
  // record that end is where the first list begins.
  EXPECT_EQ(index->records[2], (IndexRecord{9, 16, "A9", 1, f.record_starts[2], f.list_starts[0]}));
  EXPECT_EQ(index->lists[0], (std::vector<std::uint32_t>{1, 0, 40}));
  EXPECT_EQ(find_index_record(*index, 9)->name, "A9");
  EXPECT_EQ(find_index_record(*index, 2), nullptr);
}

TEST(AutoloopIndex, AFileWithoutRecords) {
  const auto f = index_file(2, {}, {});
  const auto index = parse_autoloop_index(f.bytes);
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->records.empty());
  EXPECT_EQ(f.bytes.size(), f.records_count + 4 + 4 * 5);
}

TEST(AutoloopIndex, AcceptsTheLargestCounts) {
  std::vector<Rec> records;
  std::array<std::vector<std::uint32_t>, 4> lists;
  // Kind 3 records run from 32 to 127, 96 in all. The division deals them out in runs of 24: 32 to
  // 55 go to bank 0, 56 to 79 to bank 1, and 127 gives 95 / 24 = 3.
  for (std::uint32_t i = 32; i < 128; ++i) {
    records.push_back({i, (i - 32) / 24});
    lists[(i - 32) / 24].push_back(i);
  }
  lists[0].resize(24);
  for (std::uint32_t i = 56; i < 64; ++i) lists[0].push_back(i);  // 32 entries; 56..63 are bank 1's
  for (auto& r : records)
    if (r.index >= 56 && r.index < 64) r.bank = 0;
  // Drops 56 to 63, which are now listed under bank 0, since an index may stand in one list only.
  // Bank 1 keeps 64 to 79.
  lists[1].erase(lists[1].begin(), lists[1].begin() + 8);
  EXPECT_TRUE(parse_autoloop_index(index_file(3, records, lists).bytes));
}

// One damaged file and the whole error expected for it. The zero defaults matter: they check that
// errors without a wanted length or a version leave those members at 0.
struct IndexCase {
  const char* name;
  std::vector<std::uint8_t> file;
  Kind kind;
  std::uint64_t at;
  std::string_view field;
  std::uint64_t wanted = 0;
  std::uint32_t version = 0;
};

// Each case changes one field of a valid file.
std::vector<IndexCase> cases() {
  std::vector<IndexCase> out;
  const auto f = sample_index();
  // Works on a copy and overwrites four bytes in place, so the length and all other offsets stay
  // valid for each case.
  const auto with = [&](std::size_t at, std::uint32_t v) {
    auto bytes = f.bytes;
    std::vector<std::uint8_t> value;
    append_u32(value, v);
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  const std::size_t r0 = f.record_starts[0];
  const std::size_t r2 = f.record_starts[2];
  // The bank is a record's last u32, and the lists follow the last record directly.
  const std::size_t bank_of_r2 = f.list_starts[0] - 4;
  const std::size_t l0 = f.list_starts[0];
  // Both container offsets must be 0 in an index file. Setting either one is reported at 8, where
  // the pair begins.
  out.push_back({"directory offset set", with(12, 1), Kind::BadPointer, 8, "an offset in an index file's container"});
  out.push_back({"footer offset set", with(8, 30), Kind::BadPointer, 8, "an offset in an index file's container"});
  out.push_back({"kind 4", with(16, 4), Kind::UnknownVersion, 16, {}, 0, 4});
  out.push_back({"three banks", with(20, 3), Kind::BadField, 20, "the count of banks"});
  out.push_back({"five banks", with(20, 5), Kind::BadField, 20, "the count of banks"});
  out.push_back({"bank entry mark", with(24, 2), Kind::BadField, 24, "the u32 before a bank's name"});
  // The count includes the closing zero unit, so 0 can't be a valid count.
  out.push_back({"bank name without end", with(28, 0), Kind::BadField, 28, "a bank's name"});
  out.push_back({"33 records", with(f.records_count, 33), Kind::BadField, f.records_count, "the count of records"});
  out.push_back({"record version", with(r0, 3), Kind::BadField, r0, "a record's version"});
  out.push_back({"index of the other file", with(r0 + 4, 32), Kind::BadField, r0 + 4, "a record's index"});
  // Records are 30 bytes long here, so this is the second record's index, changed from 1 to 0.
  out.push_back({"index repeated", with(r0 + 4 + 30, 0), Kind::BadField, r0 + 4 + 30, "a record's index"});
  out.push_back({"name mark", with(r0 + 12, 0), Kind::BadField, r0 + 12, "the u32 before an autoloop's name"});
  out.push_back({"name count 0", with(r0 + 16, 0), Kind::BadField, r0 + 16, "an autoloop's name"});
  out.push_back({"bank 4", with(bank_of_r2, 4), Kind::BadField, bank_of_r2, "a record's bank"});
  // Refused at the count in this kind 2 file, although the kind 3 file above is accepted with a
  // list of 32.
  out.push_back({"list of 9", with(l0, 9), Kind::BadField, l0, "the count of a bank's list"});
  out.push_back({"entry 128", with(l0 + 12, 128), Kind::BadField, l0 + 12, "an autoloop in a bank's list"});
  out.push_back({"entry repeated", with(l0 + 8, 1), Kind::BadField, l0 + 8, "an autoloop in a bank's list"});
  // Index 5 lies in this file's own range, so unlike 40 it needs a record.
  out.push_back({"entry without record", with(l0 + 8, 5), Kind::BadField, l0 + 8, "an autoloop in a bank's list"});
  out.push_back({"record of another bank", with(f.list_starts[1] + 4, 1), Kind::BadField, f.list_starts[1] + 4,
                 "an autoloop in a bank's list"});
  {
    auto bytes = f.bytes;
    bytes[f.list_starts[1] - 1] = 0;
    out.push_back({"byte after a list", bytes, Kind::BadField, f.list_starts[1] - 1, "the byte after a bank's list"});
  }
  {
    auto bytes = f.bytes;
    bytes.resize(f.list_starts[1] - 1);
    out.push_back({"cut after a list's entries", bytes, Kind::FileEnds, f.list_starts[1] - 1, {}, 1});
  }
  {
    // Leaving out an entry moves the bytes after it, so this file is built anew. Record 0 is now
    // unlisted, and the error points at the record, not at a list.
    auto moved = index_file(2, {{0, 0}, {1, 0}, {9, 1}}, {{{1, 40}, {9}, {}, {}}});
    out.push_back({"record in no list", moved.bytes, Kind::BadField, moved.record_starts[0],
                   "a record missing from its bank's list"});
  }
  {
    auto bytes = f.bytes;
    bytes.push_back(0);
    out.push_back({"a byte more", bytes, Kind::LeftOver, f.bytes.size(), {}});
  }
  {
    auto bytes = f.bytes;
    // The bars field starts at r2 + 8, so two of its four bytes remain. The error gives the
    // field's start, not the end of the file.
    bytes.resize(r2 + 10);
    out.push_back({"cut in bars", bytes, Kind::FileEnds, r2 + 8, {}, 4});
  }
  {
    auto bytes = f.bytes;
    bytes.resize(18);
    out.push_back({"cut in the kind", bytes, Kind::FileEnds, 16, {}, 4});
  }
  out.push_back({"not SoundSwitch", with(0, 1), Kind::NotSoundSwitch, 0, {}});
  return out;
}

TEST(AutoloopIndex, RefusesEachFieldAtItsOffset) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto result = parse_autoloop_index(c.file);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind) << format_error_text(result.error());
    EXPECT_EQ(result.error().at, c.at);
    EXPECT_EQ(result.error().field, c.field);
    EXPECT_EQ(result.error().wanted, c.wanted);
    EXPECT_EQ(result.error().version, c.version);
  }
}

TEST(AutoloopIndex, EntriesOfTheOtherFile) {
  // 40 may stand in the first file's lists without a record, once.
  EXPECT_TRUE(parse_autoloop_index(index_file(2, {}, {{{40}, {}, {}, {}}}).bytes));
  // The repeat counts across lists: the second 40 is the first entry of the third list, 4 bytes
  // after that list's count.
  const auto twice = index_file(2, {}, {{{40}, {}, {40}, {}}});
  const auto result = parse_autoloop_index(twice.bytes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().at, twice.list_starts[2] + 4);
  // The second file refuses index 31 as a record.
  const auto low = index_file(3, {{31, 3}}, {{{}, {}, {}, {31}}});
  ASSERT_FALSE(parse_autoloop_index(low.bytes));
  EXPECT_EQ(parse_autoloop_index(low.bytes).error().field, "a record's index");
}

}  // namespace
}  // namespace lumiko::soundswitch
