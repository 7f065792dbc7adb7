/*
 * Runs the index and autoloop parsers over real sample projects, once for each folder named at the
 * end. The fixture picks the folder and skips the test when the samples aren't there, so a
 * checkout without them doesn't fail. Slot files are also written back and compared with the
 * original bytes, which shows whether parsing lost anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch/autoloop_index.hpp"
#include "autoloop_file_writer.hpp"
#include "file_bytes.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

const fs::path samples = fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples";

class RealAutoloops : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    folder = samples / GetParam();
    // The presence of this one index file stands for the whole sample set. Once it exists, any
    // other absent file is a failure, not a skip.
    if (!fs::exists(folder / autoloop_index_ex_file_name)) {
      GTEST_SKIP() << "SoundSwitch sample projects not found at " << folder << "; skipping the real autoloop files";
    }
  }
  fs::path folder;
};

TEST_P(RealAutoloops, BothIndexFilesRead) {
  for (const auto name : {autoloop_index_file_name, autoloop_index_ex_file_name}) {
    SCOPED_TRACE(std::string(name));
    const auto outcome = load_index_file(folder, name);
    const auto* loaded = std::get_if<LoadedIndexFile>(&outcome);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->file, name);
    EXPECT_EQ(loaded->index.banks[0], "Bank 1 : Dynamic");
    EXPECT_EQ(loaded->index.banks[3], "Bank 4 : Random");
    // The two files split the 128 autoloops: 32 records in the first and 96 in the second.
    EXPECT_EQ(loaded->index.records.size(), name == autoloop_index_file_name ? 32u : 96u);
  }
}

TEST_P(RealAutoloops, EverySlotFileReads) {
  for (std::uint32_t slot = 1; slot <= autoloop_slot_count; ++slot) {
    SCOPED_TRACE(slot);
    const auto bytes = file_bytes(folder / ("SSAutoLoop" + std::to_string(slot) + ".ssfile"));
    // file_bytes gives an empty vector when a file can't be read, so a missing slot file stops
    // here and not with a parse error.
    ASSERT_FALSE(bytes.empty());
    const auto file = parse_autoloop_file(bytes);
    ASSERT_TRUE(file) << format_error_text(file.error());
    EXPECT_EQ(file->sub_version, 12u);
    EXPECT_FALSE(file->main.other_fixed_bytes);
    // Compared inside EXPECT_TRUE so that a mismatch prints this short message and not both byte
    // vectors.
    EXPECT_TRUE(testing::write_autoloop(*file) == bytes) << "written back differently";
  }
}

INSTANTIATE_TEST_SUITE_P(Snapshots, RealAutoloops, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch
