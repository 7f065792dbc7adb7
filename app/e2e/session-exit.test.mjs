// An orderly exit leaves nothing behind: the program with its main window drawn (its web processes running in the
// program's session) gets SIGTERM, ends with 0, and within the stop bound no process of its session is left.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { STOP_BOUND_MS, freshHome, removeHome, startWithLoopbackHost, untilMainWindowDrawn } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;

test("SIGTERM ends the program and every process of its session", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const home = join(tmpdir(), `lumiko-session-exit-${process.pid}`);
  removeHome(home);
  const host = await startWithLoopbackHost(program, [], freshHome(home));
  try {
    await untilMainWindowDrawn(host);
    // The count covers the web processes: the page drew, so WebKit's processes run beside the program.
    const running = host.processes();
    const others = running.filter((p) => p.pid !== host.child.pid);
    assert.ok(running.some((p) => p.pid === host.child.pid), "the program is counted");
    assert.ok(others.some((p) => /WebKit|WebProcess/i.test(`${p.name} ${p.command}`)),
      `WebKit's processes are in the program's session: ${running.map((p) => `${p.pid} ${p.name}`).join(", ")}`);

    const started = Date.now();
    host.child.kill("SIGTERM");
    const code = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r("still running"), STOP_BOUND_MS))]);
    assert.equal(code, 0, host.output());
    // The program ends its web processes before it ends itself: none is left the moment it has gone.
    const named = (list) => list.map((p) => `${p.pid} ${p.name} (${p.command})`);
    const atExit = host.processes();
    let left = atExit;
    while (left.length > 0 && Date.now() - started < STOP_BOUND_MS) {
      await new Promise((r) => setTimeout(r, 50));
      left = host.processes();
    }
    assert.deepEqual(named(left), [], "processes of the session outlived the program beyond the bound");
    assert.deepEqual(named(atExit), [], "processes of the session were still there when the program had ended");
  } finally {
    await host.stop();
    removeHome(home);
  }
});
