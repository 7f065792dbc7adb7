// An orderly exit leaves nothing behind: the program with its main window drawn (its web processes running in the
// program's session) gets SIGTERM, ends with 0, and no process of its session is left once it has gone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { freshHome, invoke, removeHome, scaled, startWithLoopbackHost, until, untilEndedOrStuck, untilMainWindowDrawn } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const xdotool = (...args) => spawnSync("xdotool", args.map(String), { encoding: "utf8" }).stdout.trim();
const haveXdotool = spawnSync("sh", ["-c", "command -v xdotool"], { stdio: "ignore" }).status === 0;
const programWindows = () => xdotool("search", "--onlyvisible", "--class", "lumiko").split("\n").filter(Boolean);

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

// GTK's open dialog answers a location that isn't there with a message box of its own, which GTK runs in a loop of
// its own: a program asked to end meanwhile ended only once someone closed the box.
test("SIGTERM ends the program while the open dialog shows GTK's own message box", {
  skip: !program ? "LUMIKO_PROGRAM not set" : !haveXdotool && "missing: xdotool",
}, async () => {
  const home = join(tmpdir(), `lumiko-session-exit-box-${process.pid}`);
  removeHome(home);
  const host = await startWithLoopbackHost(program, [], freshHome(home));
  try {
    await untilMainWindowDrawn(host);
    const before = programWindows();
    invoke(host, "plugin:dialog|open", { options: {} }).catch(() => {});
    const chooser = await until(() => programWindows().find((w) => !before.includes(w)), "the open dialog", 60);
    // a location typed in, as a user does; keys that come before the dialog takes them are typed again
    const deadline = Date.now() + scaled(120000);
    const isBox = (w) => !before.includes(w) && w !== chooser && /_DIALOG/.test(spawnSync("xprop", ["-id", w, "_NET_WM_WINDOW_TYPE"], { encoding: "utf8" }).stdout);
    for (;;) {
      xdotool("windowfocus", "--sync", chooser);
      xdotool("key", "ctrl+l", "ctrl+a");
      xdotool("type", "/no-such-folder-of-lumiko/fixture.gdtf");
      xdotool("key", "Return");
      const again = Date.now() + scaled(5000);
      const seen = await until(() => programWindows().find(isBox) ?? (Date.now() > again && "again"), "GTK's message box", 60);
      if (seen !== "again") break;
      if (Date.now() > deadline) throw new Error("GTK's message box never came");
    }

    host.child.kill("SIGTERM");
    let code = "still running";
    host.exited.then((c) => (code = c));
    // a program at rest with a dialog open keeps using a little of the processor: the guard ends the wait
    const ended = await untilEndedOrStuck(() => code !== "still running", host.processes, { guard: scaled(100000) });
    assert.ok(ended, "the program never ended");
    assert.equal(code, 0, host.output());
  } finally {
    await host.stop();
    removeHome(home);
  }
});
