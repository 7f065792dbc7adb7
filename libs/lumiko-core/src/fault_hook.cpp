/*
 * Catches uncaught exceptions, fatal signals and explicit faults, and turns each into a crash
 * event with a symbolized stack. The three ways in share one gate: the first faulting thread arms
 * a time limit, reports and lets the process end, while other threads wait. An event goes to the
 * crash client if it can send, and otherwise to a file that read_pending_crash picks up in a later
 * run. Set the store's path before the hook is installed, as init_crash_store does, or an early
 * fault has nowhere to go.
 */
#include "lumiko/core/fault_hook.hpp"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>
#include <vector>

#include "lumiko/core/reports.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/core/write_guard.hpp"

namespace lumiko::core {
namespace {

using nlohmann::json;

constexpr const char* kNoMessage = "fault without a message";

std::string hex_address(std::uintptr_t a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%zx", static_cast<std::size_t>(a));
  return buf;
}

// __cxa_demangle allocates with malloc, hence std::free. A name it cannot read, such as that of a
// C function, is returned as it is.
std::string demangle(const char* name) {
  if (!name) return {};
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// Function, file and line of each address through libdw.
json symbolize(void* const* addresses, int count, int exact = 0) {
  static const Dwfl_Callbacks callbacks = {
      dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, nullptr};
  Dwfl* dwfl = dwfl_begin(&callbacks);
  if (dwfl) {
    // Without module data the frames are still built, with nothing but their addresses.
    if (dwfl_linux_proc_report(dwfl, ::getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
      dwfl_end(dwfl);
      dwfl = nullptr;
    }
  }
  json frames = json::array();
  for (int i = 0; i < count; ++i) {
    const auto raw = reinterpret_cast<std::uintptr_t>(addresses[i]);
    // A return address points after its call; look up the call itself.
    const Dwarf_Addr pc = i == exact ? raw : raw - 1;
    // The event shows the address as found, while the lookups below use the adjusted pc.
    json f = {{"instruction_addr", hex_address(raw)}};
    if (dwfl) {
      if (Dwfl_Module* m = dwfl_addrmodule(dwfl, pc)) {
        const char* module = dwfl_module_info(m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (module) f["package"] = module;
        if (const char* sym = dwfl_module_addrname(m, pc)) f["function"] = demangle(sym);
        if (Dwfl_Line* line = dwfl_module_getsrc(m, pc)) {
          int lineno = 0;
          if (const char* file = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr)) {
            f["abs_path"] = file;
            const char* base = std::strrchr(file, '/');
            f["filename"] = base ? base + 1 : file;
            if (lineno > 0) f["lineno"] = lineno;
          }
        }
      }
    }
    frames.push_back(std::move(f));
  }
  if (dwfl) dwfl_end(dwfl);
  return frames;
}

// Drops the innermost frames up to the last one of the fault machinery
// (throwing, terminating, the signal trampoline, this hook).
void trim_machinery(json& innermost_first) {
  static constexpr std::array<const char*, 9> kMachinery = {
      "__cxa_throw", "__cxa_rethrow", "std::terminate", "__cxxabiv1::", "_Unwind_",
      "lumiko::core::fault_at", "__restore_rt", "lumiko::core::(anonymous namespace)::on_", "std::rethrow_exception"};
  // `cut` ends one past the outermost match, so helpers further in go too without being listed.
  // With on_terminate, std::terminate, __cxa_throw, load, main it becomes 3 and the stack starts
  // at load. Only the 32 innermost frames are searched.
  std::size_t cut = 0;
  const std::size_t limit = std::min<std::size_t>(innermost_first.size(), 32);
  for (std::size_t i = 0; i < limit; ++i) {
    const auto it = innermost_first[i].find("function");
    if (it == innermost_first[i].end()) continue;
    const auto& name = it->get_ref<const std::string&>();
    for (const char* m : kMachinery)
      if (name.find(m) != std::string::npos) cut = i + 1;
  }
  // If the cut would leave nothing, the whole stack is kept.
  if (cut > 0 && cut < innermost_first.size())
    innermost_first.erase(innermost_first.begin(), innermost_first.begin() + static_cast<std::ptrdiff_t>(cut));
}

// Builds the frame list of an event. With a fault address found in the stack, the frames further
// in than it are dropped; otherwise trim_machinery looks for the cut by name.
json frames_from(void* const* addresses, int count, std::optional<std::uintptr_t> fault_pc) {
  // The frame of a signal is the faulting instruction itself, not a return address.
  int exact = 0;
  if (fault_pc) {
    for (int i = 0; i < count; ++i)
      if (reinterpret_cast<std::uintptr_t>(addresses[i]) == *fault_pc) exact = i;
  }
  json innermost_first = symbolize(addresses, count, exact);
  bool trimmed = false;
  if (fault_pc) {
    // symbolize makes one frame for each address, so the same index fits both lists.
    for (std::size_t i = 0; i < innermost_first.size(); ++i) {
      if (reinterpret_cast<std::uintptr_t>(addresses[i]) == *fault_pc) {
        innermost_first.erase(innermost_first.begin(), innermost_first.begin() + static_cast<std::ptrdiff_t>(i));
        trimmed = true;
        break;
      }
    }
  }
  if (!trimmed) trim_machinery(innermost_first);
  // Events list the outermost call first, the reverse of backtrace().
  json frames = json::array();
  for (auto it = innermost_first.rbegin(); it != innermost_first.rend(); ++it) frames.push_back(std::move(*it));
  return frames;
}

// Takes at most 128 addresses from the innermost call outwards, so a deeper stack loses its outer
// end.
json stack_here(std::optional<std::uintptr_t> fault_pc = std::nullopt) {
  std::array<void*, 128> addresses{};
  const int n = ::backtrace(addresses.data(), static_cast<int>(addresses.size()));
  return frames_from(addresses.data(), n, fault_pc);
}

// ---- One fault at a time ------------------------------------------------------

std::atomic<long> g_handling_thread{0};

// The kernel's thread ids are above 0, which leaves 0 free to mean that no fault is being handled.
long this_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

// The second value means this thread faulted again while handling its fault, or reached the abort
// that ends it. Callers then skip the report, since a second try could fail the same way without
// end.
enum class Entry { first, again_on_this_thread };

// The first faulting thread handles the fault and ends the process; any
// other thread that faults meanwhile waits for that end.
Entry enter_fault() {
  const long me = this_thread_id();
  long expected = 0;
  // On failure the exchange stores the holder's id in `expected`, which the next line compares.
  if (g_handling_thread.compare_exchange_strong(expected, me)) return Entry::first;
  if (expected == me) return Entry::again_on_this_thread;
  for (;;) ::pause();
}

std::atomic<unsigned> g_hook_limit_seconds{static_cast<unsigned>(kFaultHookLimit.count())};

void arm_watchdog() {
  // A hook stuck (for example in a lock the fault left held) must not keep
  // the process alive: SIGALRM's default action ends it.
  ::signal(SIGALRM, SIG_DFL);
  ::alarm(g_hook_limit_seconds.load());
}

// ---- Terminate handler -----------------------------------------------------

std::terminate_handler g_previous_terminate = nullptr;

// Rethrowing is the way to get at the type of an exception_ptr. An exception without text, or not
// derived from std::exception, gets the fixed message.
std::string message_of_current_exception() {
  std::exception_ptr e = std::current_exception();
  if (!e) return "terminate called without an active exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    const char* what = ex.what();
    return (what && *what) ? std::string(what) : std::string(kNoMessage);
  } catch (...) {
    return kNoMessage;
  }
}

// The abort at the end, or in the previous handler, raises SIGABRT and so enters on_signal on this
// same thread. enter_fault sees that, and no second report is made.
void on_terminate() {
  if (enter_fault() == Entry::first) {
    arm_watchdog();
    report_fault(fault_event(message_of_current_exception(), stack_here()), crash_store());
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// ---- Signal handlers -------------------------------------------------------

constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Indexed like kSignals; signal_slot finds the place.
struct sigaction g_previous_actions[kSignals.size()];

std::size_t signal_slot(int sig) {
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (kSignals[i] == sig) return i;
  return 0;
}

// An access through a null pointer reads "SIGSEGV: invalid memory access at 0x0".
std::string signal_message(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return std::string(sig == SIGSEGV ? "SIGSEGV" : "SIGBUS") + ": invalid memory access at " +
             hex_address(reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr));
    case SIGFPE:
      return "SIGFPE: arithmetic fault";
    case SIGILL:
      return "SIGILL: illegal instruction";
    default:
      return "SIGABRT: the program aborted";
  }
}

void on_signal(int sig, siginfo_t* info, void* context) {
  const Entry entry = enter_fault();
  if (entry == Entry::first) {
    arm_watchdog();
    std::optional<std::uintptr_t> pc;
#if defined(__x86_64__)
    // RIP is the instruction that was running when the signal came; stack_here starts the stack
    // there and drops the handler's own frames.
    if (context) pc = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    report_fault(fault_event(signal_message(sig, info), stack_here(pc)), crash_store());
  }
  // Hand the signal on: the handler that was in place (usually the default,
  // which ends the process) gets it when this one returns.
  ::sigaction(sig, &g_previous_actions[signal_slot(sig)], nullptr);
  ::raise(sig);
}

void install_signal_handlers() {
  static constexpr std::size_t kStackSize = 256 * 1024;
  // The kernel keeps using this memory after the function returns, so it must live as long as the
  // process. A separate stack lets the handler run when a thread has overflowed its own;
  // sigaltstack sets it for the calling thread.
  static std::unique_ptr<char[]> stack(new char[kStackSize]);
  stack_t ss{};
  ss.ss_sp = stack.get();
  ss.ss_size = kStackSize;
  ::sigaltstack(&ss, nullptr);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction sa{};
    sa.sa_sigaction = &on_signal;
    // SA_SIGINFO passes on_signal the fault address and the registers, and SA_ONSTACK puts it on
    // the stack set above.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    ::sigaction(kSignals[i], &sa, &g_previous_actions[i]);
  }
}

// O_TRUNC lets it take over a temporary file left by an earlier run.
bool write_new_file(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // close runs whether or not the writing worked, and its own failure counts as well.
  return ::close(fd) == 0 && ok;
}

// The id must be 32 lowercase hex digits; an uppercase digit is refused.
bool is_event(const json& j) {
  if (!j.is_object()) return false;
  auto id = j.find("event_id");
  if (id == j.end() || !id->is_string()) return false;
  const auto& s = id->get_ref<const std::string&>();
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// The first path stays and later calls change nothing. It is written before the flag is released,
// so a thread that sees the flag through an acquire load also sees the whole path.
void FaultRecorder::set_path(const std::filesystem::path& path) {
  std::call_once(once_, [&] {
    path_ = path;
    ready_.store(true, std::memory_order_release);
  });
}

void FaultRecorder::store(json event) {
  // The flag is set before anything can fail, so each recorder takes one event, even if that one
  // is never written.
  if (stored_.exchange(true)) return;
  if (!has_path()) return;
  enrich_event(event);
  event["release"] = kReportRelease;
  event["tags"]["kind"] = "crash";
  // Runs after the additions above, so that they are scrubbed too.
  scrub_event(event);
  if (!guard_write_path(path_)) return;
  std::string bytes;
  // dump() throws on text that is not valid UTF-8, and an exception must not leave a fault
  // handler.
  try {
    bytes = event.dump();
  } catch (const json::exception&) {
    return;
  }
  // "crash.json" gives "crash.json.tmp" in the same folder, since link() cannot cross file
  // systems.
  std::filesystem::path temporary = path_;
  temporary.replace_extension(".json.tmp");
  if (!write_new_file(temporary, bytes)) return;
  // link() never replaces: a report of an earlier run that is still waiting
  // to be sent or discarded stays, and this one is dropped.
  if (::link(temporary.c_str(), path_.c_str()) == 0 || errno == EEXIST) ::unlink(temporary.c_str());
}

FaultRecorder& crash_store() {
  static FaultRecorder recorder;
  return recorder;
}

// The limit is at least 1 second, because alarm(0) would set no alarm. A later call can change the
// limit but not the path.
void init_crash_store(const std::filesystem::path& path, std::chrono::seconds limit) {
  g_hook_limit_seconds = static_cast<unsigned>(std::max<std::chrono::seconds::rep>(1, limit.count()));
  crash_store().set_path(path);
  install_fault_hook();
}

void install_fault_hook() {
  // Must run once: a second pass would save on_terminate as its own previous handler, which would
  // then call itself without end.
  static std::once_flag once;
  std::call_once(once, [] {
    // backtrace() loads its unwinder on first use; do that now, not in a fault.
    void* warm[4];
    (void)::backtrace(warm, 4);
    g_previous_terminate = std::set_terminate(&on_terminate);
    install_signal_handlers();
  });
}

json fault_event(std::string_view message, const json& frames) {
  json e = new_event("fatal");
  json exception = {{"type", "panic"},
                    {"value", message.empty() ? std::string(kNoMessage) : std::string(message)},
                    {"mechanism", {{"type", "panic"}, {"handled", false}}}};
  // An empty stack is left out and the event is sent without one.
  if (frames.is_array() && !frames.empty()) exception["stacktrace"] = {{"frames", frames}};
  e["exception"] = {{"values", json::array({std::move(exception)})}};
  return e;
}

// The event goes to the client or to the recorder, not both. The flush gives the client a bounded
// time to send before the process ends, and its result changes nothing.
void report_fault(json event, FaultRecorder& recorder, std::chrono::milliseconds flush) {
  if (auto client = current_crash_client(); client && client->can_send()) {
    client->capture(std::move(event));
    (void)client->flush(flush);
    return;
  }
  recorder.store(std::move(event));
}

json capture_stack(int skip) {
  std::array<void*, 128> addresses{};
  const int n = ::backtrace(addresses.data(), static_cast<int>(addresses.size()));
  // With skip 0 only this function is dropped, with skip 1 its caller too. A skip beyond the
  // stack's depth gives an empty list.
  const int from = std::min(n, skip + 1);  // and this function itself
  json innermost_first = symbolize(addresses.data() + from, n - from);
  json frames = json::array();
  for (auto it = innermost_first.rbegin(); it != innermost_first.rend(); ++it) frames.push_back(std::move(*it));
  return frames;
}

// Reports the fault, prints it and ends the process; it does not return. The abort passes through
// on_signal, which finds the fault already handled on this thread.
void fault_at(std::string_view message, std::source_location where) {
  if (enter_fault() == Entry::first) {
    arm_watchdog();
    report_fault(fault_event(message, stack_here()), crash_store());
  }
  std::fprintf(stderr, "lumiko: fault at %s:%u: %.*s\n", where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

// Returns the waiting event and leaves its file in place for the caller. A file that cannot be
// read gives nullopt and is not removed.
std::optional<json> read_pending_crash(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  try {
    json j = json::parse(*bytes);
    if (is_event(j)) return j;
  } catch (const json::exception&) {
  }
  // A file that is no event is removed, because store() does not replace an existing file and it
  // would keep out the next report.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return std::nullopt;
}

}  // namespace lumiko::core
