/*
 * Checks the digests and folder names that the send code relies on. SHA-256 is pinned first,
 * because the later tests build their expected values with it: the folder name from a digest of
 * the project's path, and a slot's digest from its bytes in the venues file. The last test
 * compares such a digest with the one a log entry holds to decide whether a look may take the
 * slot.
 */
#include "lumiko/soundswitch_send/send_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "look_slots_file.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;
using testing::FileBuilder;

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The name is an id part, a dash and the first 12 hex digits of the folder path's digest. A GUID
// id loses its braces and is lowercased; with no id, or one that isn't a GUID, the id part is
// "path".
TEST(SendFolder, NamedAfterTheProjectIdAndFolder) {
  Project project;
  project.folder = "/home/dj/Music/SoundSwitch/default.ssproj";
  const std::string h = sha256_hex(std::string_view("/home/dj/Music/SoundSwitch/default.ssproj")).substr(0, 12);
  EXPECT_EQ(send_folder_name(project), "path-" + h);
  project.id = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
  EXPECT_EQ(send_folder_name(project), "00112233-4455-6677-8899-aabbccddeeff-" + h);
  project.id = "my project";
  EXPECT_EQ(send_folder_name(project), "path-" + h);
  // The id is the same in both, so only the path's digest can tell them apart.
  Project elsewhere = project;
  elsewhere.folder = "/other";
  EXPECT_NE(send_folder_name(elsewhere), send_folder_name(project));
}

TEST(SendFolder, MadeWhenMissingAndRefusedInsideAProject) {
  // The process id keeps test runs going on side by side out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("lumiko-sendfolder-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  Project project;
  project.folder = "/p";
  auto made = send_folder(dir / "soundswitch-backups", project);
  ASSERT_TRUE(made) << send_error_text(made.error());
  EXPECT_TRUE(fs::is_directory(*made));
  EXPECT_EQ(made->parent_path(), dir / "soundswitch-backups");
  EXPECT_TRUE(send_folder(dir / "soundswitch-backups", project));  // an existing folder is fine

  auto refused = send_folder(dir / "mine.ssproj" / "soundswitch-backups", project);
  ASSERT_FALSE(refused);
  EXPECT_EQ(send_error_kind_word(refused.error()), "io");
  EXPECT_NE(send_error_text(refused.error()).find("lumiko never writes in a SoundSwitch project"), std::string::npos);
  // The refusal comes before any folder is made, parents included.
  EXPECT_FALSE(fs::exists(dir / "mine.ssproj"));
  fs::remove_all(dir);
}

const Guid folder_venue = testing::make_guid(1);

// A log of one send with one look; giving `undone` marks the whole send as undone.
SendLog log_with(std::uint32_t slot, std::string digest, std::optional<std::uint64_t> undone = std::nullopt) {
  StoredEntry entry;
  entry.at_ms = 1;
  entry.undone_at_ms = undone;
  entry.looks.push_back({folder_venue, slot, "Look", std::move(digest), std::nullopt, "f1"});
  return SendLog{{entry}};
}

TEST(SlotDigest, OverTheRecordAndItsLookBlock) {
  const FileBuilder::Slot red{"Red", {{1, 1.0}}, {}, {1}, {}, {}};
  const auto file = testing::look_slots_file(folder_venue, {{40, red}, {5, red}});
  const auto slots = read_static_look_slots(file.bytes, folder_venue);
  ASSERT_TRUE(slots) << venue_file_error_text(slots.error());
  // Slots count from 1 and the vectors from 0, so slot 40 is at index 39 in both.
  const SlotRecord& record = slots->slots[39];
  const LookBlock& block = slots->table[39];
  std::vector<std::uint8_t> expected(file.bytes.begin() + static_cast<std::ptrdiff_t>(record.start),
                                     file.bytes.begin() + static_cast<std::ptrdiff_t>(record.end));
  // The order matters to the digest: record first, then look block, with each `end` exclusive.
  expected.insert(expected.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(block.start),
                  file.bytes.begin() + static_cast<std::ptrdiff_t>(block.end));
  EXPECT_EQ(slot_bytes(file.bytes, *slots, 40), sha256_hex(expected));
  // Slot numbers outside the table, here 0 and 129, give an empty digest instead of reading out of
  // bounds.
  EXPECT_EQ(slot_bytes(file.bytes, *slots, 0), "");
  EXPECT_EQ(slot_bytes(file.bytes, *slots, 129), "");
}

TEST(SlotDigest, FreeForALookOnlyWhenTheProgramsLookIsUnchanged) {
  const FileBuilder::Slot red{"Red", {{1, 1.0}}, {}, {1}, {}, {}};
  const auto file = testing::look_slots_file(folder_venue, {{40, red}});
  const auto slots = read_static_look_slots(file.bytes, folder_venue);
  ASSERT_TRUE(slots);
  const std::string digest = slot_bytes(file.bytes, *slots, 40);
  struct Case {
    const char* name;
    SendLog log;
    std::uint32_t slot;
    bool free;
  };
  // A slot is free only if a send that still stands wrote it and its bytes match the logged
  // digest. In the undone and untouched cases the digest matches, yet the slot stays taken.
  const std::vector<Case> cases = {
      {"written by us, unchanged", log_with(40, digest), 40, true},
      {"changed since", log_with(40, "0" + digest.substr(1)), 40, false},
      {"that send undone", log_with(40, digest, 9), 40, false},
      {"never written by us", SendLog{}, 40, false},
      {"untouched slot", log_with(41, slot_bytes(file.bytes, *slots, 41)), 41, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(slot_is_free_for_look(file.bytes, *slots, c.log, folder_venue, c.slot), c.free) << c.name;
}

}  // namespace
}  // namespace lumiko::soundswitch
