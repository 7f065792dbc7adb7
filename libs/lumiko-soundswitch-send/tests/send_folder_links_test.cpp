// A link (to a folder or a file) or a FIFO planted where the send folder or
// one of its subfolders stands: the send is refused, nothing is written
// where it points, and the project is as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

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
