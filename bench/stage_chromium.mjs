// Frame times of the main window's stage in headless Chromium (WebGL 2 through
// SwiftShader, 640 × 360: software GL draws a 1280 × 720 frame in some 400 ms on a loaded machine), from the stage's own frame-time histogram: the
// generic stage empty and with 100 fixture markers lit by live DMX, measured
// in turns within one run. Software GL: the ratio matters, not the milliseconds.
//   LUMIKO_PROGRAM=build/<dir>/app/desktop/lumiko xvfb-run -a node bench/stage_chromium.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, launchChromium, startWithLoopbackHost } from "../app/e2e/lib.mjs";
import { openStage, pars, sendDmx, setFixtures, showSpace } from "../app/e2e/stage.js";

const program = process.env.LUMIKO_PROGRAM;
if (!program) {
  console.error("set LUMIKO_PROGRAM to the lumiko binary");
  process.exit(2);
}
const SECONDS = Number(process.env.SECONDS_PER_TURN ?? 20);
const TURNS = Number(process.env.TURNS ?? 2);

const home = mkdtempSync(join(tmpdir(), "lumiko-stage-bench-"));
const host = await startWithLoopbackHost(program, [], freshHome(home));
const browser = await launchChromium();
try {
  // the program's own window keeps drawing beside the page, as in the runs this one is compared with
  const { page } = await openStage(host, browser, { width: 640, height: 360 }, { keepMainWindow: true });
  await showSpace(page, "generic-stage");
  const data = new Array(512).fill(0);
  for (let i = 0; i < 100; i++) data.splice(3 * i, 3, i % 3 === 0 ? 255 : 0, i % 3 === 1 ? 255 : 0, i % 3 === 2 ? 255 : 0);
  await sendDmx(0, data);
  const measure = async () => {
    // let compilation settle, then count a fresh histogram
    await page.waitForFunction(() => !window.lumikoStage.holding, null, { timeout: 20000 });
    await new Promise((r) => setTimeout(r, 1500));
    await page.evaluate(() => (window.lumikoStage.frameTimes = window.__frames = window.lumikoFrameTimes()));
    await new Promise((r) => setTimeout(r, SECONDS * 1000));
    const result = await page.evaluate(() => window.__frames.take());
    if (!result) throw new Error("fewer than 60 frames in a turn: make SECONDS_PER_TURN longer");
    return result;
  };
  const rows = { empty: [], markers: [] };
  for (let t = 0; t < TURNS; t++) {
    await setFixtures(page, []);
    rows.empty.push(await measure());
    await setFixtures(page, pars(100));
    rows.markers.push(await measure());
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  for (const [name, list] of Object.entries(rows))
    console.log(
      `${name.padEnd(8)} ${list.map((r) => `${r.frames} frames p50 ${r.frameMsP50} ms p95 ${r.frameMsP95} ms`).join(" | ")}`,
    );
  const p50 = (k) => median(rows[k].map((r) => r.frameMsP50));
  const p95 = (k) => median(rows[k].map((r) => r.frameMsP95));
  console.log(
    `ratio 100 markers / empty: p50 ${(p50("markers") / p50("empty")).toFixed(2)}, p95 ${(p95("markers") / p95("empty")).toFixed(2)}`,
  );
} finally {
  await browser.close();
  await host.stop();
  rmSync(home, { recursive: true, force: true });
}
