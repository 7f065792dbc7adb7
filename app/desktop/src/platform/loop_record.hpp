#pragma once
// The event loop's record of its longest single turn, for the tests: the time from the moment the loop woke from
// waiting until it waits again (all it dispatched in between). A test resets it, lets work run, then reads it:
// a loop that did the work itself, or waited for it, shows a turn as long as the work. Time the loop's thread stood
// ready while the machine's other work had the processors is not counted (where the kernel keeps that figure), so
// load does not stretch a turn. Installed only with the loopback test host.

namespace lumiko::platform {

// Starts keeping the record on the default main context (once; later calls do nothing).
void keep_loop_record();

// The longest turn since the last reset (or since the record started), in milliseconds, and the turns counted.
struct LoopRecord {
  double longest_ms = 0;
  unsigned long long turns = 0;
};
LoopRecord loop_record();

// Starts the record afresh.
void reset_loop_record();

}  // namespace lumiko::platform
