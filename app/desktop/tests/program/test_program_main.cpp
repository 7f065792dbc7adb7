// The program as tests run it: the real program, with test-only settings from
// the environment that the shipped program does not have.
//   LUMIKO_TEST_REPORT_ADDRESS     crash reports go to this address (a stand-in)
//   LUMIKO_TEST_ANALYTICS_ADDRESS  usage analytics go to this address (a stand-in)
//   LUMIKO_TEST_FAULT=segv      a thread writes through a null pointer once
//                               the setup step has installed the fault hook
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "lib/analytics.hpp"
#include "lib/reports.hpp"
#include "lib/run.hpp"
#include "lumiko/core/fault_hook.hpp"

namespace {

[[gnu::noinline]] void write_through_null(volatile int* p) { *p = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (const char* address = std::getenv("LUMIKO_TEST_REPORT_ADDRESS"))
    lumiko::set_crash_report_address_for_tests(address);
  if (const char* address = std::getenv("LUMIKO_TEST_ANALYTICS_ADDRESS"))
    lumiko::set_analytics_address_for_tests(address);
  if (const char* fault = std::getenv("LUMIKO_TEST_FAULT"); fault && std::string_view(fault) == "segv") {
    std::thread([] {
      while (!lumiko::core::crash_store().has_path()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The rest of the setup step (consent, the node, crash reporting) ends meanwhile.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      write_through_null(nullptr);
    }).detach();
  }
  lumiko::run(argc, argv);
}
