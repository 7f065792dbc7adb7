// An orderly exit leaves nothing behind: the program with its main window drawn (its web processes running in the
// program's session) gets SIGTERM, ends with 0, and no process of its session is left once it has gone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { freshHome, removeHome, startWithLoopbackHost, untilEndedOrStuck, untilMainWindowDrawn } from "./lib.mjs";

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

    host.child.kill("SIGTERM");
    let code = "still running";
    host.exited.then((c) => (code = c));
    await untilEndedOrStuck(() => code !== "still running", host.processes);
    assert.equal(code, 0, host.output());
    // The program ends its web processes before it ends itself: none is left the moment it has gone.
    const named = (list) => list.map((p) => `${p.pid} ${p.name} (${p.command})`);
    const atExit = host.processes();
    let left = atExit;
    await untilEndedOrStuck((now) => (left = now).length === 0, host.processes);
    assert.deepEqual(named(left), [], "processes of the session outlived the program");
    assert.deepEqual(named(atExit), [], "processes of the session were still there when the program had ended");
  } finally {
    await host.stop();
    removeHome(home);
  }
});
