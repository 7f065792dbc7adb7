#pragma once
// Giving freed memory back to the system after the commands whose work may
// allocate hundreds of megabytes and let them go (lists, downloads, archive
// reads, recordings, shows, SoundSwitch slot lists): glibc keeps what a thread
// freed in its arena, so a burst of such calls would otherwise stay resident
// for good.
#include <string_view>

#include "platform/runtime.hpp"

namespace lumiko {

// Whether freed memory is given back once `command` has answered.
bool trims_memory_after(std::string_view command);

// Gives freed memory back on the blocking pool, never on the caller's thread.
// Calls while one trim waits to start share it; a call during a trim schedules
// one more, so memory freed while it ran goes back too.
void trim_memory_soon(platform::TaskRuntime& runtime);

// Holds the allocator's thresholds where they start, for the whole run. glibc
// otherwise raises them after each large block it frees: then blocks of up to
// 32 MiB come from the threads' arenas instead of mappings of their own, and
// each arena keeps up to twice that free at its top, which no trim gives back
// (a trim returns the free memory inside an arena, not a thread arena's top).
// A few saves of a large show, each on another pool thread, kept 30 MiB each.
// Small blocks are merged as they are freed, never left for one long merge
// that holds an arena the event loop's thread uses. Called once, at the start.
void hold_allocator_thresholds();

}  // namespace lumiko
