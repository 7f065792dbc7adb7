// Quitting during a send into SoundSwitch: the program, asked to end (SIGTERM,
// as a logout or the tray's Quit does) while it writes a 60 MiB venues file
// into a copy of a real project, says it is finishing the send, ends with 0
// once the send is done, and leaves the project whole: every file as before
// but the venues file, which is exactly what the log says the send wrote; no
// temporary; the log's entry completed. The test build holds the send once its
// first copy is in the send folder (LUMIKO_TEST_SEND_HOLD), so the end is
// asked for while the send surely runs, however fast or busy the machine.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  blankPage,
  freshHome,
  invokeFromPage,
  launchChromium,
  removeHome,
  scaled,
  startForChromium,
  startWithLoopbackHost,
  until,
  findBelow,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const graft = process.env.LUMIKO_GRAFT_PROJECT;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");
const haveSamples = samples && existsSync(join(samples, "c05e3be")) && existsSync(join(samples, "805f6c9"));

function files(folder) {
  const out = {};
  for (const name of readdirSync(folder).sort()) out[name] = readFileSync(join(folder, name));
  return out;
}

const skip =
  (!program && "LUMIKO_PROGRAM not set") ||
  (!graft && "LUMIKO_GRAFT_PROJECT not set") ||
  (!haveSamples && `SoundSwitch samples not found at ${samples}`);

test(
  "Quitting during a send finishes the send",
  {
    skip,
  },
  async () => {
    const browser = await launchChromium();
    try {
      for (const name of ["c05e3be", "805f6c9"]) {
        const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-soundswitch-quit-${process.pid}-${name}`);
        removeHome(home);
        const hold = join(home, "hold");
        const env = { ...freshHome(home), LUMIKO_TEST_SEND_HOLD: hold };
        mkdirSync(hold, { recursive: true });
        const project = join(home, "projects", name);
        const { venue, cell } = JSON.parse(execFileSync(graft, [join(samples, name), project, "60"], { encoding: "utf8" }));
        const before = files(project);
        const started = await startForChromium({ home, env, browser });
        const { host } = started;
        try {
          const page = await blankPage(browser, host);
          const looks = [{ venue, slot: 40, name: "Warm", fadeIn: 1, lights: [{ cell, intensity: 1 }] }];
          // The answer may not reach the page before the program ends.
          invokeFromPage(page, "soundswitch_send_looks", { path: project, looks }, "soundswitch-quit").catch(() => {});
          // The send is held once its first copy is in the send folder.
          await until(() => existsSync(join(hold, "held")), "the send held after its first copy", 60);
          host.child.kill("SIGTERM");
          // The end waits for the send and says so; it ends once the send may go on and is done.
          await until(() => /Finishing the send to SoundSwitch…/.test(host.output()), "the finishing message", 30);
          assert.equal(host.child.exitCode, null, "the program ended before the send was done");
          writeFileSync(join(hold, "go"), "");
          assert.equal(await host.exited, 0, host.output());
          const first = findBelow(env.XDG_DATA_HOME, "first.bin");
          assert.ok(first, "no first copy in the send folder");

          const after = files(project);
          assert.deepEqual(Object.keys(after).filter((n) => n.endsWith(".tmp")), []);
          for (const [n, bytes] of Object.entries(before)) {
            if (n !== "SoundSwitchVenues.bin") assert.ok(bytes.equals(after[n]), `${n} changed`);
          }
          const log = JSON.parse(readFileSync(join(first, "..", "log.json"), "utf8"));
          assert.equal(log.sends.length, 1);
          const [entry] = log.sends;
          assert.equal(entry.state, undefined, "the entry is completed");
          const venues = createHash("sha256").update(after["SoundSwitchVenues.bin"]).digest("hex");
          assert.equal(venues, entry.afterSha256, "the venues file is what the send wrote");
          assert.notEqual(entry.afterSha256, entry.beforeSha256);
        } finally {
          // a held send goes on, so that a failed check above ends the program in time
          writeFileSync(join(hold, "go"), "");
          await started.close();
        }
      }
    } finally {
      await browser.close();
    }
  },
);

// A second program started on the same data folder with a runtime folder of its own (so no hand-over: a shell
// without XDG_RUNTIME_DIR, `su`, a shared home) while the first one's send is between its log entry and its
// rename: the second one's start-up recovery leaves the project and the send folder alone and says so, its own
// send and undo are refused at once in the words of another lumiko's send (rather than waiting as long as the
// first send runs), and the first send then lands whole.
test(
  "A second program leaves a running send alone and is told so when it sends",
  {
    skip,
  },
  async () => {
    const browser = await launchChromium();
    const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-soundswitch-second-${process.pid}`);
    removeHome(home);
    const hold = join(home, "hold");
    const env = { ...freshHome(home, ["run-second"]), LUMIKO_TEST_SEND_HOLD: hold, LUMIKO_TEST_SEND_HOLD_AT: "write" };
    mkdirSync(hold, { recursive: true });
    const project = join(home, "projects", "c05e3be");
    const { venue, cell } = JSON.parse(execFileSync(graft, [join(samples, "c05e3be"), project], { encoding: "utf8" }));
    const before = files(project);
    const started = await startForChromium({ home, env, browser });
    let second = null;
    try {
      const page = await blankPage(browser, started.host);
      const looks = [{ venue, slot: 40, name: "Warm", fadeIn: 1, lights: [{ cell, intensity: 1 }] }];
      const sent = invokeFromPage(page, "soundswitch_send_looks", { path: project, looks }, "soundswitch-second");
      await until(() => existsSync(join(hold, "held")), "the send held at its first project write", 60);
      const folder = join(findBelow(env.XDG_DATA_HOME, "log.json"), "..");
      const during = { project: files(project), sendFolder: files(folder) };
      assert.ok(Object.keys(during.project).some((n) => n.endsWith(".tmp")), "the send's temporary is on disk");

      const { LUMIKO_TEST_SEND_HOLD, LUMIKO_TEST_SEND_HOLD_AT, ...own } = env;
      second = await startWithLoopbackHost(program, [], { ...own, XDG_RUNTIME_DIR: join(home, "run-second") }, { mainPageLater: true });
      await until(
        () => /a send of another lumiko into this project is running; that one settles it/.test(second.output()),
        "the second program's word on the running send",
        60,
      );
      // The second program's send and undo while the first one's send runs.
      const call = async (command, args) => {
        const r = await fetch(`${second.origin}/__ipc/invoke`, {
          method: "POST",
          headers: { Cookie: `lumiko-token=${second.token}`, "Lumiko-Page": `second-${process.pid}`, "Lumiko-Window": "main", "Lumiko-Command": command, "Content-Type": "application/json" },
          body: JSON.stringify(args),
          signal: AbortSignal.timeout(scaled(60000)),
        });
        return { status: r.status, body: await r.json() };
      };
      const running = {
        status: 422,
        body: {
          kind: "another-send-running",
          message: `${join(folder, "log.json")}: a send of another lumiko (process ${started.host.child.pid}) into this project hasn't ended`,
        },
      };
      const [entry] = JSON.parse(readFileSync(join(folder, "log.json"), "utf8")).sends;
      assert.deepEqual(await call("soundswitch_send_looks", { path: project, looks: [{ ...looks[0], slot: 41 }] }), running);
      assert.deepEqual(await call("soundswitch_undo_send", { path: project, atMs: entry.atMs, force: false }), running);
      assert.deepEqual(files(project), during.project, "the second program changed the project");
      assert.deepEqual(files(folder), during.sendFolder, "the second program changed the send folder");

      writeFileSync(join(hold, "go"), "");
      const answer = await sent;
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      assert.equal(answer.body[0].slot, 40);
      const after = files(project);
      assert.deepEqual(Object.keys(after).filter((n) => n.endsWith(".tmp")), []);
      for (const [n, bytes] of Object.entries(before)) {
        if (n !== "SoundSwitchVenues.bin") assert.ok(bytes.equals(after[n]), `${n} changed`);
      }
      const log = JSON.parse(readFileSync(join(folder, "log.json"), "utf8"));
      assert.equal(log.sends.length, 1);
      assert.equal(log.sends[0].state, undefined, "the entry is completed");
      const venues = createHash("sha256").update(after["SoundSwitchVenues.bin"]).digest("hex");
      assert.equal(venues, log.sends[0].afterSha256);
    } finally {
      writeFileSync(join(hold, "go"), "");
      await second?.stop();
      await started.close();
      await browser.close();
    }
  },
);
