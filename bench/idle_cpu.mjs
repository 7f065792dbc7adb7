// The whole program at rest and under DMX: the CPU of every process it runs (its own, WebKit's web and network
// processes, found through its session) over a span of seconds, with its real main window on the screen:
//   1. the first-start empty show, no DMX arriving; then the window hidden (taken off the screen, as a window
//      manager does when it minimises it); then how soon the first frame reaches a page once DMX starts again;
//   2. a show of 8 fixtures (4 pars, 4 moving heads) lit by static DMX, haze 0;
//   3. the same with haze 0.5 under reduced motion (GTK's animations off, as the desktop's setting gives it);
//   4. the same with haze 0.5 drifting;
//   5. the static look repeated at 44 Hz, as a controller sends it (haze 0);
//   6. one universe changing at 44 Hz (haze 0): the program's CPU, then, in a Chromium page of the same program,
//      the stage's frames drawn per second against the DMX changes per second (and under static DMX, sent once or
//      repeated at 44 Hz).
// Each run starts the program afresh in its own home with the loopback host; nothing else talks to it.
//   scripts/own-namespace.sh xvfb-run -a -s "-screen 0 1600x1000x24" node bench/idle_cpu.mjs build/<dir>/app/desktop/lumiko [seconds]
// (as root, so that its Art-Net port is its own; without root drop the first word). Needs xdotool.
import { execFileSync } from "node:child_process";
import { createSocket } from "node:dgram";
import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import {
  freshHome,
  launchChromium,
  openMainPage,
  removeHome,
  sendArtDmx,
  startWithLoopbackHost,
  untilMainWindowDrawn,
} from "../app/e2e/lib.mjs";

const [program, secondsArg] = process.argv.slice(2);
if (!program) {
  console.error("usage: idle_cpu.mjs <lumiko binary> [seconds, default 20]");
  process.exit(2);
}
const seconds = Number(secondsArg ?? 20);
const TICKS = 100; // USER_HZ: /proc/<pid>/stat counts CPU time in hundredths of a second
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** CPU seconds of a process so far (all its threads, ended ones included), or null once it is gone. */
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / TICKS;
  } catch {
    return null;
  }
}

/** The program's processes by pid: its own and those of its session (WebKit's web and network processes). */
function programProcesses(host) {
  const all = new Map([[host.child.pid, "lumiko"]]);
  for (const p of host.processes()) if (!all.has(p.pid)) all.set(p.pid, p.name);
  return all;
}

/** Resident memory of a process in MiB, or 0. */
function rssMiB(pid) {
  try {
    const kb = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "latin1"))?.[1] ?? 0);
    return kb / 1024;
  } catch {
    return 0;
  }
}

/**
 * Measures the whole program for `seconds` (while `during` runs, when given); prints percent of one core for all
 * its processes together and for each, with the load on the machine. Answers the total percent.
 */
async function measure(host, label, during = null) {
  const processes = programProcesses(host);
  const before = new Map([...processes].map(([pid]) => [pid, cpuSeconds(pid) ?? 0]));
  const load = loadavg()[0];
  const t0 = process.hrtime.bigint();
  const work = during?.();
  await sleep(seconds * 1000);
  await work?.stop?.();
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const byName = new Map();
  let total = 0;
  for (const [pid, name] of processes) {
    const after = cpuSeconds(pid);
    if (after === null) continue;
    const used = after - before.get(pid);
    total += used;
    const entry = byName.get(name) ?? { used: 0, rss: 0 };
    entry.used += used;
    entry.rss += rssMiB(pid);
    byName.set(name, entry);
  }
  const percent = (100 * total) / wall;
  const parts = [...byName]
    .sort((a, b) => b[1].used - a[1].used)
    .map(([name, e]) => `${name} ${((100 * e.used) / wall).toFixed(2)} % (${e.rss.toFixed(0)} MiB)`);
  console.log(
    `${label}: whole program ${percent.toFixed(2)} % of a core over ${wall.toFixed(1)} s ` +
      `(load average ${load.toFixed(1)} on ${cpus().length} cores)`,
  );
  console.log(`  ${parts.join(", ")}`);
  if (work?.sent !== undefined)
    console.log(`  DMX ${work.changing ? "changes" : "frames"} sent: ${(work.sent / wall).toFixed(1)} per second`);
  return percent;
}

/**
 * Waits until the program's start-up work (the first pictures, shaders compiled, a first-time reveal, heads on their
 * way) is over: its processes together use under 5 % of a core over 2 s, or `most` seconds have passed (a stage that
 * keeps drawing, such as drifting haze, never gets there).
 */
async function settle(host, most = 45) {
  const total = () => [...programProcesses(host).keys()].reduce((sum, pid) => sum + (cpuSeconds(pid) ?? 0), 0);
  const until = Date.now() + most * 1000;
  await sleep(3000);
  while (Date.now() < until) {
    const before = total();
    await sleep(2000);
    if ((100 * (total() - before)) / 2 < 5) return;
  }
}

/** Sends one universe's frame a few times, as a controller repeats a static look. */
async function sendStatic(portAddress, data) {
  const socket = createSocket("udp4");
  for (let i = 0; i < 5; i++) {
    await sendArtDmx(socket, i + 1, portAddress, data);
    await sleep(30);
  }
  socket.close();
}

/**
 * Sends one universe at 44 Hz with a dimmer channel that changes every frame (or, with `changing` false, the same
 * frame every time, as a controller repeats a still look); `stop()` ends it.
 */
function sendChanging(portAddress, base, changing = true) {
  const socket = createSocket("udp4");
  const data = [...base];
  const state = { sent: 0, running: true, changing };
  const started = performance.now();
  const loop = (async () => {
    for (let n = 0; state.running; n++) {
      if (changing) data[0] = n % 2 === 0 ? 200 : 201; // the first par's red
      await sendArtDmx(socket, (n % 255) + 1, portAddress, data);
      state.sent++;
      const next = started + ((n + 1) * 1000) / 44;
      await sleep(Math.max(0, next - performance.now()));
    }
  })();
  return Object.assign(state, {
    stop: async () => {
      state.running = false;
      await loop;
      socket.close();
    },
  });
}

// The seeded show: four RGB pars and four RGBW wash heads on universe 0, lit red and still.
const UNIVERSE = 0;
const id = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const FIXTURES = [
  ...[0, 1, 2, 3].map((i) => ({
    id: id(i + 1),
    name: `Par ${i + 1}`,
    fixtureId: "generic/par-rgb",
    modeId: "3ch",
    universe: UNIVERSE,
    address: 1 + 3 * i,
    position: [-3 + 2 * i, 0, -2.5],
    rotation: [0, 0, 0],
    placement: "floor",
  })),
  ...[0, 1, 2, 3].map((i) => ({
    id: id(i + 11),
    name: `Head ${i + 1}`,
    fixtureId: "generic/wash-rgbw",
    modeId: "9ch",
    universe: UNIVERSE,
    address: 21 + 9 * i,
    position: [-2.4 + 1.6 * i, 0, -3.2],
    rotation: [0, 0, 0],
    placement: "floor",
  })),
];
const LIT = new Array(512).fill(0);
for (let i = 0; i < 4; i++) LIT[3 * i] = 255;
for (let i = 0; i < 4; i++) [128, 150 + 10 * i, 0, 255, 10, 255, 0, 0, 0].forEach((v, k) => (LIT[20 + 9 * i + k] = v));

/** The show files under a home. */
function showFiles(dir, found = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) showFiles(path, found);
    else if (name === "show.json") found.push(path);
  }
  return found;
}

/** Puts the 8 fixtures into the first-start show of a fresh home, through the program's own editing store. */
async function seed(home, browser) {
  const host = await startWithLoopbackHost(program, [], freshHome(home));
  try {
    const { page, context } = await openMainPage(browser, host);
    await page.waitForSelector("main[data-show]", { timeout: 60000 });
    await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures, haze: 0 }), "fixtures"), FIXTURES);
    // DMX that moves the show once, so that the first-time reveal plays now and not in a measured run
    const socket = createSocket("udp4");
    for (let i = 0; i < 40; i++) {
      const data = [...LIT];
      data[20] = (i * 6) % 256;
      await sendArtDmx(socket, i + 1, UNIVERSE, data);
      await sleep(50);
    }
    socket.close();
    await sleep(10000);
    for (let i = 0; i < 300; i++) {
      const saved = showFiles(home).some((f) => JSON.parse(readFileSync(f, "utf8")).fixtures?.length === FIXTURES.length);
      if (saved) break;
      await sleep(100);
    }
    await context.close();
  } finally {
    await host.stop();
  }
  const file = showFiles(home).find((f) => JSON.parse(readFileSync(f, "utf8")).fixtures?.length === FIXTURES.length);
  if (!file) throw new Error("the seeded show was not saved");
  return file;
}

function setHaze(file, haze) {
  const show = JSON.parse(readFileSync(file, "utf8"));
  writeFileSync(file, JSON.stringify({ ...show, haze }));
}

/** GTK's animations off, as the desktop's "reduce motion" gives it: the web process reads GTK's settings file. */
function reduceMotion(home, on) {
  const dir = join(home, "config", "gtk-3.0");
  execFileSync("mkdir", ["-p", dir]);
  writeFileSync(join(dir, "settings.ini"), `[Settings]\ngtk-enable-animations=${on ? "false" : "true"}\n`);
}

/** A page of the program's origin that subscribes to the main window's DMX channel and notes when batches arrive. */
async function subscriberPage(browser, host) {
  const page = await browser.newPage();
  await page.context().addCookies([{ name: "lumiko-token", value: host.token, url: host.origin }]);
  await page.route(`${host.origin}/e2e/blank.html`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>bench</title>" }),
  );
  await page.goto(`${host.origin}/e2e/blank.html`);
  await page.evaluate(async () => {
    const headers = { "Lumiko-Page": crypto.randomUUID(), "Lumiko-Window": "main" };
    window.__arrivals = [];
    const r = await fetch("/__ipc/invoke", {
      method: "POST",
      headers: { ...headers, "Lumiko-Command": "subscribe_dmx", "Content-Type": "application/json" },
      body: JSON.stringify({ onFrames: "__CHANNEL__:1" }),
    });
    if (r.status !== 200) throw new Error(`subscribe_dmx: ${r.status}`);
    (async () => {
      for (;;) {
        const p = await fetch("/__ipc/poll", { headers, cache: "no-store" });
        if (p.status !== 200) continue;
        const bytes = new Uint8Array(await p.arrayBuffer());
        // a frame batch is message kind 2
        for (let at = 0; at + 5 <= bytes.length; ) {
          const length = new DataView(bytes.buffer).getUint32(at + 1, true);
          if (bytes[at] === 2) window.__arrivals.push(Date.now());
          at += 5 + length;
        }
      }
    })();
  });
  return page;
}

const browser = await launchChromium();
const homes = [];
const fresh = () => {
  const home = mkdtempSync(join(tmpdir(), "lumiko-idle-"));
  homes.push(home);
  return home;
};
try {
  // 1. The first-start empty show.
  {
    const home = fresh();
    const host = await startWithLoopbackHost(program, [], freshHome(home));
    try {
      await untilMainWindowDrawn(host);
      await settle(host);
      await measure(host, "empty show, main window shown, no DMX");

      const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^lumiko$"], { encoding: "utf8" })
        .trim()
        .split("\n")[0];
      execFileSync("xdotool", ["windowunmap", "--sync", window]);
      await sleep(5000);
      await measure(host, "empty show, main window hidden, no DMX");
      execFileSync("xdotool", ["windowmap", "--sync", window]);

      // The first frame after a rest: a page subscribed to the main window's channel notes its arrival.
      const page = await subscriberPage(browser, host);
      const sender = createSocket("udp4");
      const delays = [];
      for (let i = 0; i < 10; i++) {
        await sleep(2000); // the pump has gone to sleep
        const before = await page.evaluate(() => window.__arrivals.length);
        const sent = Date.now();
        await sendArtDmx(sender, i + 1, 1, [i, 255 - i, 7]);
        for (let w = 0; w < 200 && (await page.evaluate(() => window.__arrivals.length)) === before; w++) await sleep(5);
        const arrived = await page.evaluate((n) => window.__arrivals[n], before);
        if (arrived !== undefined) delays.push(arrived - sent);
      }
      sender.close();
      await page.close();
      delays.sort((a, b) => a - b);
      console.log(
        `first frame after 2 s without DMX, sender to page: median ${delays[Math.floor(delays.length / 2)]} ms, ` +
          `worst ${delays.at(-1)} ms over ${delays.length} starts (a pump tick is 16 ms)`,
      );
    } finally {
      await host.stop();
    }
  }

  // 2–6. The seeded show of 8 fixtures.
  const home = fresh();
  const file = await seed(home, browser);
  const runs = [
    { label: "8 fixtures, static DMX, haze 0", haze: 0 },
    { label: "8 fixtures, static DMX, haze 0.5, reduced motion", haze: 0.5, reduced: true },
    { label: "8 fixtures, static DMX, haze 0.5 drifting", haze: 0.5 },
  ];
  for (const run of runs) {
    setHaze(file, run.haze);
    reduceMotion(home, run.reduced === true);
    const host = await startWithLoopbackHost(program, [], freshHome(home));
    try {
      await untilMainWindowDrawn(host);
      await sendStatic(UNIVERSE, LIT);
      await settle(host);
      await measure(host, run.label);
    } finally {
      await host.stop();
    }
  }

  setHaze(file, 0);
  const host = await startWithLoopbackHost(program, [], freshHome(home));
  try {
    await untilMainWindowDrawn(host);
    await sendStatic(UNIVERSE, LIT);
    await settle(host);
    await measure(host, "8 fixtures, the static look repeated at 44 Hz, haze 0", () => sendChanging(UNIVERSE, LIT, false));
    await measure(host, "8 fixtures, one universe changing at 44 Hz, haze 0", () => sendChanging(UNIVERSE, LIT));

    // The stage's own count of drawn frames, in a Chromium page of the same program (the real window put away).
    const { page } = await openMainPage(browser, host, { viewport: { width: 800, height: 500 } });
    await page.waitForFunction(() => window.lumikoStage?.markerCount === 8, null, { timeout: 60000 });
    await sendStatic(UNIVERSE, LIT);
    await sleep(3000);
    // (a stage without the count drew every animation frame: the page's own frames stand in for it)
    await page.evaluate(() => {
      window.__frames = 0;
      const tick = () => {
        window.__frames++;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const drawn = () => page.evaluate(() => [window.lumikoStage.framesDrawn ?? window.__frames, performance.now()]);
    const count = async (label, work) => {
      const before = await drawn();
      const sending = work?.();
      await sleep(seconds * 1000);
      await sending?.stop();
      const after = await drawn();
      const wall = (after[1] - before[1]) / 1000;
      const changes = sending ? `, DMX ${sending.changing ? "changes" : "frames"} ${(sending.sent / wall).toFixed(1)} per second` : "";
      console.log(`${label}: frames drawn ${((after[0] - before[0]) / wall).toFixed(1)} per second${changes}`);
    };
    await count("Chromium page, static DMX, haze 0");
    await count("Chromium page, the static look repeated at 44 Hz, haze 0", () => sendChanging(UNIVERSE, LIT, false));
    await count("Chromium page, one universe changing at 44 Hz, haze 0", () => sendChanging(UNIVERSE, LIT));
  } finally {
    await host.stop();
  }
} finally {
  await browser.close();
  for (const home of homes) removeHome(home);
}
