// The way of a scene change to the stage in headless Chromium (WebGL 2 through
// SwiftShader) through the loopback host: a show of 40 uplights and one scene
// of the show opened from the Scenes tab; each turn commits a new colour of
// the open scene through the editing store and counts the animation frames
// and milliseconds until the stage's look of an uplight carries it.
//   LUMIKO_PROGRAM=build/<dir>/app/desktop/lumiko xvfb-run -a node bench/preview_chromium.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { clearFirstRunCards, freshHome, launchChromium, openMainPage, startWithLoopbackHost } from "../app/e2e/lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
if (!program) {
  console.error("set LUMIKO_PROGRAM to the lumiko binary");
  process.exit(2);
}
const TURNS = Number(process.env.TURNS ?? 60);

const fixtures = Array.from({ length: 40 }, (_, i) => ({
  id: `up${i}`,
  name: `Uplight ${i + 1}`,
  fixtureId: "generic/par-rgb",
  modeId: "3ch",
  universe: 0,
  address: 1 + 3 * i,
  position: [-4 + (i % 10) * 0.9, 0, -Math.floor(i / 10)],
  rotation: [0, 0, 0],
}));
const scene = (color) => ({ id: "bench-scene", name: "Bench scene", lights: fixtures.map((f) => ({ fixtureId: f.id, intensity: 1, color, strobe: null, point: null, position: null, movement: null, attributes: null })), fadeIn: 0, fadeOut: 0 });

const home = mkdtempSync(join(tmpdir(), "lumiko-preview-bench-"));
const host = await startWithLoopbackHost(program, [], freshHome(home), { home });
const browser = await launchChromium();
try {
  await clearFirstRunCards(host);
  // the program's own window keeps drawing beside the page, as in the runs this one is compared with
  const { page } = await openMainPage(browser, host, { viewport: { width: 960, height: 540 }, keepMainWindow: true });
  await page.waitForFunction(() => window.lumikoStage !== undefined && window.lumikoShowStore.getSnapshot().loaded, null, { timeout: 60000 });
  await page.evaluate(([fixtures, s]) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures, scenes: [s] }), "bench"), [fixtures, scene([255, 0, 0])]);
  await page.waitForFunction((n) => window.lumikoStage.markerCount === n, fixtures.length, { timeout: 60000 });
  await page.locator(".sidebar .tabs [role=tab]").nth(2).click();
  await page.locator(".scenes-tab-actions button", { hasText: "Scenes" }).click();
  await page.locator(".scenes-panel .scene-row").filter({ hasText: "Bench scene" }).first().click();
  await page.waitForFunction(() => window.lumikoStage.lookOf("up0").color[0] > 0.5, null, { timeout: 60000 });
  const rows = [];
  for (let t = 0; t < TURNS; t++) {
    const color = t % 2 === 0 ? [0, 0, 255] : [255, 0, 0];
    rows.push(
      await page.evaluate(
        ([s, channel]) =>
          new Promise((done) => {
            const start = performance.now();
            let frames = 0;
            window.lumikoShowStore.commit((show) => ({ ...show, scenes: [s] }), `bench:${start}`);
            const frame = () => {
              frames++;
              if (window.lumikoStage.lookOf("up0").color[channel] > 0.5) done({ ms: performance.now() - start, frames });
              else requestAnimationFrame(frame);
            };
            requestAnimationFrame(frame);
          }),
        [scene(color), color[0] ? 0 : 2],
      ),
    );
  }
  const at = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * q))];
  const ms = rows.map((r) => r.ms);
  const frames = rows.map((r) => r.frames);
  console.log(`scene change to the stage, ${TURNS} changes of a scene of 40 uplights:`);
  console.log(`  ms: p50 ${at(ms, 0.5).toFixed(1)}, p99 ${at(ms, 0.99).toFixed(1)}; animation frames: p50 ${at(frames, 0.5)}, p99 ${at(frames, 0.99)}`);
} finally {
  await browser.close();
  await host.stop();
  rmSync(home, { recursive: true, force: true });
}
