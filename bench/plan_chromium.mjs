// The floor plan of the big show (500 fixtures, 200 objects in the hotel
// ballroom) in the main window of the real program in headless Chromium
// through the loopback host: the plan's first render after P, its re-render
// after one fixture moves, and "Export PDF…" end to end (from the click to the
// toast, the PDF built in the page and written by the back end) with the
// file's size and pages. Medians of the runs are reported.
//   LUMIKO_PROGRAM=build/<dir>/app/desktop/lumiko xvfb-run -a node bench/plan_chromium.mjs
import { execFileSync } from "node:child_process";
import { mkdtempSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, launchChromium, startWithLoopbackHost, untilMainWindowDrawn } from "../app/e2e/lib.mjs";
import { BIG_SHOW_SPACE, bigShowFixtures, bigShowObjects } from "./big_show.mjs";

const program = process.env.LUMIKO_PROGRAM;
if (!program) {
  console.error("set LUMIKO_PROGRAM to the lumiko binary");
  process.exit(2);
}
const RUNS = Number(process.env.RUNS ?? 5);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const home = mkdtempSync(join(tmpdir(), "lumiko-plan-bench-"));
const host = await startWithLoopbackHost(program, [], freshHome(home), { home });
const browser = await launchChromium();
try {
  await untilMainWindowDrawn(host);
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  await context.addInitScript(() => localStorage.setItem("lumiko-panels", JSON.stringify({ sidebar: false, inspector: false })));
  const page = await context.newPage();
  await page.goto(host.url("/index.html"));
  await page.waitForFunction(() => window.lumikoStage !== undefined && window.lumikoShowStore.getSnapshot().loaded, null, { timeout: 60000 });
  await page.evaluate(
    ({ fixtures, objects, space }) => window.lumikoShowStore.commit((show) => ({ ...show, space, fixtures, objects }), "bench"),
    { fixtures: bigShowFixtures(), objects: bigShowObjects(), space: BIG_SHOW_SPACE },
  );
  await page.waitForFunction(() => window.lumikoStage.markerCount === 500, null, { timeout: 120000 });

  const firstRender = [];
  const moveRender = [];
  for (let run = 0; run < RUNS; run++) {
    // P shows the plan; the time runs until its 500 symbols are drawn and a frame has passed
    firstRender.push(
      await page.evaluate(
        () =>
          new Promise((done) => {
            const t0 = performance.now();
            window.dispatchEvent(new KeyboardEvent("keydown", { key: "p" }));
            const wait = () =>
              document.querySelectorAll(".plan-view .plan-fixture").length === 500
                ? requestAnimationFrame(() => done(performance.now() - t0))
                : requestAnimationFrame(wait);
            wait();
          }),
      ),
    );
    moveRender.push(
      await page.evaluate(
        (run) =>
          new Promise((done) => {
            const t0 = performance.now();
            window.lumikoShowStore.commit((show) => ({
              ...show,
              fixtures: show.fixtures.map((f, i) => (i === 7 ? { ...f, position: [f.position[0] + (run % 2 ? -0.5 : 0.5), f.position[1], f.position[2]] } : f)),
            }));
            requestAnimationFrame(() => done(performance.now() - t0));
          }),
        run,
      ),
    );
    await page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "p" })));
    await page.waitForFunction(() => document.querySelector(".plan-view") === null);
  }

  await page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "p" })));
  await page.waitForSelector(".plan-view .plan-fixture");
  const exports = [];
  let path = "";
  for (let run = 0; run < RUNS; run++) {
    path = join(home, `plan-${run}.pdf`);
    await context.request.post(`${host.origin}/__test/file-dialog`, { data: { answer: path } });
    const t0 = Date.now();
    await page.locator(".stage-tools button", { hasText: "Export PDF…" }).click();
    await page.waitForFunction((p) => document.querySelector(".toast")?.textContent?.endsWith(p), path, { timeout: 120000 });
    exports.push(Date.now() - t0);
  }
  const pages = execFileSync("pdfinfo", [path], { encoding: "utf8" }).match(/Pages:\s+(\d+)/)[1];
  console.log(`plan first render (P): median ${median(firstRender).toFixed(0)} ms of ${RUNS}`);
  console.log(`plan re-render after a move: median ${median(moveRender).toFixed(1)} ms of ${RUNS}`);
  console.log(`Export PDF… end to end: median ${median(exports)} ms of ${RUNS}; ${(statSync(path).size / 1024).toFixed(0)} KiB, ${pages} pages`);
} finally {
  await browser.close();
  await host.stop();
}
