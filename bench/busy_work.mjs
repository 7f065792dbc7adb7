// The event loop and the blocking pool beside long show work, in the real program through the loopback host, with
// a watchdog asking get_status every 100 ms on a thread of its own:
//   1. one load_show and one save_show of a show of 60,000 fixtures (about 11 MiB stored), and a save refused past
//      the 16 MiB cap: each call's time and the longest get_status meanwhile;
//   2. sixteen load_show of that show at once: the time until the last answer, the answers refused, the resident
//      memory grown at the peak and kept afterwards;
//   3. 48 count_show_recordings of a show of 100,001 recordings at once, and a save_show of a small show beside them:
//      the time until the save answered, the counts refused.
// With the test build (LUMIKO_PROGRAM=build/<dir>/app/desktop/lumiko_test_program) it also reports the event loop's
// longest turn in each.
//   scripts/own-namespace.sh xvfb-run -a -s "-screen 0 1600x1000x24" node bench/busy_work.mjs build/<dir>/app/desktop/lumiko_test_program
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { answerOf, freshHome, largeShow, longestLoopTurn, residentBytes, startForChromium, underWatchdog } from "../app/e2e/lib.mjs";

const [program] = process.argv.slice(2);
if (!program) {
  console.error("usage: busy_work.mjs <lumiko or lumiko_test_program binary>");
  process.exit(2);
}
const MiB = 1024 * 1024;

const root = mkdtempSync(join(tmpdir(), "lumiko-busy-bench-"));
const home = join(root, "home");
const started = await startForChromium({ program, home, env: freshHome(home), chromium: false, mainWindow: "away" });
const { host } = started;
const call = async (command, args = {}) => {
  const r = await fetch(`${host.origin}/__ipc/invoke`, {
    method: "POST",
    headers: { Cookie: `lumiko-token=${host.token}`, "Lumiko-Page": "bench", "Lumiko-Window": "main", "Lumiko-Command": command, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return answerOf(r).catch(() => ({ status: r.status, body: null }));
};
const turn = async (reset) => longestLoopTurn(host, { reset }).catch(() => null);
const ms = (x) => (x === null ? "—" : `${Math.round(x)} ms`);
const watched = async (work) => {
  await turn(true);
  const begun = performance.now();
  const { result, longest, grown } = await underWatchdog(host, work, { askSeconds: 120 });
  return { result, took: performance.now() - begun, longest, grown, turn: await turn(false) };
};

try {
  const id = (await call("get_status")).body.activeShow;
  await call("save_show", { id, show: largeShow(60_000) });
  console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
  for (const [name, command, args] of [
    ["load_show of 60,000 fixtures", "load_show", { id }],
    ["save_show of 60,000 fixtures", "save_show", { id, show: largeShow(60_000, 3) }],
    ["save_show past the cap (100,000 fixtures)", "save_show", { id, show: largeShow(100_000, 4) }],
  ]) {
    const r = await watched(() => call(command, args));
    console.log(`${name}: ${ms(r.took)} (${r.result.status}); get_status within ${ms(r.longest)}; the loop's longest turn ${ms(r.turn)}`);
  }

  const before = residentBytes(host.child.pid);
  const loads = await watched(() => Promise.all(Array.from({ length: 16 }, () => call("load_show", { id }))));
  await new Promise((r) => setTimeout(r, 2000));
  const kept = residentBytes(host.child.pid) - before;
  const refused = loads.result.filter((a) => a.status !== 200).length;
  console.log(
    `sixteen load_show at once: ${ms(loads.took)}, ${refused} refused; get_status within ${ms(loads.longest)}; the loop's longest turn ${ms(loads.turn)}; ` +
      `resident +${Math.round(loads.grown / MiB)} MiB at the peak, +${Math.round(kept / MiB)} MiB kept after 2 s`,
  );

  const made = (await call("create_show", { name: "Bulk" })).body;
  mkdirSync(made.recordingsDir, { recursive: true });
  const meta = Buffer.from(JSON.stringify({ name: "take", created: "2026-06-01T12:00:00.000Z", source: "live", appVersion: "0.0.0" }));
  const head = Buffer.alloc(14);
  head.write("LUMIKO\0\0", 0, "latin1");
  head.writeUInt16LE(1, 8);
  head.writeUInt32LE(meta.length, 10);
  const frame = Buffer.alloc(16);
  frame.writeUInt16LE(8, 6);
  const recording = Buffer.concat([head, meta, frame]);
  for (let i = 0; i < 100_001; i++) writeFileSync(join(made.recordingsDir, `take ${i}.lumikorec`), recording);
  const small = made.shows.find((s) => s.id !== made.activeShow).id;
  const counts = await watched(async () => {
    const asked = Array.from({ length: 48 }, () => call("count_show_recordings", { id: made.activeShow }));
    const begun = performance.now();
    const saved = await call("save_show", { id: small, show: { version: 1 } });
    const savedAfter = performance.now() - begun;
    return { saved, savedAfter, answers: await Promise.all(asked) };
  });
  const refusedCounts = counts.result.answers.filter((a) => a.status !== 200).length;
  console.log(
    `48 count_show_recordings of 100,001 beside a save: the save answered after ${ms(counts.result.savedAfter)} (${counts.result.saved.status}), ` +
      `all in ${ms(counts.took)}, ${refusedCounts} refused; get_status within ${ms(counts.longest)}; resident +${Math.round(counts.grown / MiB)} MiB at the peak`,
  );
} finally {
  await started.close();
}
