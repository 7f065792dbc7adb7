#pragma once
// The test build's record of the event loop's longest single turn: the time
// from one wait for events to the next, in which everything the loop ran in
// that turn (a call's handler, a posted task, a timer, drawing) is counted.
// Tests read it through the loopback host to show that the loop never waited
// for a piece of work, whatever the machine's load made the work cost. Off in
// the shipped program.
#include <cstdint>

namespace lumiko::platform {

// Starts the record on the default main context; call before the loop runs.
void record_loop_turns();
// Whether the record runs.
bool loop_turns_recorded();
// The longest turn since the record started or was last reset, in microseconds.
std::int64_t longest_loop_turn_us();
// Starts the record afresh; answers the longest turn until now.
std::int64_t reset_longest_loop_turn();

}  // namespace lumiko::platform
