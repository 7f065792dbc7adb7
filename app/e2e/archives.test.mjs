// Crafted GDTF archives in the real program (the test build, against the
// stand-in service) through the loopback host: picked as a fixture file and
// downloaded from GDTF Share, alone and four at once, each is refused in a few
// words, so memory hardly grows. Those whose end records could be read more
// than one way are refused before their central directory is read, a
// real-size one (1,300,000 entries, 117 MB) among them; one of 16 KB whose
// description is 16 MiB of a character XML forbids once its description is
// read, never answered as 96 MiB of JSON text. After the reads the memory they
// took goes back to the system.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { archive, controlCharactersArchive } from "./gdtf-archives.mjs";
import { answerOf, residentBytes, standInEnvironment, startForChromium, startServiceStandIn, underWatchdog } from "./lib.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;
const have = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
const missing = ["openssl", "python3"].filter((t) => !have(t));
const skip = !program ? "LUMIKO_TEST_PROGRAM not set" : missing.length ? `missing: ${missing.join(", ")}` : false;

const MiB = 1024 * 1024;
const DESCRIPTION = Buffer.from('<?xml version="1.0"?><GDTF DataVersion="1.1"><FixtureType Name="Spot"/></GDTF>');

/** An end record announcing `entries` entries in a directory of `size` bytes at 0. */
function endRecord(entries, size) {
  const out = Buffer.alloc(22);
  out.writeUInt32LE(0x06054b50, 0);
  out.writeUInt16LE(entries, 8);
  out.writeUInt16LE(entries, 10);
  out.writeUInt32LE(size, 12);
  return out;
}

const END_RECORDS = "more than one end record|its end record isn't at its end|its Zip64 end record isn't where its locator says";

/** The crafted archives, by what is wrong with them, with the words that say so; the last is the real-size one. */
function craftedArchives() {
  const small = [["description.xml", DESCRIPTION], ["a", Buffer.alloc(0)], ["b", Buffer.alloc(0)]];
  const base = archive(small);
  const zip64 = archive(small, { zip64: true });
  // The locator points at a Zip64 record inside the first entry's data.
  const pointed = Buffer.from(zip64);
  pointed.writeBigUInt64LE(30n + 15n, zip64.length - 22 - 20 + 8);
  const many = [["description.xml", DESCRIPTION]];
  for (let i = 1; i < 1_300_000; i++) many.push([`m/${i}`, Buffer.alloc(0)]);
  return [
    ["an end record in the comment", archive(small, { comment: endRecord(1, 100) }), END_RECORDS],
    ["two end records", Buffer.concat([base, base.subarray(base.length - 22)]), END_RECORDS],
    ["a comment length short of the end", Buffer.concat([base, Buffer.from("trailing")]), END_RECORDS],
    ["a Zip64 locator pointing away from its record", pointed, END_RECORDS],
    ["16 KB whose description is 16 MiB of U+0001", controlCharactersArchive(), "its description holds characters XML doesn't allow"],
    ["1,300,000 entries, a Zip64 archive whose comment is an end record of one", archive(many, { zip64: true, comment: endRecord(1, 100) }), END_RECORDS],
  ];
}

function client(host) {
  const headers = { Cookie: `lumiko-token=${host.token}`, "Lumiko-Page": `archives-${process.pid}`, "Lumiko-Window": "main", "Content-Type": "application/json" };
  const call = async (command, args = {}) =>
    answerOf(await fetch(`${host.origin}/__ipc/invoke`, { method: "POST", headers: { ...headers, "Lumiko-Command": command }, body: JSON.stringify(args), signal: AbortSignal.timeout(300_000) }));
  return {
    call,
    async choose(paths) {
      for (const path of paths) {
        const queued = await fetch(`${host.origin}/__test/file-dialog`, { method: "POST", headers, body: JSON.stringify({ answer: path }) });
        assert.equal(queued.status, 200);
        assert.equal((await call("plugin:dialog|open", { options: {} })).status, 200);
      }
    },
  };
}

test("crafted GDTF archives are refused in a few words, picked or downloaded, and memory goes back", { skip, timeout: 600_000 }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-archives-"));
  const samples = join(root, "samples");
  mkdirSync(samples);
  const crafted = craftedArchives();
  // The stand-in serves crafted-<i>.gdtf of its samples folder as rid 200 + i.
  crafted.forEach(([, bytes], i) => writeFileSync(join(samples, `crafted-${i}.gdtf`), bytes));
  const standIn = await startServiceStandIn(join(root, "stand-in"), samples);
  const home = join(root, "home");
  const started = await startForChromium({ program, home, env: standInEnvironment(home, standIn), chromium: false, mainWindow: "away" });
  const bridge = client(started.host);
  const pid = started.host.child.pid;
  try {
    const paths = crafted.map((_, i) => join(samples, `crafted-${i}.gdtf`));
    await bridge.choose(paths);
    const refused = (answer, name, detail) => {
      const words = JSON.stringify(answer.body);
      assert.equal(answer.status, 422, `${name}: ${answer.status}, ${words.length} characters: ${words.slice(0, 200)}`);
      assert.match(words, new RegExp(`this GDTF file is damaged \\((${detail})\\)`), name);
    };
    const before = residentBytes(pid);
    for (const [via, read, growth] of [
      ["picked", (i) => bridge.call("read_fixture_file", { path: paths[i] }), 100 * MiB],
      // A download holds the file's bytes while it is judged (the real-size one 117 MB, twice over while its buffer
      // grows); reading its directory took another 480 MB.
      ["downloaded", (i) => bridge.call("gdtf_share_download", { rid: 200 + i }), 100 * MiB + 2 * crafted.at(-1)[1].length],
    ]) {
      for (const [i, [name, , detail]] of crafted.entries()) {
        const { result, grown } = await underWatchdog(started.host, () => read(i), { askSeconds: 30 });
        t.diagnostic(`${name}, ${via}: resident memory +${Math.round(grown / MiB)} MiB`);
        refused(result, name, detail);
        assert.ok(grown < growth, `${name}, ${via}: resident memory grew by ${Math.round(grown / MiB)} MiB`);
      }
      const last = crafted.length - 1;
      const { result, grown } = await underWatchdog(started.host, () => Promise.all([0, 1, 2, last].map(read)), { askSeconds: 30 });
      t.diagnostic(`four at once, ${via}: resident memory +${Math.round(grown / MiB)} MiB`);
      result.forEach((answer, k) => refused(answer, `four at once, ${via}, ${k}`, END_RECORDS));
      assert.ok(grown < growth + (via === "downloaded" ? 3 * MiB : 0), `four at once, ${via}: resident memory grew by ${Math.round(grown / MiB)} MiB`);
    }
    // What the reads took goes back to the system.
    let kept = Infinity;
    for (let i = 0; i < 100 && kept > 64 * MiB; i++) {
      await new Promise((r) => setTimeout(r, 100));
      kept = residentBytes(pid) - before;
    }
    t.diagnostic(`after the reads: resident memory ${Math.round(kept / MiB)} MiB above where it was`);
    assert.ok(kept <= 64 * MiB, `the archive reads kept ${Math.round(kept / MiB)} MiB`);
  } finally {
    await standIn.stop();
    await started.close();
    rmSync(root, { recursive: true, force: true });
  }
});
