#pragma once
// The fault hook: a fault anywhere (LUMIKO_FAULT, an exception nobody catches,
// std::terminate, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) is reported
// before the process ends: sent at once through the running crash-report
// client, else stored as `crash-report.json` for the next start to offer.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace lumiko::core {

// Where the first fault of a run is stored: set once, never changed; until it
// is set nothing is stored. One recorder serves the process; tests make their own.
class FaultRecorder {
 public:
  // Sets the path of `crash-report.json` once; later calls change nothing.
  void set_path(const std::filesystem::path& path);
  bool has_path() const { return ready_.load(std::memory_order_acquire); }

  // Stores the first fault event handed to it (completed, tagged and
  // scrubbed); every later one is dropped. An earlier report that is still
  // waiting in the file is kept: the new one is dropped then. Failures are silent.
  void store(nlohmann::json event);

 private:
  std::once_flag once_;
  std::atomic<bool> ready_{false};
  std::filesystem::path path_;
  std::atomic<bool> stored_{false};
};

// The process's recorder.
FaultRecorder& crash_store();

// How long the hook may take over a fault before the process ends without it (a hook stuck in a lock the fault
// left held must not keep the process alive).
inline constexpr std::chrono::seconds kFaultHookLimit{6};

// Remembers the path and the hook's time limit and installs the hook (at most once).
void init_crash_store(const std::filesystem::path& path, std::chrono::seconds limit = kFaultHookLimit);

// Installs the terminate handler and the signal handlers (on an alternate
// signal stack for the installing thread) at most once per process.
void install_fault_hook();

// The fault event: level fatal, one exception of type "panic" with the
// message, the given stack frames (oldest first) and the mechanism
// {panic, handled false}.
nlohmann::json fault_event(std::string_view message, const nlohmann::json& frames);

// What the hook does with a fault event: hands it to the current
// crash-report client and waits at most `flush` for it to leave, or, without
// a client, stores it with `recorder`.
void report_fault(nlohmann::json event, FaultRecorder& recorder,
                  std::chrono::milliseconds flush = std::chrono::seconds(2));

// The frames of the calling thread's stack, oldest first, with function,
// file and line where the debugging information gives them. `skip` drops
// that many of the innermost frames.
nlohmann::json capture_stack(int skip = 0);

// Reports a fault with its message and where it happened, then ends the
// process (abort). Use through LUMIKO_FAULT.
[[noreturn]] void fault_at(std::string_view message, std::source_location where = std::source_location::current());

// The crash report waiting in `crash-report.json`, or none. A missing or
// unreadable file is left alone; a file that does not hold an event is deleted.
std::optional<nlohmann::json> read_pending_crash(const std::filesystem::path& path);

}  // namespace lumiko::core

#define LUMIKO_FAULT(message) ::lumiko::core::fault_at((message), std::source_location::current())
