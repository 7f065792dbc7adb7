// The system side of finding SoundSwitch: the Wine registry and drive letters,
// and the walk of the process list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "hang_bound.hpp"
#include "platform/processes.hpp"
#include "platform/wine.hpp"
#include "soundswitch/host.hpp"

namespace fs = std::filesystem;
using lumiko::platform::RegistryType;
using lumiko::soundswitch::RunningState;

namespace {

// Checks how SoundSwitch is found, mostly on folders made up for the purpose. FakePrefix lays out
// a Wine prefix whose user.reg the tests rewrite before asking registry_project, and process fills
// a folder that stands in for /proc; one test starts a real child and looks in /proc itself. The
// folders come from temp_dir, named by process id and test name so that parallel runs do not meet.
// Asking twice for the same one within a test empties it first, and each test removes its folder
// at its end.
fs::path temp_dir(const std::string& what) {
  const fs::path dir = fs::temp_directory_path() / ("lumiko-" + what + "-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A user.reg as Wine writes it.
const std::string kUserReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Other] 1700000000
#time=1da0000000000
"SoundSwitchPath"="C:\\wrong"

[Software\\SoundSwitch\\SoundSwitch] 1700000000
#time=1da0000000000
"Expand"=str(2):"%USERPROFILE%\\Music\\SoundSwitch\\x.ssproj"
"Number"=dword:00000001
"Blank"="   "
"Quoted"="C:\\a \"b\"\\M\xfcsik\\\x4e2d"
"Hex"=hex(2):43,00,3a,00,5c,00,78,00,00,00
"HexLong"=hex(1):43,00,3a,00,5c,00,\
  79,00,00,00
"Odd"=hex(1):43,00,3a
"Lone"="C:\\\xd800x"
"Multi"=str(7):"a\0b\0"
"Binary"=hex:01,02
"soundswitchpath"="C:\\users\\dj\\Music\\SoundSwitch\\default.ssproj"

[Software\\SoundSwitch\\SoundSwitch\\Deeper] 1700000000
"Inner"="no"
)";

TEST(WineRegistry, ReadsValuesOfTheKeyAsWineStoresThem) {
  struct Case {
    std::string name;
    std::optional<RegistryType> type;  // none: no such value
    // None when the value exists but has no usable text; its type is still checked.
    std::optional<std::string> text;
  };
  // SoundSwitchPath also stands under another key with a wrong path, and under the right key in
  // lower case, so both the key and the case of the name matter. "Odd" has three bytes, which is
  // no whole number of 16-bit characters, and "Lone" holds half of a surrogate pair: both stay
  // strings but give no text. "Inner" belongs to a deeper key and is not found.
  const std::vector<Case> cases = {
      {"SoundSwitchPath", RegistryType::String, "C:\\users\\dj\\Music\\SoundSwitch\\default.ssproj"},
      {"Expand", RegistryType::ExpandString, "%USERPROFILE%\\Music\\SoundSwitch\\x.ssproj"},
      {"Number", RegistryType::Other, std::nullopt},
      {"Blank", RegistryType::String, "   "},
      {"Quoted", RegistryType::String, "C:\\a \"b\"\\M\u00fcsik\\\u4e2d"},
      {"Hex", RegistryType::ExpandString, "C:\\x"},
      {"HexLong", RegistryType::String, "C:\\y"},
      {"Odd", RegistryType::String, std::nullopt},
      {"Lone", RegistryType::String, std::nullopt},
      {"Multi", RegistryType::Other, std::nullopt},
      {"Binary", RegistryType::Other, std::nullopt},
      {"Inner", std::nullopt, std::nullopt},
      {"Missing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = lumiko::platform::find_registry_value(kUserReg, "Software\\SoundSwitch\\SoundSwitch", c.name);
    ASSERT_EQ(value.has_value(), c.type.has_value());
    // Nothing more to compare when the value is rightly absent.
    if (!value) continue;
    EXPECT_EQ(value->type, *c.type);
    EXPECT_EQ(value->text, c.text);
  }
  // The key has to match as a whole: a parent key does not answer for the values of the key below
  // it.
  EXPECT_FALSE(lumiko::platform::find_registry_value(kUserReg, "Software\\SoundSwitch", "SoundSwitchPath"));
  // Key names are compared without regard to case.
  EXPECT_TRUE(lumiko::platform::find_registry_value(kUserReg, "software\\soundswitch\\SOUNDSWITCH", "Number"));
}

// A Wine prefix with drive C: in the prefix and Z: at a folder of the test.
struct FakePrefix {
  fs::path root, prefix, z;
  // Everything lies under `dir`, kept as `root`, so removing that one folder clears the prefix and
  // drive Z: together.
  explicit FakePrefix(const fs::path& dir) : root(dir), prefix(dir / "wine"), z(dir / "z") {
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c" / "users" / "dj" / "Music");
    fs::create_directories(z);
    // The target is relative to the folder the link lies in, so it leads to drive_c of this same
    // prefix.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_directory_symlink(z, prefix / "dosdevices" / "z:");
  }
  // Replaces the whole file, so it holds one value at a time. The line goes in as it is: the
  // caller doubles the backslashes.
  void user_reg(const std::string& value_line) const {
    std::ofstream(prefix / "user.reg") << "WINE REGISTRY Version 2\n\n[Software\\\\SoundSwitch\\\\SoundSwitch] 1\n"
                                       << value_line << "\n";
  }
};

TEST(WineRegistry, WindowsPathsThroughTheDriveLinks) {
  const FakePrefix p(temp_dir("wine"));
  using lumiko::platform::wine_local_path;
  // The answer goes through the drive link and does not resolve it.
  EXPECT_EQ(wine_local_path(p.prefix, "C:\\users\\dj\\Music"),
            p.prefix / "dosdevices" / "c:" / "users" / "dj" / "Music");
  // Wine finds names in any case.
  EXPECT_EQ(wine_local_path(p.prefix, "c:\\USERS\\Dj\\music\\SoundSwitch"),
            p.prefix / "dosdevices" / "c:" / "users" / "dj" / "Music" / "SoundSwitch");
  EXPECT_EQ(wine_local_path(p.prefix, "Z:\\gig.ssproj"), p.prefix / "dosdevices" / "z:" / "gig.ssproj");
  EXPECT_EQ(wine_local_path(p.prefix, "\\\\?\\Z:\\gig.ssproj"), p.prefix / "dosdevices" / "z:" / "gig.ssproj");
  // No answer for a drive without a link, nor for a path without a drive letter.
  EXPECT_FALSE(wine_local_path(p.prefix, "D:\\nothing"));
  EXPECT_FALSE(wine_local_path(p.prefix, "users\\dj"));
  fs::remove_all(p.root);
}

// A link to its own folder, named in another case than the path gives it:
// each level goes through the same large folder, which is listed once.
TEST(WineRegistry, AFolderPassedManyTimesIsListedOnce) {
  const FakePrefix p(temp_dir("wine"));
  const fs::path big = p.z / "big";
  fs::create_directories(big);
  for (int i = 0; i < 2000; ++i) std::ofstream(big / ("take " + std::to_string(i)));
  // The link points at the folder that holds it, so big/Loop/Loop is big again.
  fs::create_directory_symlink(".", big / "Loop");
  std::string windows_path = "Z:\\big";
  // (the system follows at most 40 links in one path)
  for (int i = 0; i < 30; ++i) windows_path += "\\loop";
  // Non-blocking, so the reading below ends when no events are left instead of waiting for more.
  // The watch starts after the files are made, which keeps their making out of the count.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // (closes watched too: the system merges an event with the one before it when they are alike)
  ASSERT_GE(::inotify_add_watch(watch, big.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
  const auto local = lumiko::platform::wine_local_path(p.prefix, windows_path);
  int opened = 0;
  // Events are read in place from this buffer, so it needs their alignment. Each is a header
  // followed by `len` bytes of name, which is how the loop finds the next one.
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
    for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
      if (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) ++opened;
  ::close(watch);
  ASSERT_TRUE(local);
  EXPECT_TRUE(fs::is_directory(*local));
  // The last part too has the spelling found on disk.
  EXPECT_EQ(local->filename(), "Loop");
  // One opening for 30 steps: the listing is kept and used again.
  EXPECT_EQ(opened, 1);
  fs::remove_all(p.root);
}

TEST(WineRegistry, TheProjectSoundSwitchHasOpen) {
  const FakePrefix p(temp_dir("wine"));
  struct Case {
    std::string line;
    std::optional<fs::path> project;
  };
  // A backslash at the end, forward slashes and doubled ones all lead to the same path. Where no
  // local path can be made, for a variable or a drive without a link, the text itself is answered
  // as a path. A number, a blank or empty string and a value of another name give nothing.
  const std::vector<Case> cases = {
      {R"("SoundSwitchPath"="Z:\\shows\\gig.ssproj\\")", p.prefix / "dosdevices" / "z:" / "shows" / "gig.ssproj"},
      {R"("SoundSwitchPath"="Z:/shows//gig.ssproj")", p.prefix / "dosdevices" / "z:" / "shows" / "gig.ssproj"},
      {R"("SoundSwitchPath"=str(2):"%USERPROFILE%\\gig.ssproj")", fs::path("%USERPROFILE%\\gig.ssproj")},
      {R"("SoundSwitchPath"="D:\\gig.ssproj")", fs::path("D:\\gig.ssproj")},
      {R"("SoundSwitchPath"=dword:00000001)", std::nullopt},
      {R"("SoundSwitchPath"="  ")", std::nullopt},
      {R"("SoundSwitchPath"="")", std::nullopt},
      {R"("Other"="Z:\\gig.ssproj")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    p.user_reg(c.line);
    EXPECT_EQ(lumiko::registry_project(p.prefix), c.project);
  }
  // A prefix without the file is answered like one without the value.
  fs::remove(p.prefix / "user.reg");
  EXPECT_EQ(lumiko::registry_project(p.prefix), std::nullopt);
  fs::remove_all(p.root);
}

// user.reg as something that never ends, never starts or is far too large:
// each is no registry value, answered without waiting for a writer or
// reading a device or a gigabyte.
TEST(WineRegistry, AUserRegThatIsNoSmallFile) {
  const FakePrefix p(temp_dir("wine"));
  const fs::path reg = p.prefix / "user.reg";
  const std::string key = "WINE REGISTRY Version 2\n\n[Software\\\\SoundSwitch\\\\SoundSwitch] 1\n";
  const std::string value = R"("SoundSwitchPath"="Z:\\gig.ssproj")" "\n";
  struct Case {
    std::string what;
    std::function<void()> make;
  };
  // Opening a FIFO to read normally waits for a writer, and /dev/zero has no end, so a plain read
  // to the end would hang on either.
  const std::vector<Case> cases = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(reg.c_str(), 0600), 0); }},
      {"link to a device", [&] { fs::create_symlink("/dev/zero", reg); }},
      {"folder", [&] { fs::create_directories(reg); }},
      {"1 GiB sparse", [&] {
         // The stream is closed before the file is stretched. The rest is a hole that takes up
         // hardly any disk space but reads as zeros.
         std::ofstream(reg) << key;
         fs::resize_file(reg, 1ull << 30);
       }},
      {"100 MB of keys, the value last", [&] {
         // This file is well formed and does hold the value, so an empty answer here comes from
         // its size and not from its contents.
         std::ofstream out(reg, std::ios::binary);
         out << "WINE REGISTRY Version 2\n\n";
         const std::string other = "[Software\\\\Other] 1\n\"Name\"=\"" + std::string(990, 'x') + "\"\n";
         for (std::size_t written = 0; written < 100'000'000; written += other.size()) out << other;
         // The header has been written already, so only the part from the bracket on is added.
         out << key.substr(key.find('[')) << value;
       }},
      {"missing", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes away whatever the last case made, folder, FIFO or link; of a link only the link itself
    // goes, not the device.
    fs::remove_all(reg);
    c.make();
    EXPECT_EQ(lumiko::registry_project(p.prefix), std::nullopt);
  }
  // The same key in a small file is found.
  fs::remove_all(reg);
  // Shows that the key and value used above are good, so the refusals are due to the kind or size
  // of the file.
  std::ofstream(reg) << key << value;
  EXPECT_EQ(lumiko::registry_project(p.prefix), p.prefix / "dosdevices" / "z:" / "gig.ssproj");
  fs::remove_all(p.root);
}

// Paths no Windows program writes, and ".." folded before any look-up.
TEST(WineRegistry, PathsBeyondTheBoundsOrFullOfDotDot) {
  const FakePrefix p(temp_dir("wine"));
  auto repeat = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const std::string up = repeat("Y\\..\\", 10'000);
  std::string deep;
  for (int i = 0; i < 1'000; ++i) deep += "a\\";
  struct Case {
    std::string value;
    std::optional<fs::path> project;
  };
  const fs::path z = p.prefix / "dosdevices" / "z:";
  fs::path deep_path = z;
  for (int i = 0; i < 1'000; ++i) deep_path /= "a";
  // Five thousand repeats of "Y\..\" make 25,013 characters with drive and file name, and fold
  // down to the file name alone although no folder Y exists; twice as many repeats are refused. A
  // single name may have 255 characters but not 256. A ".." at the top of the drive stays at the
  // top, so it cannot lead out of Z:.
  const std::vector<Case> cases = {
      {"Z:\\" + up + "gig.ssproj", std::nullopt},  // 60,000 characters
      {"Z:\\" + repeat("Y\\..\\", 5'000) + "gig.ssproj", z / "gig.ssproj"},
      {"Z:\\" + deep + "gig.ssproj", deep_path / "gig.ssproj"},
      {"Z:\\" + std::string(40'000, 'x'), std::nullopt},
      {"Z:\\" + std::string(256, 'x'), std::nullopt},
      {"Z:\\" + std::string(255, 'x'), z / std::string(255, 'x')},
      {"Z:\\..\\..\\gig.ssproj", z / "gig.ssproj"},
  };
  for (const auto& c : cases) {
    // Cut short, since some of these values run to thousands of characters.
    SCOPED_TRACE(c.value.substr(0, 40));
    // Wine writes each backslash doubled.
    std::string escaped;
    for (const char ch : c.value) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    p.user_reg(R"("SoundSwitchPath"=")" + escaped + "\"");
    EXPECT_EQ(lumiko::registry_project(p.prefix), c.project);
  }
  fs::remove_all(p.root);
}

void process(const fs::path& proc, const std::string& pid, const std::string& cmdline) {
  fs::create_directories(proc / pid);
  // The text may hold zero bytes, which part the arguments; written as a string with a length, it
  // goes out whole.
  std::ofstream(proc / pid / "cmdline", std::ios::binary) << cmdline;
}

TEST(ProcessList, FindsSoundSwitchByTheFileNameOfArgvZero) {
  struct Case {
    std::string name;
    std::vector<std::string> cmdlines;
    RunningState state;
  };
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside the literals; without it each would end at its first
  // one. What counts is the text before the first zero byte, cut after its last slash or backslash
  // and compared whole and without case, so "wine" with SoundSwitch.exe as its argument is no
  // match. A command line may also be empty or lack the closing zero byte.
  const std::vector<Case> cases = {
      {"none", {"/usr/bin/bash\0-l\0"s, ""s}, RunningState::NotRunning},
      {"Wine's Windows path",
       {"/bin/sh\0"s, "C:\\Program Files\\SoundSwitch\\SoundSwitch.exe\0--flag\0"s},
       RunningState::Running},
      {"a Linux path in other case", {"/opt/ss/soundswitch.EXE\0"s}, RunningState::Running},
      {"bare name", {"SoundSwitch.exe"s}, RunningState::Running},
      {"only an argument", {"wine\0C:\\SoundSwitch.exe\0"s}, RunningState::NotRunning},
      {"a longer name", {"/x/SoundSwitch.exe2\0"s, "/x/MySoundSwitch.exe\0"s}, RunningState::NotRunning},
      {"in a folder's name", {"/x/SoundSwitch.exe/run\0"s}, RunningState::NotRunning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path proc = temp_dir("proc");
    // Folders that are not processes, and a process that went away.
    fs::create_directories(proc / "self");
    // Has the very name looked for, so the cases that expect NotRunning would fail if folders that
    // are not numbers were read.
    std::ofstream(proc / "self" / "cmdline") << "SoundSwitch.exe";
    // Has no cmdline, like a process that ended between the listing and the reading. The others
    // count up from 100 and never meet it.
    fs::create_directories(proc / "99");
    int pid = 100;
    for (const auto& cmdline : c.cmdlines) process(proc, std::to_string(pid++), cmdline);
    std::ostringstream diagnostics;
    EXPECT_EQ(lumiko::platform::soundswitch_is_running(proc, diagnostics), c.state);
    // A process that went away is passed over without a message.
    EXPECT_EQ(diagnostics.str(), "");
    fs::remove_all(proc);
  }
}

TEST(ProcessList, NoProcessListIsCantTell) {
  std::ostringstream diagnostics;
  // Not being able to look is kept apart from having looked and found nothing, and the reason goes
  // to the stream given.
  EXPECT_EQ(lumiko::platform::soundswitch_is_running("/nonexistent-proc", diagnostics), RunningState::CantTell);
  EXPECT_EQ(diagnostics.str(),
            "lumiko: no process list to look for SoundSwitch.exe in (No such file or directory (os error 2))\n");
}

TEST(ProcessList, SeesARealProcessNamedSoundSwitchExe) {
  const fs::path dir = temp_dir("proc-real");
  const fs::path program = dir / "SoundSwitch.exe";
  // A copy under the wanted name, so that its command line carries that name; the copy stays
  // executable.
  fs::copy_file("/bin/sleep", program);
  std::ostringstream diagnostics;
  // Another SoundSwitch.exe would make the first check pass without the child and the last one
  // fail.
  if (lumiko::platform::soundswitch_is_running("/proc", diagnostics) != RunningState::NotRunning)
    GTEST_SKIP() << "a SoundSwitch.exe runs on this machine already";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not go on into the test code: it becomes the copied program or leaves at once.
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The child shows its new command line once exec has happened.
  RunningState state = RunningState::NotRunning;
  // Asked again and again, because between fork and exec the child still has the command line of
  // the test program.
  lumiko::core::testing::eventually(
      [&] {
        state = lumiko::platform::soundswitch_is_running("/proc", diagnostics);
        return state == RunningState::Running;
      },
      std::chrono::milliseconds(10));
  EXPECT_EQ(state, RunningState::Running);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for by now, so its entry is gone from /proc and not just its program
  // ended.
  EXPECT_EQ(lumiko::platform::soundswitch_is_running("/proc", diagnostics), RunningState::NotRunning);
  // The stream gathered the messages of all the looks above, so none of them may have written any.
  EXPECT_EQ(diagnostics.str(), "");
  fs::remove_all(dir);
}

}  // namespace
