// Quitting during a send into SoundSwitch: the program, asked to end (SIGTERM,
// as a logout or the tray's Quit does) while it writes a 60 MiB venues file
// into a copy of a real project, says it is finishing the send, ends with 0
// once the send is done, and leaves the project whole: every file as before
// but the venues file, which is exactly what the log says the send wrote; no
// temporary; the log's entry completed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { blankPage, freshHome, invokeFromPage, launchChromium, removeHome, startWithLoopbackHost } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const graft = process.env.LUMIKO_GRAFT_PROJECT;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");
const haveSamples = samples && existsSync(join(samples, "c05e3be")) && existsSync(join(samples, "805f6c9"));

function files(folder) {
  const out = {};
  for (const name of readdirSync(folder).sort()) out[name] = readFileSync(join(folder, name));
  return out;
}

// The first file named `name` below `folder`.
function findBelow(folder, name) {
  if (!existsSync(folder)) return null;
  for (const entry of readdirSync(folder)) {
    const path = join(folder, entry);
    if (entry === name) return path;
    if (statSync(path).isDirectory()) {
      const found = findBelow(path, name);
      if (found) return found;
    }
  }
  return null;
}

test(
  "Quitting during a send finishes the send",
  {
    skip:
      (!program && "LUMIKO_PROGRAM not set") ||
      (!graft && "LUMIKO_GRAFT_PROJECT not set") ||
      (!haveSamples && `SoundSwitch samples not found at ${samples}`),
  },
  async () => {
    const browser = await launchChromium();
    try {
      for (const name of ["c05e3be", "805f6c9"]) {
        const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-soundswitch-quit-${process.pid}-${name}`);
        removeHome(home);
        const env = freshHome(home);
        const project = join(home, "projects", name);
        const { venue, cell } = JSON.parse(execFileSync(graft, [join(samples, name), project, "60"], { encoding: "utf8" }));
        const before = files(project);
        const host = await startWithLoopbackHost(program, [], env);
        try {
          const page = await blankPage(browser, host);
          const looks = [{ venue, slot: 40, name: "Warm", fadeIn: 1, lights: [{ cell, intensity: 1 }] }];
          // The answer may not reach the page before the program ends.
          invokeFromPage(page, "soundswitch_send_looks", { path: project, looks }, "soundswitch-quit").catch(() => {});
          // The send has begun once its first copy is in the send folder.
          let first = null;
          for (let i = 0; i < 6000 && !first; i++) {
            first = findBelow(env.XDG_DATA_HOME, "first.bin");
            if (!first) await new Promise((r) => setTimeout(r, 5));
          }
          assert.ok(first, "the send never began");
          host.child.kill("SIGTERM");
          assert.equal(await host.exited, 0, host.output());
          assert.match(host.output(), /Finishing the send to SoundSwitch…/);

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
          await host.stop();
          removeHome(home);
        }
      }
    } finally {
      await browser.close();
    }
  },
);
