// The program's start as a user meets it, and what it holds in memory at rest: the real WebKitGTK window at its
// default size, started from a fresh home (the first start's empty show), timed from the exec to
//   - the loopback host answering (its address file written),
//   - the main window's top bar naming the show,
//   - the stage's first drawn picture (the performance mark the stage view sets);
// median of the starts, and the processor time all its processes used until that picture. Then the memory (PSS and
// RSS) of the program, WebKit's web processes and its network process at rest with that empty show, and with the big
// show (500 fixtures, 200 objects) stored in the home and opened at start. Each home is started a second time
// (without the rest): a later start, with the caches the first one left (Mesa's compiled shaders among them).
//   scripts/own-namespace.sh xvfb-run -a -s "-screen 0 1600x1000x24" node bench/startup.mjs build/<dir>/app/desktop/lumiko [starts]
// (as root, so that its Art-Net port is its own; without root drop the first word). VERBOSE=1 prints each start's
// performance marks of the main window's page: marks put in the page for a while show where a slow start's time goes.
// BIG_SHOW=0 leaves out the big show.
import { mkdtempSync, readFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, launchChromium, pageText, removeHome, startWithLoopbackHost } from "../app/e2e/lib.mjs";
import { BIG_SHOW_SPACE, bigShowFixtures, bigShowObjects } from "./big_show.mjs";

const [program, startsArg] = process.argv.slice(2);
if (!program) {
  console.error("usage: startup.mjs <lumiko binary> [starts, default 5]");
  process.exit(2);
}
const STARTS = Number(startsArg ?? 5);
const REST_MS = 8000; // after the first picture, for the start's loading and collecting to settle
const FIRST_PICTURE = "lumiko:first-stage-picture";
const VERBOSE = process.env.VERBOSE === "1";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

/** The main window's page timing (its time origin and performance marks), or null before the page answers. */
async function pageTiming(host) {
  const r = await fetch(`${host.origin}/__test/page-act`, {
    method: "POST",
    headers: { Cookie: `lumiko-token=${host.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ window: "main", timing: true }),
  }).catch(() => null);
  if (!r?.ok) return null;
  const text = await r.json().catch(() => null);
  return typeof text === "string" ? JSON.parse(text) : null;
}

/** kB of a process's memory: its proportional share (PSS) and its resident set (RSS). */
function memoryOf(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0);
    return { pss: field("Pss"), rss: field("Rss") };
  } catch {
    return { pss: 0, rss: 0 };
  }
}

/** The memory of the program's processes at this moment, in MB, by kind. */
function memory(host) {
  const kinds = { program: { pss: 0, rss: 0 }, web: { pss: 0, rss: 0 }, network: { pss: 0, rss: 0 }, other: { pss: 0, rss: 0 } };
  for (const p of host.processes()) {
    const kind =
      p.pid === host.child.pid ? "program" : p.name.startsWith("WebKitWebProc") ? "web" : p.name.startsWith("WebKitNetwork") ? "network" : "other";
    const m = memoryOf(p.pid);
    kinds[kind].pss += m.pss / 1024;
    kinds[kind].rss += m.rss / 1024;
  }
  const all = Object.values(kinds).reduce((a, k) => ({ pss: a.pss + k.pss, rss: a.rss + k.rss }), { pss: 0, rss: 0 });
  return { ...kinds, all };
}

/** CPU seconds the program's processes have used so far (ended threads included). */
function cpuSeconds(host) {
  let sum = 0;
  for (const p of host.processes()) {
    try {
      const stat = readFileSync(`/proc/${p.pid}/stat`, "latin1");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      sum += (Number(fields[11]) + Number(fields[12])) / 100;
    } catch {}
  }
  return sum;
}

/**
 * One start from `home`: the times from the exec in ms, the processor time to the first picture, the memory at rest
 * (`rest` false: none, the program ends at the first picture).
 */
async function start(home, { big = false, rest = true } = {}) {
  const exec = Date.now();
  const host = await startWithLoopbackHost(program, [], freshHome(home));
  try {
    const hostUp = Date.now() - exec;
    let topBar = null;
    while (topBar === null) {
      const title = await pageText(host, "main", ".topbar .shows-button .shows-title").catch(() => null);
      if (typeof title === "string") topBar = Date.now() - exec;
      else if (Date.now() - exec > 120000) throw new Error("the main window never showed its top bar");
      else await sleep(20);
    }
    let timing = null;
    for (let waited = 0; !timing?.marks.some((m) => m.name === FIRST_PICTURE); waited += 50) {
      if (waited > 120000) throw new Error("the stage never drew its first picture");
      await sleep(50);
      timing = await pageTiming(host);
    }
    // less dependent on the machine's load than the times: what the start cost the processor (to within a poll)
    const cpu = cpuSeconds(host);
    const at = (start) => Math.round(timing.origin + start - exec);
    const firstPicture = at(timing.marks.find((m) => m.name === FIRST_PICTURE).start);
    const navigation = at(0);
    if (VERBOSE) console.log(`  the page's marks (ms after the exec): ${timing.marks.map((m) => `${m.name} ${at(m.start)}`).join(", ")}`);
    if (!rest) return { hostUp, navigation, topBar, firstPicture, cpu };
    // the big show's 500 fixtures and 200 objects are built after the first picture
    await sleep(big ? 2 * REST_MS : REST_MS);
    const mem = memory(host);
    return { hostUp, navigation, topBar, firstPicture, cpu, mem };
  } finally {
    await host.stop();
  }
}

/** Stores the big show in a fresh home through the main window's editing store (Chromium), as autosave keeps it. */
async function seedBigShow(home) {
  const host = await startWithLoopbackHost(program, [], freshHome(home));
  const browser = await launchChromium();
  try {
    for (let i = 0; typeof (await pageText(host, "main", ".topbar .shows-button .shows-title").catch(() => null)) !== "string"; i++) {
      if (i > 600) throw new Error("the main window never showed its top bar");
      await sleep(100);
    }
    const page = await browser.newPage();
    await page.goto(host.url("/index.html"));
    await page.waitForFunction(() => window.lumikoShowStore?.getSnapshot().loaded, null, { timeout: 60000 });
    const id = await (await page.waitForSelector("main[data-show]")).getAttribute("data-show");
    await page.evaluate(
      ({ fixtures, objects, space }) => window.lumikoShowStore.commit((show) => ({ ...show, space, fixtures, objects }), "bench"),
      { fixtures: bigShowFixtures(), objects: bigShowObjects(), space: BIG_SHOW_SPACE },
    );
    await page.waitForFunction(
      async (id) => {
        const r = await fetch("/__ipc/invoke", {
          method: "POST",
          headers: { "Lumiko-Page": "bench", "Lumiko-Window": "main", "Lumiko-Command": "load_show" },
          body: JSON.stringify({ id }),
        });
        return (await r.json())?.fixtures?.length === 500;
      },
      id,
      { timeout: 60000, polling: 200 },
    );
  } finally {
    await browser.close();
    await host.stop();
  }
}

const line = (label, values) =>
  `${label}: median ${median(values)} ms (${[...values].sort((a, b) => a - b).join(", ")})`;
const memLine = (label, m) =>
  `${label}: PSS ${m.all.pss.toFixed(0)} MB (program ${m.program.pss.toFixed(0)}, web ${m.web.pss.toFixed(0)}, ` +
  `network ${m.network.pss.toFixed(0)}${m.other.pss ? `, other ${m.other.pss.toFixed(0)}` : ""}); ` +
  `RSS ${m.all.rss.toFixed(0)} MB (program ${m.program.rss.toFixed(0)}, web ${m.web.rss.toFixed(0)}, network ${m.network.rss.toFixed(0)})`;
const medianMem = (list) => {
  // the start whose total PSS is the median one
  const sorted = [...list].sort((a, b) => a.all.pss - b.all.pss);
  return sorted[Math.floor(sorted.length / 2)];
};

console.log(`load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores at the beginning`);
const empty = [];
// each home started a second time: what the first start left (the show, WebKit's and Mesa's caches) is there
const again = [];
for (let i = 0; i < STARTS; i++) {
  const home = mkdtempSync(join(tmpdir(), "lumiko-startup-"));
  try {
    const run = await start(home);
    console.log(
      `start ${i + 1}: host up ${run.hostUp} ms, page navigation ${run.navigation} ms, top bar ${run.topBar} ms, ` +
        `first stage picture ${run.firstPicture} ms (${run.cpu.toFixed(2)} s of processor time); ` +
        `PSS at rest ${run.mem.all.pss.toFixed(0)} MB`,
    );
    empty.push(run);
    const later = await start(home, { rest: false });
    console.log(`  again from the same home: top bar ${later.topBar} ms, first stage picture ${later.firstPicture} ms`);
    again.push(later);
  } finally {
    removeHome(home);
  }
}
console.log(line("exec to the loopback host", empty.map((r) => r.hostUp)));
console.log(line("exec to the top bar", empty.map((r) => r.topBar)));
console.log(line("exec to the first stage picture", empty.map((r) => r.firstPicture)));
console.log(`processor time of all the program's processes to the first picture: median ${median(empty.map((r) => r.cpu)).toFixed(2)} s`);
console.log(memLine("memory at rest, empty show", medianMem(empty.map((r) => r.mem))));
console.log(line("again from the same home: exec to the top bar", again.map((r) => r.topBar)));
console.log(line("again from the same home: exec to the first stage picture", again.map((r) => r.firstPicture)));

const home = process.env.BIG_SHOW === "0" ? null : mkdtempSync(join(tmpdir(), "lumiko-startup-big-"));
if (home) try {
  await seedBigShow(home);
  const big = [];
  for (let i = 0; i < Math.min(3, STARTS); i++) big.push(await start(home, { big: true }));
  console.log(line("big show: exec to the top bar", big.map((r) => r.topBar)));
  console.log(line("big show: exec to the first stage picture", big.map((r) => r.firstPicture)));
  console.log(`big show: processor time to the first picture: median ${median(big.map((r) => r.cpu)).toFixed(2)} s`);
  console.log(memLine("memory at rest, 500-fixture show", medianMem(big.map((r) => r.mem))));
} finally {
  removeHome(home);
}
console.log(`load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores at the end`);
