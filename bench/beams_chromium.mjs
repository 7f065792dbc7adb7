// Frame times of the main window's stage with 100 moving heads shining into
// the haze, in headless Chromium (WebGL 2 through SwiftShader, 640 × 360),
// from the stage's own frame-time histogram: at each quality level the empty
// room and the heads in turns within one run, and the ratio between them
// (software GL: the ratio matters, not the milliseconds). The heads follow
// live DMX that sweeps their pan all the time. Also measured:
// - the CPU time of one animation frame's work outside the GPU (decoding,
//   visual state, the visuals' and beams' uniforms, the air), by stepping the
//   view without drawing;
// - whether the quality governor settles: at a device pixel ratio of 2, the
//   pixel ratio over time and how often it changed in the second half.
//   LUMIKO_PROGRAM=build/<dir>/app/desktop/lumiko xvfb-run -a node bench/beams_chromium.mjs
import { createSocket } from "node:dgram";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, launchChromium, sendArtDmx, startWithLoopbackHost } from "../app/e2e/lib.mjs";
import { showSpace } from "../app/e2e/stage.js";

const program = process.env.LUMIKO_PROGRAM;
if (!program) {
  console.error("set LUMIKO_PROGRAM to the lumiko binary");
  process.exit(2);
}
const SECONDS = Number(process.env.SECONDS_PER_TURN ?? 20);
const TURNS = Number(process.env.TURNS ?? 1);
const QUALITIES = (process.env.QUALITIES ?? "standard,low,max").split(",");
const GOVERNOR_SECONDS = Number(process.env.GOVERNOR_SECONDS ?? 60);
// LIGHTS=off hides the fixtures' own spot lights, to measure the beams without them.
const LIGHTS = process.env.LIGHTS ?? "on";
const HEADS = 100;
const PER_UNIVERSE = 46; // 11 channels each

/** 100 generic spots (11 channels) standing on the stage floor in a 10 × 10 grid. */
function heads() {
  return Array.from({ length: HEADS }, (_, i) => ({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
    name: `Spot ${i + 1}`,
    fixtureId: "generic/spot",
    modeId: "11ch",
    universe: Math.floor(i / PER_UNIVERSE),
    address: 1 + 11 * (i % PER_UNIVERSE),
    position: [-4.5 + (i % 10), 0, -3.6 + 0.35 * Math.floor(i / 10)],
    rotation: [0, 0, 0],
  }));
}

/** Sends every universe of the heads: dimmer full, shutter open, a colour each, pan sweeping with time. */
function startSweep() {
  const socket = createSocket("udp4");
  let sequence = 1;
  const send = async () => {
    const t = Date.now() / 1000;
    for (let u = 0; u * PER_UNIVERSE < HEADS; u++) {
      const data = new Array(512).fill(0);
      for (let k = 0; k < PER_UNIVERSE && u * PER_UNIVERSE + k < HEADS; k++) {
        const i = u * PER_UNIVERSE + k;
        const pan = Math.round(127 + 40 * Math.sin(t * 0.8 + i * 0.3));
        // pan, tilt, speed, dimmer, strobe, colour wheel, gobo, rotating gobo, gobo rotation, prism, focus
        data.splice(11 * k, 11, pan, 40, 0, 255, 255, 8 * (1 + (i % 7)), 0, 0, 0, 0, 0);
      }
      await sendArtDmx(socket, sequence, u, data);
    }
    sequence = (sequence % 255) + 1;
  };
  const timer = setInterval(() => void send().catch(() => {}), 40);
  return () => {
    clearInterval(timer);
    socket.close();
  };
}

async function open(browser, host, deviceScaleFactor) {
  const page = await browser.newPage({ viewport: { width: 640, height: 360 }, deviceScaleFactor });
  page.on("pageerror", (e) => console.error(`page error: ${e}`));
  await page.goto(host.url("/index.html"));
  await page.waitForSelector("main[data-show] canvas", { timeout: 20000 });
  await page.waitForFunction(() => window.lumikoStage !== undefined, null, { timeout: 20000 });
  await showSpace(page, "generic-stage");
  await page.evaluate(() => window.lumikoShowStore.commit((show) => ({ ...show, haze: 0.6 }), "haze"));
  return page;
}

// Frames can be slow here: wait by polling, not on animation frames.
const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 180000, polling: 250 });

/** Hides the lights under the stage's fixture visuals. */
const hideLights = (page) =>
  page.evaluate(() =>
    window.lumikoStage.scene.getObjectByName("stage").traverse((o) => {
      if (o.isLight) o.visible = false;
    }),
  );

async function setFixtures(page, fixtures) {
  if (LIGHTS === "off")
    // straight into the view, lights hidden before the next frame compiles anything
    await page.evaluate((fixtures) => {
      window.lumikoStage.setFixtures(fixtures);
      window.lumikoStage.scene.getObjectByName("stage").traverse((o) => {
        if (o.isLight) o.visible = false;
      });
    }, fixtures);
  else await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures }), "fixtures"), fixtures);
  await waitFor(page, (n) => window.lumikoStage.markerCount === n, fixtures.length);
}

const settle = (page) =>
  waitFor(page, () => !window.lumikoStage.holding)
    .then(() => new Promise((r) => setTimeout(r, 1500)));

/**
 * One turn: the histogram's p50/p95; when frames are so slow that it counts fewer than 60 in the turn and a
 * minute more (it ignores gaps over 1 s), the same percentiles of the animation-frame gaps the page saw.
 */
async function measure(page) {
  await settle(page);
  await page.evaluate(() => {
    window.lumikoStage.frameTimes = window.__frames = window.lumikoFrameTimes();
    window.__gaps = [];
    let last = null;
    const tick = (t) => {
      if (last !== null) window.__gaps.push(t - last);
      last = t;
      window.__tick = requestAnimationFrame(tick);
    };
    window.__tick = requestAnimationFrame(tick);
  });
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  await page.waitForFunction(() => window.__frames.frames >= 60, null, { timeout: 60000, polling: 500 }).catch(() => {});
  return page.evaluate(() => {
    cancelAnimationFrame(window.__tick);
    const result = window.__frames.take();
    if (result) return result;
    const gaps = window.__gaps.map(Math.round).sort((a, b) => a - b);
    const at = (share) => gaps[Math.max(0, Math.ceil(share * gaps.length) - 1)];
    return { frames: gaps.length, frameMsP50: at(0.5), frameMsP95: at(0.95), slow: true };
  });
}

/** CPU ms of one step without drawing: the median of 10 batches of 20 steps 16 ms apart (the machine is shared). */
const cpuPerFrame = (page) =>
  page.evaluate(() => {
    const view = window.lumikoStage;
    const batches = [];
    let now = performance.now();
    for (let b = 0; b < 10; b++) {
      const start = performance.now();
      for (let i = 0; i < 20; i++) view.step((now += 16), false);
      batches.push((performance.now() - start) / 20);
    }
    return batches.sort((a, b) => a - b)[5];
  });

const home = mkdtempSync(join(tmpdir(), "lumiko-beams-bench-"));
const host = await startWithLoopbackHost(program, [], freshHome(home));
const browser = await launchChromium();
const stopSweep = startSweep();
try {
  const page = await open(browser, host, 1);
  const rows = {};
  const cpu = {};
  for (const q of QUALITIES) {
    await page.evaluate((q) => window.lumikoStage.setStageQuality(q), q);
    if (LIGHTS === "off") await hideLights(page);
    rows[q] = { empty: [], heads: [] };
    for (let t = 0; t < TURNS; t++) {
      await setFixtures(page, []);
      rows[q].empty.push(await measure(page));
      await setFixtures(page, heads());
      rows[q].heads.push(await measure(page));
    }
    cpu[q] = await cpuPerFrame(page);
  }
  const beams = await page.evaluate(() => window.lumikoStage.scene.getObjectsByProperty("name", "beam-volume").filter((m) => m.visible).length);
  await page.close();

  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`visible beam volumes with the heads: ${beams}; fixture lights ${LIGHTS}`);
  for (const q of QUALITIES) {
    const p = (k, f) => median(rows[q][k].map((r) => r[f]));
    for (const k of ["empty", "heads"])
      console.log(`${q.padEnd(8)} ${k.padEnd(5)} ${rows[q][k].map((r) => `${r.frames} frames${r.slow ? " (page's own gaps: over 1 s)" : ""} p50 ${r.frameMsP50} ms p95 ${r.frameMsP95} ms`).join(" | ")}`);
    console.log(
      `${q.padEnd(8)} ratio heads / empty: p50 ${(p("heads", "frameMsP50") / p("empty", "frameMsP50")).toFixed(2)}, p95 ${(p("heads", "frameMsP95") / p("empty", "frameMsP95")).toFixed(2)}; CPU per frame outside the GPU ${cpu[q].toFixed(2)} ms`,
    );
  }

  // The governor at a device pixel ratio of 2 with the heads shining.
  if (GOVERNOR_SECONDS > 0) await governor();
} finally {
  stopSweep();
  await browser.close();
  await host.stop();
  rmSync(home, { recursive: true, force: true });
}

async function governor() {
  const g = await open(browser, host, 2);
  await setFixtures(g, heads());
  await settle(g);
  const trace = [];
  for (let s = 0; s < GOVERNOR_SECONDS * 2; s++) {
    await new Promise((r) => setTimeout(r, 500));
    trace.push(await g.evaluate(() => window.lumikoStage.pixelRatio));
  }
  const changes = (list) => list.slice(1).filter((v, i) => v !== list[i]).length;
  const late = trace.slice(Math.floor(trace.length / 2));
  console.log(
    `governor (device ratio 2, ${GOVERNOR_SECONDS} s): ratios ${[...new Set(trace)].join(" → ")}; ${changes(trace)} changes, ${changes(late)} in the second half, ends at ${trace.at(-1)}`,
  );
}
