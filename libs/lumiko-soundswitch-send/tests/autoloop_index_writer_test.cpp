/*
 * Round-trip tests for encode_index_file against parse_autoloop_index. One starts from an index
 * built by hand and goes to bytes, back to an index and to bytes again; the other starts from both
 * index files of two sample snapshots and expects identical bytes, and is skipped when the samples
 * aren't on the machine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumiko/soundswitch_send/autoloop_index_writer.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

using testing::slurp;

TEST(AutoloopIndexWriter, WritesWhatItReadsBackTheSame) {
  AutoloopIndex index;
  index.kind = 3;
  index.banks = {"Bank 1 : Dynamic", "B2", "", "Bank 4 : Random"};
  index.records = {{33, 16, "Café ☕", 0, 0, 0}, {100, 128, "", 2, 0, 0}};
  index.lists = {{{33}, {}, {100}, {}}};
  const auto bytes = encode_index_file(index);
  auto read = parse_autoloop_index(bytes);
  ASSERT_TRUE(read) << format_error_text(read.error());
  // Parsing sets each record's byte range in the file, while the hand-built index has 0 there;
  // without this reset the comparison below would fail on start and end.
  for (auto& r : read->records) r.start = r.end = 0;
  EXPECT_EQ(*read, index);
  EXPECT_EQ(encode_index_file(*read), bytes);
}

TEST(AutoloopIndexWriter, RealIndexFilesRoundTrip) {
  const fs::path samples = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples";
  if (!fs::exists(samples / "c05e3be" / autoloop_index_file_name)) {
    GTEST_SKIP() << "SoundSwitch sample projects not found at " << samples << "; skipping the real index files";
  }
  for (const char* snapshot : {"c05e3be", "805f6c9"}) {
    for (const auto name : {autoloop_index_file_name, autoloop_index_ex_file_name}) {
      SCOPED_TRACE(std::string(snapshot) + "/" + std::string(name));
      const auto bytes = slurp(samples / snapshot / name);
      const auto index = parse_autoloop_index(bytes);
      ASSERT_TRUE(index) << format_error_text(index.error());
      EXPECT_TRUE(encode_index_file(*index) == bytes);
    }
  }
}

}  // namespace
}  // namespace lumiko::soundswitch
