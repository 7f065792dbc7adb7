#pragma once
// Whether SoundSwitch runs: a walk of the process list in /proc. The program's own child processes, and ending
// them when it ends.
#include <chrono>
#include <filesystem>
#include <ostream>
#include <vector>

#include "lumiko/soundswitch/finding.hpp"

namespace lumiko::platform {

// Walks every process folder of `proc_root` and compares the file name of its
// argv[0] (after the last '/' or '\\', as Wine shows Windows paths) with
// SoundSwitch.exe. A process list that can't be read, or ends early, is
// CantTell, with one line on `diagnostics`. Processes that end during the walk
// are skipped.
soundswitch::RunningState soundswitch_is_running(const std::filesystem::path& proc_root, std::ostream& diagnostics);
soundswitch::RunningState soundswitch_is_running();

// The ids of the processes whose parent is `parent`, from each process's stat file under `proc_root` (in no order).
std::vector<int> child_processes(const std::filesystem::path& proc_root, int parent);

// Ends this process's children (the web views' processes when the program ends): SIGTERM to each, then waits,
// reaping them, until none is left or `bound` has passed, and kills those still there. Answers how many had to be
// killed.
int end_child_processes(std::chrono::milliseconds bound);

}  // namespace lumiko::platform
