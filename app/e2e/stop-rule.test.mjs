// A stop tells a hang from a starved exit by the processor: an exit that keeps using it is waited for past the
// bound, however long a busy machine makes it, and one whose processes wait for something that never comes is
// given up on once the bound has passed without progress.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnInSession, untilEndedOrStuck } from "./lib.mjs";

const bound = 2000;
const ended = (run) => run.child.exitCode !== null || run.child.signalCode !== null;

test("a stop waits for an exit that keeps using the processor and gives up on one that only waits", async () => {
  // Four seconds of processor time, twice the bound: every wait with a wall-clock bound of its own cut it.
  const spinning = spawnInSession(process.execPath, ["-e", "const t = process.cpuUsage(); while (process.cpuUsage(t).user < 4e6);"], process.env);
  try {
    assert.equal(await untilEndedOrStuck(() => ended(spinning), spinning.processes, { bound }), true, "the spinning exit was cut");
    assert.equal((await spinning.exited).code, 0);
  } finally {
    await spinning.end({ signal: "SIGKILL" });
  }

  // A session whose processes only sleep makes no progress: with no guard at all, the stop still gives up on it.
  const waiting = spawnInSession("sleep", ["600"], process.env);
  try {
    assert.equal(await untilEndedOrStuck(() => ended(waiting), waiting.processes, { bound, guard: Infinity }), false);
  } finally {
    await waiting.end({ signal: "SIGKILL" });
  }
});
