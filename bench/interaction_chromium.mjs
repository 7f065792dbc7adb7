// The stage's pointer queries on the big show (500 fixtures, 200 objects in
// the hotel ballroom) in the main window of the real program in headless
// Chromium through the loopback host: picking under the pointer, the box
// selection over the whole canvas, and the measure layout of one selected
// fixture. Each is timed in the page over many calls in batches; the fastest
// batch (the work itself, on a machine that lets the page run), the median
// and the 95th percentile of the batches are reported.
//   LUMIKO_PROGRAM=build/<dir>/app/desktop/lumiko xvfb-run -a node bench/interaction_chromium.mjs
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, launchChromium, startWithLoopbackHost, untilMainWindowDrawn } from "../app/e2e/lib.mjs";
import { BIG_SHOW_SPACE, bigShowFixtures, bigShowObjects } from "./big_show.mjs";

const program = process.env.LUMIKO_PROGRAM;
if (!program) {
  console.error("set LUMIKO_PROGRAM to the lumiko binary");
  process.exit(2);
}
const BATCHES = Number(process.env.BATCHES ?? 15);

const home = mkdtempSync(join(tmpdir(), "lumiko-interaction-bench-"));
const host = await startWithLoopbackHost(program, [], freshHome(home), { home });
const browser = await launchChromium();
try {
  await untilMainWindowDrawn(host);
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await page.addInitScript(() => localStorage.setItem("lumiko-panels", JSON.stringify({ sidebar: false, inspector: false })));
  await page.goto(host.url("/index.html"));
  await page.waitForFunction(() => window.lumikoStage !== undefined && window.lumikoShowStore.getSnapshot().loaded, null, { timeout: 30000 });
  await page.evaluate(
    ({ fixtures, objects, space }) => window.lumikoShowStore.commit((show) => ({ ...show, space, fixtures, objects }), "bench"),
    { fixtures: bigShowFixtures(), objects: bigShowObjects(), space: BIG_SHOW_SPACE },
  );
  await page.waitForFunction(() => window.lumikoStage.markerCount === 500 && window.lumikoStage.objects.shown().length === 200, null, { timeout: 120000 });
  await page.evaluate(() => window.lumikoStage.setView("wide"));
  await page.waitForTimeout(2000);

  const figures = await page.evaluate((batches) => {
    const view = window.lumikoStage;
    const plan = window.lumikoPlan;
    const rect = view.canvas.getBoundingClientRect();
    const time = (n, run) => {
      const per = [];
      for (let b = 0; b < batches; b++) {
        const t0 = performance.now();
        for (let i = 0; i < n; i++) run(i);
        per.push((performance.now() - t0) / n);
      }
      per.sort((a, b) => a - b);
      return { min: per[0], p50: per[Math.floor(per.length / 2)], p95: per[Math.min(per.length - 1, Math.ceil(per.length * 0.95) - 1)] };
    };
    // points spread over the canvas, a third of them on a fixture
    const points = Array.from({ length: 60 }, (_, i) => {
      if (i % 3 === 0) {
        const at = view.screenPosition(`f${(i * 37) % 500}`);
        if (at) return { clientX: at.x, clientY: at.y };
      }
      return { clientX: rect.left + ((i * 0.618) % 1) * rect.width, clientY: rect.top + ((i * 0.382) % 1) * rect.height };
    });
    let hits = 0;
    for (const p of points) if (view.pickAt(p)) hits++;
    const pick = time(points.length, (i) => view.pickAt(points[i]));
    let boxed = 0;
    const box = time(3, () => (boxed = view.idsInBox(rect.left, rect.top, rect.right, rect.bottom).length));
    const show = window.lumikoShowStore.getSnapshot().show;
    const english = (text) => text;
    // plan items as the stage makes them (the profiles only give their sizes)
    const fixtures = show.fixtures.map((f) => plan.fixturePlanItem(f, undefined));
    const objects = show.objects.flatMap((o) => plan.objectPlanItem(o) ?? []);
    // the room the view shows
    const bounds = view["bounds"];
    const names = { fixture: (i) => i.fixture.name, object: (i) => plan.objectDisplayName(i.object, english) };
    const measure = time(20, () =>
      plan.measureLayout({ fixtures, objects, selected: ["f262"], hover: null, spot: null, bounds, units: "metric" }, english, names),
    );
    return { pick, hits, box, boxed, measure };
  }, BATCHES);
  const ms = (v) => `${v.toFixed(3)} ms`;
  console.log(`pickAt            min ${ms(figures.pick.min)}  p50 ${ms(figures.pick.p50)}  p95 ${ms(figures.pick.p95)}  (${figures.hits} of 60 points on an item)`);
  console.log(`idsInBox, canvas  min ${ms(figures.box.min)}  p50 ${ms(figures.box.p50)}  p95 ${ms(figures.box.p95)}  (${figures.boxed} items in the box)`);
  console.log(`measureLayout     min ${ms(figures.measure.min)}  p50 ${ms(figures.measure.p50)}  p95 ${ms(figures.measure.p95)}`);
} finally {
  await browser.close();
  await host.stop();
}
