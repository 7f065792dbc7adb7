// How long another page's SoundSwitch project read waits beside pages whose readers stop reading, and a fresh
// page's read after many callers of queued reads have gone: the real program through the loopback host, with its
// own limits, reading a project whose venues file is 60 MiB.
//   1. three pages with one reader each, then two pages with two each, that take an answer's first byte and then
//      read nothing (a receive buffer of 4 KiB, from Python): the time another page's read takes to answer;
//   2. 56 connections from two pages ask the project and close at once: the time a fresh page's read then takes;
//   3. sixteen pages (as many as the blocking pool has threads) load a show of 2 MiB and read nothing of it: the
//      time another page's project read takes.
//   scripts/own-namespace.sh xvfb-run -a node bench/stalled_reads.mjs build/<dir>/app/desktop/lumiko
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { answerOf, callText, freshHome, stalledReader as stalledCall, startForChromium } from "../app/e2e/lib.mjs";

const [program] = process.argv.slice(2);
if (!program) {
  console.error("usage: stalled_reads.mjs <lumiko binary>");
  process.exit(2);
}
const MiB = 1024 * 1024;

const root = mkdtempSync(join(tmpdir(), "lumiko-stalled-reads-"));
const project = join(root, "project");
mkdirSync(project);
const venues = Buffer.alloc(60 * MiB);
for (let i = 0; i < venues.length; i += 4) venues.writeUInt32LE((i * 2654435761) >>> 0, i);
writeFileSync(join(project, "SoundSwitchVenues.bin"), venues);

const started = await startForChromium({ program, home: join(root, "home"), env: freshHome(join(root, "home")), chromium: false });
const { host } = started;

/** A call whose reader takes its answer's first byte and no more: { stop, reading }, the second once it has it. */
const stalledReader = (page, command = "soundswitch_read", args = { path: project }) => stalledCall(host, command, args, page);

async function call(command, args, page) {
  const r = await fetch(`${host.origin}/__ipc/invoke`, {
    method: "POST",
    headers: {
      Cookie: `lumiko-token=${host.token}`,
      "Lumiko-Page": page,
      "Lumiko-Window": "main",
      "Lumiko-Command": command,
      "Content-Type": "application/json",
    },
    body: JSON.stringify(args),
  });
  return answerOf(r);
}

async function read(page) {
  const asked = performance.now();
  const answer = await call("soundswitch_read", { path: project }, page);
  return { status: answer.status, size: answer.body?.venuesSize, seconds: (performance.now() - asked) / 1000 };
}

try {
  console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
  for (const [name, pages] of [
    ["three pages with one stalled reader each", [1, 1, 1]],
    ["two pages with two stalled readers each", [2, 2]],
  ]) {
    const readers = pages.flatMap((count, page) => Array.from({ length: count }, () => stalledReader(`stalled-${name.length}-${page}`)));
    // the answers that found a place are on their way (three of them), the others wait
    let reading = 0;
    readers.forEach((r) => r.reading.then(() => reading++, () => {}));
    while (reading < Math.min(readers.length, 3)) await new Promise((resolve) => setTimeout(resolve, 50));
    const other = await read(`other-${name.length}`);
    console.log(`${name}: another page's read ${other.status} (${other.size} bytes) after ${other.seconds.toFixed(1)} s`);
    await Promise.all(readers.map((r) => r.stop()));
  }

  const sockets = [];
  for (let i = 0; i < 56; i++) {
    const socket = connect({ host: new URL(host.origin).hostname, port: Number(new URL(host.origin).port) });
    socket.on("error", () => {});
    await new Promise((resolve) => socket.write(callText(host, "soundswitch_read", { path: project }, `gone-${i % 2}`), resolve));
    sockets.push(socket);
  }
  for (const socket of sockets) socket.destroy();
  const fresh = await read("fresh");
  console.log(`56 callers gone: a fresh page's read ${fresh.status} (${fresh.size} bytes) after ${fresh.seconds.toFixed(1)} s`);

  const id = (await call("get_status", {}, "shows")).body.activeShow;
  await call("save_show", { id, show: { version: 15, pad: "x".repeat(2 * MiB) } }, "shows");
  const loads = Array.from({ length: 16 }, (_, i) => stalledReader(`load-${i}`, "load_show", { id }));
  await Promise.all(loads.map((r) => r.reading));
  const beside = await read("beside-loads");
  console.log(`16 stalled show loads: another page's read ${beside.status} (${beside.size} bytes) after ${beside.seconds.toFixed(1)} s`);
  await Promise.all(loads.map((r) => r.stop()));
} finally {
  await started.close();
  rmSync(root, { recursive: true, force: true });
}
