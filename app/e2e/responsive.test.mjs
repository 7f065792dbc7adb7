// The event loop never waits, in the real program (the test build, against the
// stand-in service on 127.0.0.1) through the loopback host: the program's record
// of its loop's longest single turn, read after each piece of work, stays short
// of the work's own length while
//  - sixteen requests go to a service that stays silent (the four past what their
//    lanes keep waiting are refused): every other command answers while the
//    others still wait;
//  - a show's 100,001 recordings are counted and deleted;
//  - two large recordings are played one after the other (memory: one held);
//  - a call's arguments past its command's limit are refused, and long ones are
//    read beside the loop;
//  - twelve pages read a large SoundSwitch venues file at once;
//  - an Art-Net flood of 4,096 universes arrives while a page subscribed to
//    every frame never collects one (memory: one merged batch held for it).
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createSocket } from "node:dgram";
import { closeSync, existsSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readFileSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerOf, artDmx, loopKeptTurning, residentBytes, scaled, standInEnvironment, startForChromium, startServiceStandIn, underWatchdog, until } from "./lib.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;
const have = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
const missing = ["openssl", "python3"].filter((t) => !have(t));
const skip = !program ? "LUMIKO_TEST_PROGRAM not set" : missing.length ? `missing: ${missing.join(", ")}` : false;

const MiB = 1024 * 1024;
const KNOWN_TIME = "2026-06-01T12:00:00.000Z";
function client(host, page) {
  const headers = {
    Cookie: `lumiko-token=${host.token}`,
    "Lumiko-Page": `${page}-${process.pid}`,
    "Lumiko-Window": "main",
    "Content-Type": "application/json",
  };
  // A call is given up once none of this page's calls has moved (begun, had its answer's head or a byte of its body)
  // for its bound: calls queued behind others that are still being answered wait as long as those keep coming,
  // however slowly a busy machine sends them, and a program that has stopped answering is still found out.
  let moved = Date.now();
  const move = () => (moved = Date.now());
  return {
    async call(command, args = {}, seconds = 120) {
      return this.send(command, JSON.stringify(args), seconds);
    },
    async send(command, body, seconds = 120) {
      const bound = scaled(seconds * 1000);
      const stop = new AbortController();
      const watch = setInterval(() => {
        if (Date.now() - moved > bound) stop.abort(new Error(`none of the page's calls moved for ${bound / 1000} s`));
      }, 250);
      move();
      try {
        const r = await fetch(`${host.origin}/__ipc/invoke`, {
          method: "POST",
          headers: { ...headers, "Lumiko-Command": command },
          body,
          signal: stop.signal,
        });
        move();
        // an answer that can't be read whole keeps why, for the message of a test that expected it
        try {
          const chunks = [];
          for await (const chunk of r.body ?? []) {
            move();
            chunks.push(chunk);
          }
          return await answerOf(new Response(Buffer.concat(chunks), { status: r.status, headers: r.headers }));
        } catch (e) {
          return { status: r.status, body: null, unread: `${e}${e?.cause ? ` (${e.cause})` : ""}` };
        }
      } finally {
        clearInterval(watch);
      }
    },
    async choose(path) {
      const queued = await fetch(`${host.origin}/__test/file-dialog`, { method: "POST", headers, body: JSON.stringify({ answer: path }) });
      assert.equal(queued.status, 200);
      assert.equal((await this.call("plugin:dialog|open", { options: {} })).status, 200);
    },
  };
}

/**
 * A recording file of `frames` frames of `channels` channels on eight port addresses (a multiple of 10,000 frames):
 * many small frames cost most to read, many large ones to hold and let go.
 */
function writeRecording(path, frames, channels = 8) {
  const meta = Buffer.from(JSON.stringify({ name: "large", created: KNOWN_TIME, source: "live", appVersion: "0.0.0" }));
  const head = Buffer.alloc(14);
  head.write("LUMIKO\0\0", 0, "latin1");
  head.writeUInt16LE(1, 8);
  head.writeUInt32LE(meta.length, 10);
  const out = openSync(path, "w");
  writeSync(out, head);
  writeSync(out, meta);
  const batch = 10_000;
  const size = 8 + channels;
  const chunk = Buffer.alloc(batch * size);
  for (let at = 0; at < frames; at += batch) {
    for (let i = 0; i < batch; i++) {
      const o = i * size;
      chunk.writeUInt32LE(Math.floor((at + i) / 8) * 25, o);
      chunk.writeUInt16LE((at + i) % 8, o + 4);
      chunk.writeUInt16LE(channels, o + 6);
      chunk.writeUInt32LE(at + i, o + 8);
    }
    writeSync(out, chunk);
  }
  closeSync(out);
}

/** Runs `work` under the watchdog. */
const watched = (host, work) => underWatchdog(host, work);

/** Calls run side by side, each with its own length in ms. */
const timedCalls = (calls) =>
  Promise.all(
    calls.map(async (call) => {
      const started = performance.now();
      const answer = await call();
      return { answer, length: performance.now() - started };
    }),
  );

test("network waits, large folders, recordings and call bodies never hold the event loop", { skip, timeout: scaled(300_000) }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-responsive-"));
  const standIn = await startServiceStandIn(join(root, "stand-in"));
  const home = join(root, "home");
  const started = await startForChromium({ program, home, env: standInEnvironment(home, standIn), chromium: false, mainWindow: "away" });
  const { host } = started;
  const bridge = client(host, "responsive");
  const pending = [];
  try {
    const check = (name, { longest, length, grown }, memory) => {
      t.diagnostic(`${name}: ${Math.round(length)} ms, the loop's longest turn ${Math.round(longest)} ms; resident memory +${Math.round(grown / MiB)} MiB`);
      loopKeptTurning(name, longest, length);
      if (memory) assert.ok(grown < memory, `${name}: resident memory grew by ${Math.round(grown / MiB)} MiB`);
    };

    // Sixteen requests to a service that answers nothing for a minute: the commands that wait for it hold none of
    // the task workers, and every other command answers at once.
    for (const path of ["/v1/describe", "/v1/manual", "/v1/list", "/v1/files/1"]) await standIn.force(path, { pause: scaled(60_000), status: 503 });
    const silent = [
      ...Array.from({ length: 6 }, () => ["describe_plan", { request: { sentence: "8 uplights" } }]),
      ...Array.from({ length: 4 }, () => ["read_manual", { request: { text: "a par" } }]),
      ...Array.from({ length: 3 }, () => ["gdtf_share_list", { refresh: true }]),
      ...Array.from({ length: 3 }, () => ["gdtf_share_download", { rid: 1 }]),
    ];
    // A describe or manual lane keeps two calls waiting behind its running one and refuses more at once: three
    // describe_plan and one read_manual are told to try again, the twelve others wait.
    const tooMany = (answer) => /^Too many requests are waiting/.test(String(answer?.body?.message ?? answer?.body ?? ""));
    let silentSettled = 0;
    let refused = 0;
    for (const [command, args] of silent)
      pending.push(
        bridge
          .call(command, args, 300)
          .catch(() => null)
          .then((answer) => (tooMany(answer) ? refused++ : silentSettled++)),
      );
    await until(async () => (await standIn.requests()).length >= 4, "the first silent requests at the service");
    for (const [command, args] of [
      ["soundswitch_sends", { path: join(root, "no-project") }],
      ["soundswitch_look_slots", { path: join(root, "no-project") }],
      ["list_recordings", {}],
      ["gdtf_share_status", {}],
      ["list_user_fixtures", {}],
    ]) {
      // the silent ones wait a minute: each of these answers while all twelve still wait
      const answer = await bridge.call(command, args, 300);
      t.diagnostic(`${command} beside 12 silent requests: ${answer.status}`);
      assert.equal(silentSettled, 0, `${command} answered only after a silent request ended`);
    }
    await until(() => refused === 4, "the four calls past their lanes' queues refused");

    // A show with 100,000 recordings: counted and deleted beside the loop.
    const made = await bridge.call("create_show", { name: "Bulk" });
    assert.equal(made.status, 200, JSON.stringify(made.body));
    const bulk = made.body.activeShow;
    const folder = made.body.recordingsDir;
    const small = join(root, "small.jsonl");
    writeFileSync(small, '[0,"ArtDmx",0,"AQ=="]\n[40,"ArtDmx",0,"Ag=="]\n');
    await bridge.choose(small);
    const one = await bridge.call("import_capture", { path: small, created: KNOWN_TIME });
    assert.equal(one.status, 200, JSON.stringify(one.body));
    const bytes = readFileSync(one.body.path);
    for (let i = 0; i < 100_000; i++) writeFileSync(join(folder, `take ${i}.lumikorec`), bytes);
    assert.equal((await bridge.call("switch_show", { id: made.body.shows.find((s) => s.id !== bulk).id })).status, 200);
    const counted = await watched(host, () => bridge.call("count_show_recordings", { id: bulk }));
    check("count_show_recordings of 100,000", counted);
    assert.deepEqual(counted.result, { status: 200, body: 100_001 });
    const deleted = await watched(host, () => bridge.call("delete_show", { id: bulk, deleteRecordings: true }));
    check("delete_show of 100,000 recordings", deleted);
    assert.equal(deleted.result.status, 200, JSON.stringify(deleted.result.body));
    assert.ok(!deleted.result.body.shows.some((s) => s.id === bulk));
    assert.ok(!existsSync(folder), "the recordings folder is gone");

    // Two recordings of 2,000,000 frames each played one after the other: never both held.
    const recordings = (await bridge.call("get_status")).body.recordingsDir;
    const files = ["large a.lumikorec", "large b.lumikorec"];
    mkdirSync(recordings, { recursive: true });
    for (const file of files) writeRecording(join(recordings, file), 2_000_000);
    for (const [i, file] of [...files, files[0]].entries()) {
      const played = await watched(host, () => bridge.call("play_recording", { file }));
      // The first holds one recording; a switch lets the old one go before it reads the new one.
      check(`play_recording of ${file}`, played, i === 0 ? 192 * MiB : 96 * MiB);
      assert.equal(played.result.status, 200, JSON.stringify(played.result.body));
      assert.equal(played.result.body.playback.file, file);
    }
    assert.equal((await bridge.call("stop_playback")).status, 200);

    // Arguments past a command's limit are refused before they are read; long ones are read beside the loop.
    for (const [command, size] of [
      ["get_status", MiB + 1],
      ["save_show", 16 * MiB + 64 * 1024 + 1],
      ["soundswitch_send_autoloops", 8 * MiB + 1],
    ]) {
      const text = JSON.stringify({ pad: "x".repeat(size) });
      const refused = await bridge.send(command, text).catch(() => ({ status: "cut" }));
      assert.ok(refused.status === 413 || refused.status === "cut", `${command} with ${size} bytes: ${refused.status}`);
    }
    const tracks = JSON.stringify({ path: join(root, "no-project"), autoloops: [{ id: "x", tracks: Array.from({ length: 1_000_000 }, () => [0, 0]) }] });
    assert.ok(tracks.length < 8 * MiB);
    const before = residentBytes(host.child.pid);
    const long = await watched(host, () => bridge.send("soundswitch_send_autoloops", tracks));
    check("a send of 1,000,000 tracks", long);
    assert.equal(long.result.status, 422);
    // The memory the refused call took goes back to the system.
    let back = Infinity;
    await until(() => (back = residentBytes(host.child.pid) - before) <= 64 * MiB, "the refused send's memory back", 10).catch(() => {});
    t.diagnostic(`after the refused send: resident memory ${Math.round(back / MiB)} MiB above where it was`);
    assert.ok(back <= 64 * MiB, `the refused send kept ${Math.round(back / MiB)} MiB`);

    // Twelve pages read a SoundSwitch project at once: its venues file at the largest it may be, and ten times that
    // (refused). The files are read, and their answers built and sent, beside the loop, a few at a time.
    for (const [size, answered] of [
      [64 * MiB, 200],
      [640 * MiB, 422],
    ]) {
      const project = join(root, `project ${size}`);
      mkdirSync(project);
      const venues = openSync(join(project, "SoundSwitchVenues.bin"), "w");
      writeSync(venues, Buffer.from("venues"));
      ftruncateSync(venues, size);
      closeSync(venues);
      const read = await watched(host, () => timedCalls(Array.from({ length: 12 }, () => () => bridge.call("soundswitch_read", { path: project }))));
      // each read's own length: a loop that read the files itself would turn once for as long as one of them
      const shortest = Math.min(...read.result.map((r) => r.length));
      check(`twelve soundswitch_read of ${size / MiB} MiB at once`, { ...read, length: shortest }, 384 * MiB);
      for (const { answer, length } of read.result) {
        if (answer.status !== answered) assert.fail(`${answer.status}: ${JSON.stringify(answer.body)?.slice(0, 200)}`);
        if (answered === 200) {
          assert.ok(answer.body, `a read's answer, ${length} ms from its call, was not read whole: ${answer.unread}`);
          assert.equal(answer.body.venuesSize, size);
          assert.equal(Buffer.from(answer.body.venues.subarray(0, 6)).toString(), "venues");
        }
      }
    }
  } finally {
    await standIn.stop();
    await started.close();
    await Promise.all(pending);
  }
});

test("stopping, replacing or leaving a large recording's playback holds neither the loop nor the status", { skip, timeout: scaled(300_000) }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-playback-"));
  const started = await startForChromium({ program, home: join(root, "home"), chromium: false, mainWindow: "away" });
  const { host } = started;
  const bridge = client(host, "playback");
  const asker = client(host, "status");
  try {
    // A show to leave for, then back to the first one, whose recordings are played.
    const first = (await bridge.call("get_status")).body.activeShow;
    const other = await bridge.call("create_show", { name: "Elsewhere" });
    assert.equal(other.status, 200, JSON.stringify(other.body));
    const back = await bridge.call("switch_show", { id: first });
    assert.equal(back.status, 200, JSON.stringify(back.body));
    const recordings = back.body.recordingsDir;
    mkdirSync(recordings, { recursive: true });
    // A long session's recording of 8,000,000 frames (a recording holds up to 8,388,608), held whole while it plays:
    // letting it go frees 8,000,000 blocks.
    const long = "long session.lumikorec";
    writeRecording(join(recordings, long), 8_000_000);
    writeRecording(join(recordings, "short.lumikorec"), 10_000);
    const play = async (file) => {
      const played = await bridge.call("play_recording", { file });
      assert.equal(played.status, 200, JSON.stringify(played.body));
      return played.body;
    };
    // The status asked all the while from a page of its own: a lock it waits for holds a turn of the loop as long.
    const askingStatus = async (work) => {
      let done = false;
      let slowest = 0;
      const asking = (async () => {
        while (!done) {
          const asked = performance.now();
          assert.equal((await asker.call("get_status")).status, 200);
          slowest = Math.max(slowest, performance.now() - asked);
        }
      })();
      try {
        const began = performance.now();
        const answer = await work();
        return { answer, took: performance.now() - began, slowest };
      } finally {
        done = true;
        await asking;
      }
    };
    const steps = [
      ["stop_playback", () => bridge.call("stop_playback"), (a) => assert.equal(a.body.playback, null)],
      ["play_recording of another", () => bridge.call("play_recording", { file: "short.lumikorec" }), (a) => assert.equal(a.body.playback?.file, "short.lumikorec")],
      ["switch_show", () => bridge.call("switch_show", { id: other.body.activeShow }), (a) => assert.equal(a.body.playback, null)],
    ];
    const turns = [];
    for (const [name, work, checkAnswer] of steps) {
      await play(long);
      const done = await underWatchdog(host, () => askingStatus(work));
      const { answer, took, slowest } = done.result;
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      checkAnswer(answer);
      t.diagnostic(`${name}: ${Math.round(took)} ms, the loop's longest turn ${Math.round(done.longest)} ms, the slowest status ${Math.round(slowest)} ms`);
      turns.push([name, done.longest, took]);
    }
    for (const [name, longest, took] of turns) loopKeptTurning(name, longest, took);
  } finally {
    await started.close();
  }
});

test("an Art-Net flood of 4,096 universes never holds the loop, and a page that never reads holds one batch", { skip, timeout: scaled(300_000) }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-flood-"));
  const started = await startForChromium({ program, home: join(root, "home"), chromium: false, mainWindow: "away" });
  const { host } = started;
  const sender = createSocket("udp4");
  try {
    const page = client(host, "flood");
    assert.equal((await page.call("subscribe_dmx", { onFrames: "__CHANNEL__:1" })).status, 200);
    await page.call("set_dmx_every_frame", { on: true });
    // Forty rounds over every universe, each round's values new; sent as fast as this machine sends (Art-Net is
    // unauthenticated UDP: any sender on the network may do so).
    const data = Buffer.alloc(512);
    const flood = async () => {
      for (let round = 0; round < 40; round++) {
        data.fill(round * 12 + 1);
        const sent = [];
        for (let universe = 0; universe < 4096; universe++) sent.push(new Promise((r) => sender.send(artDmx(round + 1, universe, data), 6454, "127.0.0.1", r)));
        await Promise.all(sent);
      }
      // Until the last round is in the program's store: a status answers the universes it has.
      await until(async () => (await page.call("get_status")).status === 200, "the program answering after the flood");
    };
    const flooded = await underWatchdog(host, flood);
    t.diagnostic(`163,840 packets: ${Math.round(flooded.length)} ms, the loop's longest turn ${Math.round(flooded.longest)} ms; resident memory +${Math.round(flooded.grown / MiB)} MiB`);
    loopKeptTurning("an Art-Net flood", flooded.longest, flooded.length);
    assert.ok(flooded.grown < 48 * MiB, `the flood grew the program by ${Math.round(flooded.grown / MiB)} MiB`);
  } finally {
    sender.close();
    await started.close();
  }
});
