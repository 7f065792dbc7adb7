// A link (to a folder or a file) or a FIFO planted where the send folder or
// one of its subfolders stands: the send is refused, nothing is written
// where it points, and the project is as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lumiko/soundswitch_send/recover_send.hpp"
#include "send_project_fixture.hpp"

namespace lumiko::soundswitch {
namespace {

namespace fs = std::filesystem;

enum class Planted { LinkToFolder, LinkToFile, Fifo };

class SendFolderPlanted : public testing::SendProject {
 protected:
  // Plants `what` at `at`; the link targets lie in `outside`.
  void plant(Planted what, const fs::path& at) {
    fs::create_directories(outside);
    fs::create_directories(at.parent_path());
    switch (what) {
      case Planted::LinkToFolder: fs::create_directory_symlink(outside, at); break;
      case Planted::LinkToFile:
        testing::put_bytes(outside / "file", {1, 2, 3});
        fs::create_symlink(outside / "file", at);
        break;
      case Planted::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
    }
  }
  std::size_t outside_count() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(outside)) ++n;
    return n;
  }
  fs::path outside = scratch.path() / "elsewhere";
};

TEST_P(SendFolderPlanted, TheSendFolderIsNeverFollowed) {
  for (const auto what : {Planted::LinkToFolder, Planted::LinkToFile, Planted::Fifo}) {
    SCOPED_TRACE(static_cast<int>(what));
    fs::remove_all(backups);
    fs::remove_all(outside);
    plant(what, send_folder_path());
    const std::size_t before = outside_count();
    const auto sent = look_send(context(), project.string(), {look(1, "One")});
    ASSERT_FALSE(sent);
    EXPECT_EQ(send_error_kind_word(sent.error()), "io");
    EXPECT_EQ(outside_count(), before);
    EXPECT_EQ(project_difference(), "");
  }
}

TEST_P(SendFolderPlanted, ABackupSubfolderIsNeverFollowed) {
  for (const auto what : {Planted::LinkToFolder, Planted::LinkToFile, Planted::Fifo}) {
    SCOPED_TRACE(static_cast<int>(what));
    fs::remove_all(backups);
    fs::remove_all(outside);
    fs::create_directories(send_folder_path());
    plant(what, fs::path(send_folder_path()) / first_autoloops_name);
    const std::size_t before = outside_count();
    const auto made = backup_path(send_folder_path(), first_autoloops_name);
    ASSERT_FALSE(made);
    EXPECT_EQ(send_error_kind_word(made.error()), "io");
    EXPECT_EQ(outside_count(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Snapshots, SendFolderPlanted, ::testing::Values("c05e3be", "805f6c9"));

}  // namespace
}  // namespace lumiko::soundswitch

namespace lumiko::soundswitch {
namespace {

// Only the engine's own temporaries of the files an entry names, and only
// regular files: a link or a folder under such a name stays, and so does
// what it points to; other names stay.
TEST(SendTemporaries, OnlyTheEnginesOwnRegularFiles) {
  testing::ScratchFolder scratch{"send-temporaries"};
  const fs::path project = scratch.path() / "p";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(project);
  fs::create_directories(outside);
  testing::put_bytes(outside / "kept", {7});
  const std::uint64_t pid = 4242;
  const auto temp = [&](std::string_view name, int n) { return project / send_temporary_name(name, static_cast<long>(pid), n); };
  testing::put_bytes(temp("SoundSwitchVenues.bin", 0), {1});
  testing::put_bytes(temp("SoundSwitchVenues.bin", 99), {1});
  testing::put_bytes(temp("SSAutoLoop40.ssfile", 3), {1});
  fs::create_symlink(outside / "kept", temp("SoundSwitchVenues.bin", 1));
  fs::create_directory_symlink(outside, temp("SoundSwitchVenues.bin", 2));
  fs::create_directories(temp("SoundSwitchVenues.bin", 4));
  testing::put_bytes(temp("SoundSwitchAutoLoops.bin", 0), {1});                         // no file of the entry
  testing::put_bytes(project / send_temporary_name("SoundSwitchVenues.bin", 77, 0), {1});  // another process
  testing::put_bytes(project / "SoundSwitchVenues.bin", {9});

  remove_send_temporaries(project,
                          {FileEntry{"SoundSwitchVenues.bin", {}, {}, "a"}, FileEntry{"SSAutoLoop40.ssfile", {}, {}, "b"},
                           FileEntry{"../outside/kept", {}, {}, "c"}},
                          pid);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(project)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept{temp("SoundSwitchAutoLoops.bin", 0).filename().string(),
                                send_temporary_name("SoundSwitchVenues.bin", 77, 0),
                                temp("SoundSwitchVenues.bin", 1).filename().string(),
                                temp("SoundSwitchVenues.bin", 2).filename().string(),
                                temp("SoundSwitchVenues.bin", 4).filename().string(),
                                "SoundSwitchVenues.bin"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  EXPECT_TRUE(fs::exists(outside / "kept"));
}

}  // namespace
}  // namespace lumiko::soundswitch
