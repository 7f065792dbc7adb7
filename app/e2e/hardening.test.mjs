// Files that never end or never open, and large inputs, in the real program
// through the loopback host. While each command runs a watchdog samples the
// program's resident memory, and the program keeps a record of its event loop's
// longest single turn: no turn may last half as long as the command, and memory
// must stay bounded.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, openSync, rmSync, symlinkSync, writeFileSync, writeSync, ftruncateSync } from "node:fs";
import { join } from "node:path";
import { answerOf, freshHome, scaled, startForChromium, underWatchdogKeptTurning } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const KNOWN_TIME = "2026-06-01T12:00:00.000Z";

/** A bridge client in Node: commands as the main window's page sends them. */
function client(host) {
  const headers = {
    Cookie: `lumiko-token=${host.token}`,
    "Lumiko-Page": `hardening-${process.pid}`,
    "Lumiko-Window": "main",
    "Content-Type": "application/json",
  };
  return {
    async call(command, args = {}, seconds = 60) {
      const r = await fetch(`${host.origin}/__ipc/invoke`, {
        method: "POST",
        headers: { ...headers, "Lumiko-Command": command },
        body: JSON.stringify(args),
        signal: AbortSignal.timeout(scaled(seconds * 1000)),
      });
      return answerOf(r);
    },
    /** The user picks `path` in the window's open dialog (the test route stands in for the user). */
    async choose(path) {
      const queued = await fetch(`${host.origin}/__test/file-dialog`, {
        method: "POST",
        headers,
        body: JSON.stringify({ answer: path }),
      });
      assert.equal(queued.status, 200);
      const picked = await this.call("plugin:dialog|open", { options: {} });
      assert.deepEqual(picked, { status: 200, body: path });
    },
  };
}

const MiB = 1024 * 1024;

test("pipes, devices and huge files never stall the program or fill its memory", { skip: !program && "LUMIKO_PROGRAM not set", timeout: 240000 }, async (t) => {
  const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-hardening-${process.pid}`);
  rmSync(home, { recursive: true, force: true });
  const env = freshHome(home, ["files"]);
  const files = join(home, "files");
  const data = join(home, "data", "app.lumiko");
  const started = await startForChromium({ home, env, chromium: false, mainWindow: "away" });
  const { host } = started;
  const bridge = client(host);
  try {
    const recordings = (await bridge.call("get_status")).body.recordingsDir;
    // Each work can be done again: it is, where the loop's record of one run is in doubt.
    const run = async (name, work, check, memory) => {
      const { result, grown } = await underWatchdogKeptTurning(host, name, () => work().catch((e) => ({ status: 0, body: String(e) })), (d) => t.diagnostic(d));
      assert.ok(grown < memory, `${name}: resident memory grew by ${Math.round(grown / MiB)} MiB`);
      check(result);
    };

    // A capture that is /dev/zero behind a link: refused, nothing read.
    symlinkSync("/dev/zero", join(files, "zero.jsonl"));
    await bridge.choose(join(files, "zero.jsonl"));
    await run("import of /dev/zero", () => bridge.call("import_capture", { path: join(files, "zero.jsonl"), created: KNOWN_TIME }), (r) => {
      assert.equal(r.status, 422);
      assert.match(r.body, /not a file/);
    }, 64 * MiB);

    // Side files of recordings: a pipe nobody writes and a link to /dev/zero count as missing.
    const capture = join(files, "set.jsonl");
    writeFileSync(capture, '[0,"ArtDmx",0,"AQ=="]\n[40,"ArtDmx",0,"Ag=="]\n');
    await bridge.choose(capture);
    const sides = [];
    for (let i = 0; i < 2; i++) {
      const imported = await bridge.call("import_capture", { path: capture, created: KNOWN_TIME });
      assert.equal(imported.status, 200, JSON.stringify(imported));
      assert.equal(imported.body.path, join(recordings, imported.body.file));
      sides.push(`${imported.body.path}.json`);
      rmSync(sides[i]);
    }
    execFileSync("mkfifo", [sides[0]]);
    symlinkSync("/dev/zero", sides[1]);
    await run("list with a pipe and /dev/zero as side files", () => bridge.call("list_recordings"), (r) => {
      assert.equal(r.status, 200);
      assert.deepEqual(r.body.map((s) => s.file).sort(), ["set (2).lumikorec", "set.lumikorec"]);
      assert.ok(r.body.every((s) => s.frames === 2));
    }, 64 * MiB);

    // A show document that is a pipe.
    const show = join(data, "shows", "my-venue", "show.json");
    mkdirSync(join(data, "shows", "my-venue"), { recursive: true });
    rmSync(show, { force: true });
    execFileSync("mkfifo", [show]);
    await run("load_show of a pipe", () => bridge.call("load_show", { id: "my-venue" }), (r) => {
      assert.equal(r.status, 422);
      assert.match(JSON.stringify(r.body), /not a file/);
    }, 64 * MiB);
    rmSync(show);

    // A picked fixture file that is a pipe.
    execFileSync("mkfifo", [join(files, "pipe.qxf")]);
    await bridge.choose(join(files, "pipe.qxf"));
    await run("read_fixture_file of a pipe", () => bridge.call("read_fixture_file", { path: join(files, "pipe.qxf") }), (r) => {
      assert.deepEqual(r, { status: 422, body: `${join(files, "pipe.qxf")}: not a file` });
    }, 64 * MiB);

    // Large legitimate inputs run beside the event loop.
    mkdirSync(join(data, "fixtures"), { recursive: true });
    const huge = openSync(join(data, "fixtures", "huge.json"), "w");
    ftruncateSync(huge, 1024 * MiB); // sparse
    closeSync(huge);
    await run("list_user_fixtures with a 1 GiB file", () => bridge.call("list_user_fixtures"), (r) => {
      assert.equal(r.status, 200);
      assert.deepEqual(r.body.broken, [{ file: "huge.json", reason: "larger than 1048576 bytes" }]);
    }, 64 * MiB);

    const big = join(files, "big.capture.jsonl");
    const out = openSync(big, "w");
    const frame = Buffer.alloc(512);
    let lines = [];
    for (let i = 0; i < 120000; i++) {
      frame.writeUInt32LE(i, 0);
      lines.push(JSON.stringify([i * 23, "ArtDmx", i % 8, frame.toString("base64")]));
      if (lines.length === 5000) {
        writeSync(out, lines.join("\n") + "\n");
        lines = [];
      }
    }
    closeSync(out);
    await bridge.choose(big);
    await run("import of a 90 MB capture", () => bridge.call("import_capture", { path: big, created: KNOWN_TIME }), (r) => {
      assert.equal(r.status, 200, JSON.stringify(r.body));
      assert.equal(r.body.frames, 120000);
    }, 512 * MiB);

    const project = join(files, "project");
    mkdirSync(project);
    const venues = openSync(join(project, "SoundSwitchVenues.bin"), "w");
    ftruncateSync(venues, 64 * MiB);
    closeSync(venues);
    await run("soundswitch_read of a 64 MiB venues file", () => bridge.call("soundswitch_read", { path: project }), (r) => {
      assert.equal(r.status, 200);
      assert.equal(r.body.venuesSize, 64 * MiB);
      assert.equal(r.body.venues.length, 64 * MiB);
    }, 768 * MiB);
  } finally {
    await started.close();
  }
});
