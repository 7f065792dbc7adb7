#pragma once
// Whether SoundSwitch runs: a walk of the process list in /proc.
#include <filesystem>
#include <ostream>

#include "lumiko/soundswitch/finding.hpp"

namespace lumiko::platform {

// Walks every process folder of `proc_root` and compares the file name of its
// argv[0] (after the last '/' or '\\', as Wine shows Windows paths) with
// SoundSwitch.exe. A process list that can't be read, or ends early, is
// CantTell, with one line on `diagnostics`. Processes that end during the walk
// are skipped.
soundswitch::RunningState soundswitch_is_running(const std::filesystem::path& proc_root, std::ostream& diagnostics);
soundswitch::RunningState soundswitch_is_running();

}  // namespace lumiko::platform
