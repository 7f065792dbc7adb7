// The look send with the program's real SoundSwitch probe (/proc) while a
// process named SoundSwitch.exe runs: at the start of the send, and starting
// between the first probe and the write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "hang_bound.hpp"
#include "lumiko/soundswitch_send/look_send.hpp"
#include "lumiko/soundswitch_send/send_folder.hpp"
#include "lumiko/soundswitch_send_testing/project_copy.hpp"
#include "platform/processes.hpp"

namespace {

namespace fs = std::filesystem;
namespace ss = lumiko::soundswitch;
using ss::RunningState;

RunningState real_probe() {
  std::ostringstream diagnostics;
  return lumiko::platform::soundswitch_is_running("/proc", diagnostics);
}

// A copy of sleep named SoundSwitch.exe, running until the owner ends.
class FakeSoundSwitch {
 public:
  explicit FakeSoundSwitch(const fs::path& dir) {
    const fs::path program = dir / "SoundSwitch.exe";
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    child_ = ::fork();
    if (child_ == 0) {
      ::execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Seen once exec has happened.
    lumiko::core::testing::eventually([] { return real_probe() == RunningState::Running; },
                                      std::chrono::milliseconds(10));
  }
  ~FakeSoundSwitch() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  FakeSoundSwitch(const FakeSoundSwitch&) = delete;
  FakeSoundSwitch& operator=(const FakeSoundSwitch&) = delete;

 private:
  pid_t child_ = -1;
};

TEST(LookSendWithTheRealProbe, RefusedWhileSoundSwitchRuns) {
  const auto sample = ss::testing::sample_project("c05e3be");
  if (!fs::exists(sample / "SoundSwitchVenues.bin")) GTEST_SKIP() << "SoundSwitch sample projects not found";
  if (real_probe() != RunningState::NotRunning) GTEST_SKIP() << "a SoundSwitch.exe runs on this machine already";
  ss::testing::ScratchFolder scratch("real-probe");
  const fs::path project = scratch.path() / "project";
  ASSERT_TRUE(ss::testing::sendable_copy(sample, project));
  const auto cells = ss::testing::first_venue_cells(project);
  ASSERT_TRUE(cells);
  ss::LookToSend look;
  look.venue = cells->venue;
  look.slot = 3;
  look.name = "Three";
  look.lights = {{cells->cells[0].cell, 1.0, ss::Rgb{0, 0, 255}, {}}};
  const auto original = ss::testing::snapshot_folder(project);

  ss::SendContext context;
  context.backups = scratch.path() / "backups";
  context.probe = real_probe;
  {
    FakeSoundSwitch running(scratch.path());
    ASSERT_EQ(real_probe(), RunningState::Running);
    const auto refused = ss::look_send(context, project.string(), {look});
    ASSERT_FALSE(refused);
    EXPECT_EQ(ss::send_error_reply(refused.error()).kind, "soundswitch-running");
    EXPECT_EQ(ss::testing::snapshot_difference(original, ss::testing::snapshot_folder(project)), "");
  }

  // SoundSwitch starts after the first probe: the probe just before the write
  // sees it, and the entry the send had logged is taken out again.
  std::unique_ptr<FakeSoundSwitch> started;
  context.hooks.step = [&](ss::SendStep step, const fs::path&) -> std::expected<void, lumiko::core::Error> {
    if (step == ss::SendStep::Log && !started) started = std::make_unique<FakeSoundSwitch>(scratch.path());
    return {};
  };
  const auto refused = ss::look_send(context, project.string(), {look});
  ASSERT_FALSE(refused);
  EXPECT_EQ(ss::send_error_reply(refused.error()).kind, "soundswitch-running");
  EXPECT_EQ(ss::testing::snapshot_difference(original, ss::testing::snapshot_folder(project)), "");
  started.reset();
  const auto project_read = ss::read_project(project.string());
  ASSERT_TRUE(project_read);
  const auto log = ss::read_send_log(context.backups / ss::send_folder_name(*project_read));
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->sends.empty());

  // Closed again: the send goes through.
  context.hooks = {};
  ASSERT_TRUE(ss::look_send(context, project.string(), {look}));
}

}  // namespace
