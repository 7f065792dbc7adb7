// The tests' X servers: the one the build runs each end-to-end test under (this test's own display) and the one the
// shell tests start (start_x_server of app/desktop/tests/lib.sh).
// - A program that connects while the server's last client leaves is taken: a server that resets once its last
//   client has gone dropped the connection of one that came meanwhile, and a test's second program, started right
//   after its first had ended, could not open the display.
// - No key repeats: a busy machine that holds back a typed key's release past the repeat delay got that character
//   twice in a typed path.
// Since the server outlives a test's window manager, the check whether one runs tells a window manager that ended.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { missingTools, screenManaged, startWindowManager, until } from "./lib.mjs";

const missing = missingTools(["Xvfb", "xprop", "xset", "ss", "bash"]);
const skip = !process.env.DISPLAY ? "no display" : missing.length ? `missing: ${missing.join(", ")}` : false;
const libSh = fileURLToPath(new URL("../desktop/tests/lib.sh", import.meta.url));

const displayNumber = (display) => Number(/^:(\d+)/.exec(display)?.[1]);

const servers = [
  {
    name: "the build's X server of each test",
    // the server's process id is in its lock file
    start: () => {
      const display = process.env.DISPLAY;
      const pid = Number(readFileSync(`/tmp/.X${displayNumber(display)}-lock`, "latin1").trim());
      return { display, pid, stop: () => {} };
    },
  },
  {
    name: "tests/lib.sh's start_x_server",
    start: () => {
      const script = `. "$1" && start_x_server 640x480x24 pid && echo "$DISPLAY $pid"`;
      const [display, pid] = execFileSync("bash", ["-c", script, "start", libSh], { encoding: "utf8" }).trim().split(" ");
      return { display, pid: Number(pid), stop: () => process.kill(Number(pid), "SIGTERM") };
    },
  },
];

/** How many connections wait on the server's listening sockets, not yet taken by it. */
function waitingConnections(display) {
  const name = `/tmp/.X11-unix/X${displayNumber(display)}`;
  return execFileSync("ss", ["-xlH"], { encoding: "utf8" })
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[4] === name || fields[4] === `@${name}`)
    .reduce((sum, fields) => sum + Number(fields[2]), 0);
}

/** A client that stays connected until it is ended: xprop, once it has printed the root window's properties. */
async function connectedClient(env) {
  const client = spawn("xprop", ["-root", "-spy"], { env, stdio: ["ignore", "pipe", "inherit"] });
  let printed = "";
  client.stdout.on("data", (d) => (printed += d));
  await until(() => printed || client.exitCode !== null, "a client's connection");
  assert.equal(client.exitCode, null, "a client could not connect");
  return client;
}

const exitOf = (child) => new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));

for (const server of servers) {
  test(server.name, { skip }, async (t) => {
    const { display, pid, stop } = server.start();
    const env = { ...process.env, DISPLAY: display };
    try {
      await t.test("repeats no key", () => {
        const settings = execFileSync("xset", ["q"], { env, encoding: "utf8" });
        assert.equal(/auto repeat:\s+\w+/.exec(settings)?.[0].replace(/\s+/g, " "), "auto repeat: off");
      });

      await t.test("takes a program that connects while its last client leaves", async () => {
        const last = await connectedClient(env);
        const lastEnded = exitOf(last);
        // The server held still, as a starved one is: the last client leaves and the next one connects before the
        // server sees either.
        process.kill(pid, "SIGSTOP");
        let next;
        let nextEnded;
        let said = "";
        try {
          last.kill("SIGTERM");
          await lastEnded;
          next = spawn("xprop", ["-root", "-len", "0", "_NET_SUPPORTING_WM_CHECK"], { env, stdio: ["ignore", "pipe", "pipe"] });
          nextEnded = exitOf(next);
          next.stdout.on("data", (d) => (said += d));
          next.stderr.on("data", (d) => (said += d));
          await until(() => waitingConnections(display) > 0 || next.exitCode !== null, "the next client's connection");
        } finally {
          process.kill(pid, "SIGCONT");
        }
        const { code } = await nextEnded;
        assert.equal(code, 0, `a client that connected as the last one left: ${said.trim()}`);
      });
    } finally {
      stop();
    }
  });
}

test("a window manager that ended leaves the screen unmanaged", { skip: skip || (missingTools(["openbox"]).length > 0 && "missing: openbox") }, async () => {
  // a client that stays, as a test's program does while it stops its window manager
  const other = await connectedClient(process.env);
  try {
    const wm = await startWindowManager();
    await wm.stop();
    assert.equal(screenManaged(), false, "the screen counts as managed once its window manager has ended");
  } finally {
    other.kill("SIGTERM");
  }
});
