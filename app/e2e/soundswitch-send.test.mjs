// Sending into SoundSwitch projects with the real program through the
// loopback host: an autoloop sent into copies of the real projects, the send
// history, Undo Send back to the very same bytes, the look send on files that
// have no 2.11 slot run, and every send and undo refused while a process named
// SoundSwitch.exe runs. Only copies are ever written.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  blankPage,
  freshHome,
  invokeFromPage,
  removeHome,
  startForChromium,
  startSoundSwitchStandIn,
  writableCopy,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const sendCopy = process.env.LUMIKO_AUTOLOOP_SEND_COPY;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");
const haveSamples = samples && existsSync(join(samples, "c05e3be")) && existsSync(join(samples, "805f6c9"));

// Every file below `folder` with its bytes and mode.
function snapshot(folder, prefix = "", out = {}) {
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    const info = statSync(path);
    if (info.isDirectory()) snapshot(path, `${prefix}${name}/`, out);
    else out[`${prefix}${name}`] = { mode: info.mode, bytes: readFileSync(path).toString("base64") };
  }
  return out;
}

// A copy of a real project, writable, as SoundSwitch left it.
function copyOf(name, to) {
  return writableCopy(join(samples, name), to);
}

test(
  "SoundSwitch sends end to end",
  { skip: (!program && "LUMIKO_PROGRAM not set") || (!haveSamples && `SoundSwitch samples not found at ${samples}`) },
  async () => {
    const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-soundswitch-send-${process.pid}`);
    removeHome(home);
    const env = freshHome(home);
    const projects = [];
    for (const name of ["c05e3be", "805f6c9"]) {
      const untouched = copyOf(name, join(home, "real", name));
      // The stand-in for a project SoundSwitch 2.11 saved: the version text
      // says 2.11, slot 40 is saved again at the file's 2.11 sub-version.
      const eleven = copyOf(name, join(home, "eleven", name));
      const ssproj = join(eleven, ".ssproj");
      const text = readFileSync(ssproj, "utf8");
      assert.ok(text.includes('"minor": 10'));
      writeFileSync(ssproj, text.replace('"minor": 10', '"minor": 11'));
      const first = JSON.parse(execFileSync(sendCopy, [eleven], { encoding: "utf8" }));
      projects.push({ untouched, eleven, ...first });
    }

    const started = await startForChromium({ home, env });
    const { host, browser } = started;
    let soundswitch;
    try {
      const page = await blankPage(browser, host);
      const call = (command, args) => invokeFromPage(page, command, args, "soundswitch-send");
      const autoloop = (p, venue = p.venue) => ({
        venue,
        slot: 40,
        name: "Lumiko 40",
        bars: 8,
        main: { intensity: [{ time: 0, level: 0 }, { time: 2400, level: 1 }] },
        tracks: [
          {
            node: p.node,
            colors: [{ start: 0, end: 2400, from: [255, 0, 0], to: [0, 0, 255] }],
            positions: [{ start: 0, end: 2400, cues: [{ time: 0, aim: 0 }] }],
          },
        ],
        aims: [{ name: "lumiko · Booth", color: [61, 139, 253], heads: [{ node: p.node, cell: p.cell, pan: 0.5, tilt: 0.25, fine: false }] }],
      });
      const look = (p) => ({ venue: p.venue, slot: 40, name: "Warm", fadeIn: 1, lights: [{ cell: p.cell, intensity: 1 }] });

      for (const p of projects) {
        const path = p.eleven;
        const before = snapshot(path);
        // Slot 40's length, as the autoloop slot list tells it.
        const slots = await call("soundswitch_autoloop_slots", { path });
        assert.equal(slots.status, 200);
        const bars = slots.body[39].bars;
        const request = { ...autoloop(p), bars };

        const sent = await call("soundswitch_send_autoloops", { path, autoloops: [request] });
        assert.equal(sent.status, 200, JSON.stringify(sent.body));
        assert.equal(sent.body.length, 1);
        const [id] = sent.body[0].positions;
        assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
        assert.deepEqual(sent.body, [{ slot: 40, replaced: { kind: "factory", shipped: 40 }, positions: [id] }]);
        const sentTree = snapshot(path);
        assert.notDeepEqual(sentTree, before);

        const after = await call("soundswitch_autoloop_slots", { path });
        assert.equal(after.body[39].state, "own");
        assert.equal(after.body[39].name, "Lumiko 40");

        const history = await call("soundswitch_sends", { path });
        assert.equal(history.status, 200);
        assert.equal(history.body.sends.length, 1);
        const [send] = history.body.sends;
        assert.deepEqual(Object.keys(send), ["atMs", "looks", "autoloops", "backup", "beforeSha256", "afterSha256", "undoneAtMs", "state"]);
        assert.equal(send.state, "completed");
        assert.deepEqual(send.looks, []);
        assert.deepEqual(send.autoloops, [{ venue: p.venue, slot: 40, name: "Lumiko 40" }]);
        assert.equal(send.undoneAtMs, null);

        // The look send: these files have no 2.11 slot run; nothing changes.
        const looks = await call("soundswitch_send_looks", { path, looks: [look(p)] });
        assert.equal(looks.status, 422);
        assert.equal(looks.body.kind, "no-slots");
        assert.deepEqual(snapshot(path), sentTree);

        // SoundSwitch open: every send and undo refuses, the history answers.
        soundswitch = await startSoundSwitchStandIn(home);
        const running = { status: 422, body: { kind: "soundswitch-running", message: "SoundSwitch is open" } };
        assert.deepEqual(await call("soundswitch_send_autoloops", { path, autoloops: [request] }), running);
        assert.deepEqual(await call("soundswitch_send_looks", { path, looks: [look(p)] }), running);
        assert.deepEqual(await call("soundswitch_undo_send", { path, atMs: send.atMs, force: false }), running);
        assert.deepEqual(await call("soundswitch_sends", { path }), history);
        assert.deepEqual(snapshot(path), sentTree);
        await soundswitch.stop();

        // Undo Send: the project tree byte for byte as before the send.
        const undone = await call("soundswitch_undo_send", { path, atMs: send.atMs, force: false });
        assert.deepEqual(undone, {
          status: 200,
          body: { atMs: send.atMs, looks: [], autoloops: [{ venue: p.venue, slot: 40, name: "Lumiko 40" }] },
        });
        assert.deepEqual(snapshot(path), before);
        assert.deepEqual(await call("soundswitch_undo_send", { path, atMs: send.atMs, force: false }), {
          status: 422,
          body: { kind: "nothing-to-undo", message: "no send to undo" },
        });
        const undoneHistory = await call("soundswitch_sends", { path });
        assert.equal(typeof undoneHistory.body.sends[0].undoneAtMs, "number");

        // A venue id that isn't one: the bridge's text, nothing run.
        assert.deepEqual(await call("soundswitch_send_autoloops", { path, autoloops: [autoloop(p, "not-a-venue")] }), {
          status: 422,
          body: "invalid args `autoloops` for command `soundswitch_send_autoloops`: not a GUID: not-a-venue",
        });

        // The copy as SoundSwitch 2.10 left it.
        const untouchedBefore = snapshot(p.untouched);
        const unknown = {
          status: 422,
          body: { kind: "unknown-version", message: "the project is from SoundSwitch 2.10.2; lumiko knows 2.11" },
        };
        assert.deepEqual(await call("soundswitch_send_autoloops", { path: p.untouched, autoloops: [request] }), unknown);
        assert.deepEqual(await call("soundswitch_send_looks", { path: p.untouched, looks: [look(p)] }), unknown);
        assert.deepEqual(await call("soundswitch_undo_send", { path: p.untouched, atMs: 1, force: false }), unknown);
        assert.deepEqual(snapshot(p.untouched), untouchedBefore);
      }
    } finally {
      await soundswitch?.stop();
      await started.close();
    }
  },
);
