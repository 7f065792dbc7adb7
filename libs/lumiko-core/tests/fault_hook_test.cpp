/*
 * Follows a fatal fault from its capture to the stored report, and to the reading of that report
 * on a later start. A recorder keeps one report per path, while a fault raised with a client set
 * goes to the server instead of the disk. The death tests let a child process crash under the
 * installed hook, and the parent then reads the file it left, so both must use the same folder.
 * Home folder paths have to be shortened to "~" on either way out.
 */
#include "lumiko/core/fault_hook.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lumiko/core/reports.hpp"
#include "lumiko/core/text_file.hpp"
#include "report_server.hpp"
#include "temp_folder.hpp"

namespace lumiko::core {
namespace {

using nlohmann::json;
using testing::ReportServer;
using testing::TempFolder;

// Gives JSON null for a missing file, so a test can tell "no report" from a wrong one with
// is_object(). Broken JSON throws and fails the test.
json stored(const std::filesystem::path& p) {
  auto bytes = read_file_bytes(p);
  if (!bytes) return nullptr;
  return json::parse(*bytes);
}

TEST(FaultRecorder, StoresTheFirstFaultAsCompactScrubbedJson) {
  TempFolder dir;
  const auto path = dir.path() / "crash-report.json";
  FaultRecorder recorder;
  recorder.set_path(path);
  json e = fault_event("cannot open /home/ann/show.json", capture_stack());
  // Added by hand to show that storing removes it, whatever the event held before.
  e["server_name"] = "ann-laptop";
  recorder.store(e);
  const std::string bytes = *read_file_bytes(path);
  // With the next check, this shows the compact form: indented output would contain line feeds and
  // a space after each colon.
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(bytes.find(": "), std::string::npos);
  const json j = json::parse(bytes);
  EXPECT_EQ(j["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(j["level"], "fatal");
  EXPECT_EQ(j["platform"], "native");
  EXPECT_TRUE(j["timestamp"].is_number());
  EXPECT_EQ(j["release"], "0.35.0");
  EXPECT_EQ(j["tags"], json({{"kind", "crash"}}));
  EXPECT_TRUE(j["contexts"].contains("os"));
  EXPECT_FALSE(j.contains("server_name"));
  EXPECT_EQ(bytes.find("ann-laptop"), std::string::npos);
  const auto& ex = j["exception"]["values"][0];
  EXPECT_EQ(ex["type"], "panic");
  EXPECT_EQ(ex["value"], "cannot open ~/show.json");
  EXPECT_EQ(ex["mechanism"], json({{"type", "panic"}, {"handled", false}}));
  // The frames name this test, with its file and line (built with debugging information).
  bool found = false;
  // The test's own function is looked up by name because its position among the frames is not
  // fixed. value() with a default copes with frames that have no function.
  for (const auto& f : ex["stacktrace"]["frames"])
    if (f.value("function", "").find("StoresTheFirstFaultAsCompactScrubbedJson") != std::string::npos) {
      found = true;
      // The bare file name, without the folders of the build machine.
      EXPECT_EQ(f.value("filename", ""), "fault_hook_test.cpp");
      EXPECT_TRUE(f.contains("lineno"));
    }
  EXPECT_TRUE(found) << ex["stacktrace"].dump(1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "crash-report.json.tmp"));

  // A recorder stores once: a later fault is often a result of the first, so it must not replace
  // it.
  recorder.store(fault_event("second", json::array()));
  EXPECT_EQ(stored(path)["exception"]["values"][0]["value"], "cannot open ~/show.json");
}

TEST(FaultRecorder, KeepsAnEarlierReportThatWasNeverSent) {
  TempFolder dir;
  const auto path = dir.path() / "crash-report.json";
  json earlier = fault_event("earlier run", json::array());
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // recorder looks for it.
  std::ofstream(path) << earlier.dump();
  FaultRecorder recorder;
  recorder.set_path(path);
  // This recorder has stored nothing yet, so it is the file already present that holds it back.
  recorder.store(fault_event("this run", json::array()));
  EXPECT_EQ(stored(path)["exception"]["values"][0]["value"], "earlier run");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "crash-report.json.tmp"));
}

TEST(FaultRecorder, StoresNothingWithoutAPathOrWhereTheGuardRefuses) {
  TempFolder dir;
  FaultRecorder unset;
  // Without a path, store() has to return quietly, since a fault may come before the path is set.
  unset.store(fault_event("x", json::array()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  std::filesystem::create_directories(dir.path() / "P.ssproj");
  FaultRecorder refused;
  refused.set_path(dir.path() / "P.ssproj" / "crash-report.json");
  refused.store(fault_event("x", json::array()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "P.ssproj"));
}

TEST(FaultRecorder, TwoThreadsFaultingWriteOneReport) {
  TempFolder dir;
  const auto path = dir.path() / "crash-report.json";
  FaultRecorder recorder;
  recorder.set_path(path);
  std::vector<std::thread> threads;
  // Any of the eight may win. The checks below ask for one file that parses, which rules out mixed
  // output and a forgotten temporary file.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { recorder.store(fault_event("fault " + std::to_string(i), json::array())); });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(stored(path).is_object());
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(ReportFault, WithAClientSendsAndStoresNothing) {
  TempFolder dir;
  ReportServer server;
  ClientOptions options;
  options.environment = "staging";
  auto client = CrashClient::create(server.dsn(), options);
  ASSERT_TRUE(client);
  // The client is shared by the whole process. It is cleared again below, or faults in later tests
  // of this process would go to this server instead of the disk.
  set_current_crash_client(*client);
  FaultRecorder recorder;
  recorder.set_path(dir.path() / "crash-report.json");
  report_fault(fault_event("at /home/ann/x", json::array()), recorder);
  set_current_crash_client(nullptr);
  // Sending does not finish within report_fault, so the test waits before it looks at the request.
  ASSERT_TRUE(server.wait_for(1));
  const json sent = json::parse(testing::split_envelope(server.requests()[0].body).event);
  // The "crash" tag belongs to stored reports; the event sent directly goes without it, but its
  // text is scrubbed in the same way.
  EXPECT_FALSE(sent.contains("tags"));
  EXPECT_EQ(sent["environment"], "staging");
  EXPECT_EQ(sent["exception"]["values"][0]["value"], "at ~/x");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  (*client)->close(std::chrono::milliseconds(100));
}

TEST(ReadPendingCrash, ReadsKeepsOrDeletes) {
  TempFolder dir;
  const auto path = dir.path() / "crash-report.json";
  EXPECT_FALSE(read_pending_crash(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A file that is no usable event is deleted on reading, so it cannot keep a later report from
  // being stored. Valid JSON is not enough: an object needs a proper event_id, and "xyz" is none.
  for (const char* bad : {"not json", "{}", "{\"event_id\":\"xyz\"}", "[]"}) {
    std::ofstream(path) << bad;
    EXPECT_FALSE(read_pending_crash(path)) << bad;
    EXPECT_FALSE(std::filesystem::exists(path)) << bad;
  }
  const json e = fault_event("x", json::array());
  std::ofstream(path) << e.dump();
  EXPECT_EQ(read_pending_crash(path), e);
  // A good report stays on disk after reading, so it is not lost if sending it fails.
  EXPECT_TRUE(std::filesystem::exists(path));
}

// The real hook in a child process: the fault ends it, the report stays. Its time limit is long enough for any
// machine's load (the test's own time-out bounds a hang).
constexpr std::chrono::minutes kAnyLoad{10};

class FaultHookDeathTest : public ::testing::Test {
 protected:
  // The "fast" style forks without starting the program again, so the child inherits this fixture
  // and its folder. A restarted child would build a fixture of its own, and the parent would look
  // for the report in the wrong place.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  TempFolder dir;
  std::filesystem::path path() const { return dir.path() / "crash-report.json"; }
};

// Kept out of line so that it has a stack frame of its own to be found by name, and volatile so
// that the compiler cannot drop the write.
[[gnu::noinline]] void write_through_null(volatile int* p) { *p = 1; }

// The signal number has a meaning just when the process was ended by a signal, hence the order of
// the two tests.
bool ended_by_segv(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV; }

// g++ says it builds with AddressSanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define LUMIKO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMIKO_TEST_ASAN 1
#endif
#endif

TEST_F(FaultHookDeathTest, SegmentationFaultIsStored) {
#if defined(LUMIKO_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer keeps SIGSEGV for itself; the plain build runs this test";
#endif
  // The block runs in the child. The hook must let the process end by the original signal after
  // storing, or the exit check fails.
  EXPECT_EXIT(
      {
        init_crash_store(path(), kAnyLoad);
        write_through_null(nullptr);
      },
      ended_by_segv, "");
  const json j = stored(path());
  ASSERT_TRUE(j.is_object());
  const auto& ex = j["exception"]["values"][0];
  EXPECT_EQ(ex["value"], "SIGSEGV: invalid memory access at 0x0");
  const auto& frames = ex["stacktrace"]["frames"];
  ASSERT_FALSE(frames.empty());
  // Frames run from the outermost call to the innermost, so the faulting function is the last one.
  EXPECT_NE(frames.back().value("function", "").find("write_through_null"), std::string::npos) << frames.dump(1).substr(0, 3000);
}

TEST_F(FaultHookDeathTest, AnUncaughtExceptionInAThreadIsStoredWithItsMessage) {
  // An exception leaving a thread's function calls std::terminate, which ends the process with
  // SIGABRT; join() does not return. The pattern is matched against what the child printed to
  // stderr.
  EXPECT_EXIT(
      {
        init_crash_store(path(), kAnyLoad);
        std::thread([] { throw std::logic_error("index 7 out of range in /home/ann/x"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "index 7 out of range");
  const json j = stored(path());
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["exception"]["values"][0]["value"], "index 7 out of range in ~/x");
}

TEST_F(FaultHookDeathTest, TheFaultMacroReportsAndPrints) {
  // The printed line carries the file and line of the macro's use, while the stored value below is
  // the message alone.
  EXPECT_EXIT(
      {
        init_crash_store(path(), kAnyLoad);
        LUMIKO_FAULT("the frame store lost its universe");
      },
      ::testing::KilledBySignal(SIGABRT), "lumiko: fault at .*fault_hook_test.cpp:[0-9]+: the frame store lost");
  EXPECT_EQ(stored(path())["exception"]["values"][0]["value"], "the frame store lost its universe");
}

}  // namespace
}  // namespace lumiko::core
