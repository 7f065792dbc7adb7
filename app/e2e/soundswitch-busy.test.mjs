// SoundSwitch reads and sends under load in the real program (the test build) through the loopback host, on a
// copy of a real project whose venues file is grown to 60 MiB:
//  - 48 look slot lists asked at once by one page, held by the test build while they read (LUMIKO_TEST_READ_HOLD):
//    those past the window's bound are refused, and a look send and its undo answer while the others still wait;
//  - the same 48 beside a look send, not held: the loop keeps turning and the memory they took goes back;
//  - two readers that stop reading their project's answer hold no turn of the large reads: the history, a picked
//    fixture file and another project read answer while those two still read nothing;
//  - readers that stop reading, of one page, of two pages two each or of three pages one each, hold no place of
//    another page's project read: it answers while they still read nothing;
//  - project reads whose callers have closed their connections while the reads waited are never read.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answerOf,
  findBelow,
  freshHome,
  loopKeptTurning,
  residentBytes,
  callText,
  scaled,
  stalledReader,
  startForChromium,
  underWatchdog,
  until,
} from "./lib.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;
const graft = process.env.LUMIKO_GRAFT_PROJECT;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");
const skip =
  (!program && "LUMIKO_TEST_PROGRAM not set") ||
  (!graft && "LUMIKO_GRAFT_PROJECT not set") ||
  (!(samples && existsSync(join(samples, "c05e3be"))) && `SoundSwitch samples not found at ${samples}`);
const MiB = 1024 * 1024;
const TOO_MANY = "Too many requests are waiting. Try again in a few minutes.";

function headers(host, command, page) {
  return {
    Cookie: `lumiko-token=${host.token}`,
    "Lumiko-Page": `${page}-${process.pid}`,
    "Lumiko-Window": "main",
    "Lumiko-Command": command,
    "Content-Type": "application/json",
  };
}

function client(host, page) {
  return {
    async call(command, args = {}, seconds = 300) {
      const r = await fetch(`${host.origin}/__ipc/invoke`, {
        method: "POST",
        headers: headers(host, command, page),
        body: JSON.stringify(args),
        signal: AbortSignal.timeout(scaled(seconds * 1000)),
      });
      return answerOf(r).catch(() => ({ status: r.status, body: null }));
    },
  };
}

/** A call whose reader stops reading after the answer's first byte; resolves { stop } then. */
async function stalledCall(host, command, args, page) {
  const reader = stalledReader(host, command, args, page);
  await reader.reading.catch(async (error) => {
    await reader.stop();
    throw error;
  });
  return reader;
}

/** A call sent on a connection of its own that its caller then closes: { sent, close }. */
function callThenHangUp(host, command, args, page) {
  const url = new URL(host.origin);
  const socket = connect({ host: url.hostname, port: Number(url.port) });
  socket.on("error", () => {});
  const sent = new Promise((resolve, reject) => socket.write(callText(host, command, args, page), (error) => (error ? reject(error) : resolve())));
  const close = () => new Promise((resolve) => (socket.closed ? resolve() : (socket.once("close", resolve), socket.destroy())));
  return { sent, close };
}

test("SoundSwitch reads and sends under load", { skip, timeout: scaled(600_000) }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-soundswitch-busy-"));
  const project = join(root, "project");
  const { venue, cell } = JSON.parse(execFileSync(graft, [join(samples, "c05e3be"), project, "60"], { encoding: "utf8" }));
  const home = join(root, "home");
  const hold = join(root, "hold");
  mkdirSync(hold);
  // A large answer has ten minutes to go out, and may stand still as long: longer than any of the waits below.
  const env = { ...freshHome(home), LUMIKO_TEST_READ_HOLD: hold, LUMIKO_LOOPBACK_ANSWER_SECONDS: "600", LUMIKO_LOOPBACK_IDLE_SECONDS: "600" };
  const started = await startForChromium({ program, home, env, chromium: false });
  const { host } = started;
  const reads = client(host, "reads");
  const sender = client(host, "sender");
  const looks = (slot) => [{ venue, slot, name: "Warm", fadeIn: 1, lights: [{ cell, intensity: 1 }] }];
  const fresh = residentBytes(host.child.pid);
  const stalled = [];
  try {
    await t.test("held slot lists: the window's bound refuses some, and a send and its undo never wait for them", async () => {
      const answers = [];
      const pending = Array.from({ length: 48 }, () =>
        reads.call("soundswitch_look_slots", { path: project, venue }).then((answer) => answers.push(answer)),
      );
      try {
        await until(() => answers.some((a) => a.status === 422), "a slot list refused");
        await until(() => existsSync(join(hold, "held")), "a slot list held while it reads");
        for (const a of answers) assert.deepEqual(a, { status: 422, body: TOO_MANY });

        const sent = await sender.call("soundswitch_send_looks", { path: project, looks: looks(40) });
        assert.equal(sent.status, 200, JSON.stringify(sent.body));
        assert.deepEqual(sent.body, [{ slot: 40, replaced: false, position: null }]);
        const { atMs } = JSON.parse(readFileSync(findBelow(env.XDG_DATA_HOME, "log.json"), "utf8")).sends.at(-1);
        const undone = await sender.call("soundswitch_undo_send", { path: project, atMs, force: false });
        assert.equal(undone.status, 200, JSON.stringify(undone.body));
        assert.equal(undone.body.atMs, atMs);
        assert.ok(answers.every((a) => a.status === 422), "a held slot list answered before the send and its undo");
      } finally {
        // the reads go on (also after a failed check), and every one answers before the next test
        writeFileSync(join(hold, "go"), "");
        await Promise.all(pending);
      }
      const listed = answers.filter((a) => a.status === 200);
      t.diagnostic(`48 held slot lists: ${48 - listed.length} refused, ${listed.length} waiting through the send and its undo`);
      assert.ok(listed.length >= 1, "no slot list was answered");
      for (const a of listed) assert.deepEqual(a.body.map((slot) => slot.number), Array.from({ length: 128 }, (_, i) => i + 1));
    });

    await t.test("48 slot lists beside a look send: the loop turns, and their memory goes back", async () => {
      const { result, longest, length, grown } = await underWatchdog(host, async () => {
        const pending = Array.from({ length: 48 }, () => reads.call("soundswitch_look_slots", { path: project, venue }));
        const asked = performance.now();
        const sent = await sender.call("soundswitch_send_looks", { path: project, looks: looks(41) });
        const took = performance.now() - asked;
        return { sent, took, answers: await Promise.all(pending) };
      });
      const refused = result.answers.filter((a) => a.status === 422).length;
      t.diagnostic(
        `a look send beside 48 slot lists: ${Math.round(result.took)} ms, ${refused} lists refused; the loop's longest turn ` +
          `${Math.round(longest)} ms of ${Math.round(length)} ms; resident memory +${Math.round(grown / MiB)} MiB at most`,
      );
      loopKeptTurning("48 slot lists beside a look send", longest, length);
      assert.equal(result.sent.status, 200, JSON.stringify(result.sent.body));
      for (const a of result.answers) assert.ok(a.status === 200 || (a.status === 422 && a.body === TOO_MANY), JSON.stringify(a).slice(0, 200));
      // What the reads and the send took goes back to the system: the program ends near where it started.
      let kept = Infinity;
      await until(() => (kept = residentBytes(host.child.pid) - fresh) <= 64 * MiB, "the memory back", 20).catch(() => {});
      t.diagnostic(`afterwards: resident memory ${Math.round(kept / MiB)} MiB above the program's start`);
      assert.ok(kept <= 64 * MiB, `the program kept ${Math.round(kept / MiB)} MiB`);
    });

    await t.test("two readers that stop reading a project's answer hold no turn of the large reads", async () => {
      // Larger than what the connections' buffers take, small enough to be read in moments.
      const small = join(root, "small project");
      execFileSync(graft, [join(samples, "c05e3be"), small, "8"]);
      const fixture = join(root, "fixture.json");
      writeFileSync(fixture, JSON.stringify({ name: "Par" }));
      const queued = await fetch(`${host.origin}/__test/file-dialog`, { method: "POST", headers: headers(host, "", "reads"), body: JSON.stringify({ answer: fixture }) });
      assert.equal(queued.status, 200);
      assert.equal((await reads.call("plugin:dialog|open", { options: {} })).status, 200);

      // Both answers are on their way, and their readers read no more of them.
      for (const page of ["stalled-a", "stalled-b"]) stalled.push(await stalledCall(host, "soundswitch_read", { path: small }, page));
      const answered = [];
      for (const [command, args] of [
        ["soundswitch_sends", { path: small }],
        ["read_fixture_file", { path: fixture }],
        ["soundswitch_read", { path: small }],
      ])
        reads
          .call(command, args)
          .then((a) => answered.push({ command, status: a.status, body: a.status === 200 ? null : a.body }))
          .catch((error) => answered.push({ command, status: "no answer", body: String(error) }));
      await until(() => answered.length === 3, "the other reads answered while the two readers read nothing", 60);
      for (const a of answered) assert.equal(a.status, 200, `${a.command}: ${JSON.stringify(a.body)}`);
    });

    await t.test("three readers of one page that stop reading hold no place of another page's read", async () => {
      // The readers before let go of what they held.
      await Promise.all(stalled.splice(0).map((reader) => reader.stop()));
      const small = join(root, "small project");
      if (!existsSync(small)) execFileSync(graft, [join(samples, "c05e3be"), small, "8"]);
      const size = statSync(join(small, "SoundSwitchVenues.bin")).size;

      // One page asks three times and reads none of the answers: two are on their way, the third waits for them.
      const page = Array.from({ length: 3 }, () => stalledReader(host, "soundswitch_read", { path: small }, "stalled-page"));
      stalled.push(...page);
      await Promise.all(page.map((reader) => reader.asked));
      const reading = page.map(() => false);
      page.forEach((reader, i) => reader.reading.then(() => (reading[i] = true), () => {}));
      await until(() => reading.filter(Boolean).length >= 2, "two of the page's answers on their way", 60);

      let answer = null;
      reads
        .call("soundswitch_read", { path: small })
        .then((a) => (answer = a))
        .catch((error) => (answer = { status: "no answer", body: String(error) }));
      await until(() => answer, "another page's read answered beside the page whose readers read nothing", 60);
      assert.equal(answer.status, 200, JSON.stringify(answer.body)?.slice(0, 200));
      assert.equal(answer.body.venuesSize, size);
      assert.equal(answer.body.venues.length, size);

      // The page's third read waits for one of its own answers: once one of those readers is gone, it goes on.
      const waiting = reading.indexOf(false);
      assert.notEqual(waiting, -1, "the page's third read went on while two of its answers were on their way");
      await page[reading.indexOf(true)].stop();
      await until(() => reading[waiting], "the page's third read answered once one of its readers was gone", 60);
    });

    await t.test("readers of two or three pages that stop reading hold no place of another page's read", async () => {
      const small = join(root, "small project");
      if (!existsSync(small)) execFileSync(graft, [join(samples, "c05e3be"), small, "8"]);
      const size = statSync(join(small, "SoundSwitchVenues.bin")).size;
      for (const [name, pages] of [
        ["three pages with one reader each", [1, 1, 1]],
        ["two pages with two readers each", [2, 2]],
      ]) {
        await Promise.all(stalled.splice(0).map((reader) => reader.stop()));
        // Every place is taken by an answer on its way whose reader reads no more.
        const readers = pages.flatMap((count, i) =>
          Array.from({ length: count }, () => stalledReader(host, "soundswitch_read", { path: small }, `stalled-${pages.length}-${i}`)),
        );
        stalled.push(...readers);
        let onTheirWay = 0;
        for (const reader of readers) reader.reading.then(() => onTheirWay++, () => {});
        await until(() => onTheirWay === 3, `${name}: three answers on their way`, 60);

        let answer = null;
        client(host, `other-${pages.length}`)
          .call("soundswitch_read", { path: small })
          .then((a) => (answer = a))
          .catch((error) => (answer = { status: "no answer", body: String(error) }));
        await until(() => answer, `${name}: another page's read answered while the readers read nothing`, 60);
        if (answer.status !== 200) assert.fail(`${name}: ${answer.status}: ${JSON.stringify(answer.body)?.slice(0, 200)}`);
        assert.equal(answer.body.venuesSize, size);
        assert.equal(answer.body.venues.length, size);
      }
    });

    await t.test("project reads whose callers have gone while they waited are never read", async () => {
      await Promise.all(stalled.splice(0).map((reader) => reader.stop()));
      // Reads are held again while they read, each counted as it begins.
      rmSync(join(hold, "go"));
      writeFileSync(join(hold, "held"), "");
      const begun = () => readFileSync(join(hold, "held"), "utf8").length;
      // 56 calls of two pages: the first read begins (and is held), the others wait for their place or their turn.
      const callers = Array.from({ length: 56 }, (_, i) => callThenHangUp(host, "soundswitch_read", { path: project }, `gone-${i % 2}`));
      try {
        await Promise.all(callers.map((caller) => caller.sent));
        await until(() => begun() === 1, "the first read begun", 60);
      } finally {
        await Promise.all(callers.map((caller) => caller.close()));
      }
      // A fresh page asks the project; the held read then goes on.
      let answer = null;
      client(host, "fresh")
        .call("soundswitch_read", { path: project })
        .then((a) => (answer = a))
        .catch((error) => (answer = { status: "no answer", body: String(error) }));
      writeFileSync(join(hold, "go"), "");
      await until(() => answer, "the fresh page's read answered", 120);
      if (answer.status !== 200) assert.fail(`${answer.status}: ${JSON.stringify(answer.body)?.slice(0, 200)}`);
      assert.equal(answer.body.venuesSize, statSync(join(project, "SoundSwitchVenues.bin")).size);
      assert.equal(begun(), 2, "reads begun: the one begun before its caller went, and the fresh page's");
    });
  } finally {
    await Promise.all(stalled.map((reader) => reader.stop()));
    writeFileSync(join(hold, "go"), "");
    await started.close();
  }
});
