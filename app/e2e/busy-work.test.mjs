// Long file work and many calls at once in the real program (the test build) through the loopback host, with a
// watchdog asking get_status on a connection of its own:
//  - four saves of a show of 90,000 fixtures (each may run on another thread of the pool) give back the memory
//    they took;
//  - a show of 60,000 fixtures loaded, saved and duplicated, one past the size cap refused, and a show made with a
//    stage of almost 1 MiB: the event loop's longest turn stays far below the work's own length (the show store is
//    not held through the file work);
//  - sixteen loads of that show at once share one read, and the window's calls past its bound are refused;
//  - 48 counts of a show's 20,000 recordings beside a save: shared, bounded, and the save answers;
//  - a page may speak only for one of the program's windows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerOf, freshHome, largeShow, longestLoopTurn, residentBytes, scaled, startForChromium, underWatchdog, until } from "./lib.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;
const skip = !program ? "LUMIKO_TEST_PROGRAM not set" : false;
const MiB = 1024 * 1024;
const TOO_MANY = "Too many requests are waiting. Try again in a few minutes.";
const TOO_LARGE = "This show is larger than 16 MiB and can't be saved. The last saved version is kept.";

function client(host, page, window = "main") {
  const headers = {
    Cookie: `lumiko-token=${host.token}`,
    "Lumiko-Page": `${page}-${process.pid}`,
    "Lumiko-Window": window,
    "Content-Type": "application/json",
  };
  return {
    async call(command, args = {}, seconds = 300) {
      const r = await fetch(`${host.origin}/__ipc/invoke`, {
        method: "POST",
        headers: { ...headers, "Lumiko-Command": command },
        body: JSON.stringify(args),
        signal: AbortSignal.timeout(scaled(seconds * 1000)),
      });
      return answerOf(r).catch(() => ({ status: r.status, body: null }));
    },
    /** The call and how long it took to answer, in ms. */
    async timed(command, args) {
      const started = performance.now();
      const answer = await this.call(command, args);
      return { answer, took: performance.now() - started };
    },
  };
}

/** A recording file of one DMX frame. */
function oneFrameRecording() {
  const meta = Buffer.from(JSON.stringify({ name: "take", created: "2026-06-01T12:00:00.000Z", source: "live", appVersion: "0.0.0" }));
  const head = Buffer.alloc(14);
  head.write("LUMIKO\0\0", 0, "latin1");
  head.writeUInt16LE(1, 8);
  head.writeUInt32LE(meta.length, 10);
  const frame = Buffer.alloc(16);
  frame.writeUInt16LE(0, 4);
  frame.writeUInt16LE(8, 6);
  return Buffer.concat([head, meta, frame]);
}

test("show file work, shared and bounded calls and window labels", { skip, timeout: scaled(600_000) }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-busy-"));
  const home = join(root, "home");
  const started = await startForChromium({
    program,
    home,
    env: freshHome(home),
    chromium: false,
    mainWindow: "away",
  });
  const { host } = started;
  const bridge = client(host, "busy");
  try {
    const status = (await bridge.call("get_status")).body;
    const id = status.activeShow;

    await t.test("large saves give their memory back", async () => {
      const show = largeShow(90_000);
      const before = residentBytes(host.child.pid);
      for (let i = 0; i < 4; i++) {
        const saved = await bridge.call("save_show", { id, show: { ...show, version: 2 + i } });
        assert.equal(saved.status, 200, JSON.stringify(saved.body));
      }
      let kept = Infinity;
      await until(() => (kept = residentBytes(host.child.pid) - before) <= 48 * MiB, "the saves' memory back", 20).catch(() => {});
      t.diagnostic(`four saves of a show of 90,000 fixtures: resident memory ${Math.round(kept / MiB)} MiB above where it was`);
      assert.ok(kept <= 48 * MiB, `the saves kept ${Math.round(kept / MiB)} MiB`);
    });

    await t.test("a show's file work never holds the loop", async () => {
      const show = largeShow(60_000);
      const tooLarge = largeShow(100_000);
      assert.ok(JSON.stringify(tooLarge, null, 2).length > 16 * MiB && JSON.stringify(tooLarge).length < 16 * MiB);
      assert.equal((await bridge.call("save_show", { id, show })).status, 200);
      // A new show's first stage as large as a call may carry.
      let fixtures = 9_000;
      while (JSON.stringify({ name: "Staged", stage: largeShow(fixtures + 100) }).length < MiB - 1024) fixtures += 100;
      const stage = largeShow(fixtures);
      const made = (name) => (a) => {
        assert.equal(a.status, 200, JSON.stringify(a.body)?.slice(0, 200));
        assert.equal(a.body.shows.find((s) => s.id === a.body.activeShow)?.name, name);
      };
      const rounds = [
        ["load_show", { id }, (a) => assert.equal(a.body?.fixtures?.length, 60_000)],
        ["save_show", { id, show: { ...show, version: 3 } }, (a) => assert.equal(a.status, 200, JSON.stringify(a.body))],
        ["save_show", { id, show: tooLarge }, (a) => assert.deepEqual(a, { status: 422, body: TOO_LARGE })],
        ["load_show", { id }, (a) => assert.equal(a.body?.version, 3)],
        ["create_show", { name: "Staged", stage }, made("Staged")],
        ["duplicate_show", { id, name: "Copy" }, made("Copy")],
      ];
      const { result } = await underWatchdog(host, async () => {
        const seen = [];
        for (const [command, args, check] of rounds) {
          await longestLoopTurn(host, { reset: true });
          const { answer, took } = await bridge.timed(command, args);
          check(answer);
          seen.push({ command, took, turn: await longestLoopTurn(host) });
        }
        return seen;
      }, { askSeconds: 60 });
      const copied = (await bridge.call("get_status")).body;
      const copy = copied.shows.find((s) => s.name === "Copy").id;
      assert.equal((await bridge.call("load_show", { id: copy })).body?.fixtures?.length, 60_000);
      assert.equal((await bridge.call("load_show", { id: copied.shows.find((s) => s.name === "Staged").id })).body?.fixtures?.length, fixtures);
      for (const { command, took, turn } of result) {
        t.diagnostic(`${command}: ${Math.round(took)} ms; the loop's longest turn meanwhile ${Math.round(turn)} ms`);
        // A loop that waited for the store through the work has a turn about as long as the work.
        assert.ok(turn < took / 2, `${command} took ${Math.round(took)} ms and held the loop for ${Math.round(turn)} ms`);
      }
    });

    await t.test("sixteen loads at once share one read; the window's calls past its bound are refused", async () => {
      // Each answer is kept as its status and its count of fixtures (or its error) only.
      const load = () => bridge.call("load_show", { id }).then((a) => ({ status: a.status, body: a.status === 200 ? { fixtures: { length: a.body.fixtures.length } } : a.body }));
      const { result, grown } = await underWatchdog(host, () => Promise.all(Array.from({ length: 16 }, load)), { askSeconds: 60 });
      t.diagnostic(`sixteen loads: resident memory +${Math.round(grown / MiB)} MiB`);
      const loaded = result.filter((a) => a.status === 200);
      const refused = result.filter((a) => a.status === 422);
      assert.equal(loaded.length + refused.length, 16);
      for (const a of loaded) assert.equal(a.body.fixtures.length, 60_000);
      for (const a of refused) assert.equal(a.body, TOO_MANY);
      assert.ok(refused.length >= 1, "no call was refused");
      // Each read holds the text and the parsed show (about 300 MiB for this one); sixteen of them 2.6 GiB.
      assert.ok(grown < 1024 * MiB, `resident memory grew by ${Math.round(grown / MiB)} MiB`);
    });

    await t.test("48 counts of 20,000 recordings beside a save: shared, bounded, and the save answers", async () => {
      const made = await bridge.call("create_show", { name: "Bulk" });
      assert.equal(made.status, 200, JSON.stringify(made.body));
      const bulk = made.body.activeShow;
      mkdirSync(made.body.recordingsDir, { recursive: true });
      const recording = oneFrameRecording();
      for (let i = 0; i < 20_000; i++) writeFileSync(join(made.body.recordingsDir, `take ${i}.lumikorec`), recording);
      const counts = Array.from({ length: 48 }, () => bridge.call("count_show_recordings", { id: bulk }));
      const saved = await bridge.call("save_show", { id: bulk, show: { version: 1, name: "Bulk" } });
      assert.equal(saved.status, 200, JSON.stringify(saved.body));
      const answers = await Promise.all(counts);
      for (const a of answers) assert.ok((a.status === 200 && a.body === 20_000) || (a.status === 422 && a.body === TOO_MANY), JSON.stringify(a));
      assert.ok(answers.some((a) => a.status === 422), "no count was refused");
    });

    await t.test("a page speaks only for one of the program's windows", async () => {
      for (const [window, answered] of [
        ["main", 200],
        ["ghost", 403],
        ["main-2", 403],
        ["bad label!", 403],
      ]) {
        const r = await fetch(`${host.origin}/__ipc/invoke`, {
          method: "POST",
          headers: { Cookie: `lumiko-token=${host.token}`, "Lumiko-Page": `label-${window.length}`, "Lumiko-Window": window, "Lumiko-Command": "get_status", "Content-Type": "application/json" },
          body: "{}",
        });
        await r.arrayBuffer();
        assert.equal(r.status, answered, window);
      }
    });
  } finally {
    await started.close();
  }
});
