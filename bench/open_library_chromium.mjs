// The open library in Chromium: how long the index takes to load in the
// background, and how long the largest maker file takes to convert whole,
// against a 16.7 ms frame. The harness program serves its fixture library
// check page through the loopback host. Reports figures; never fails on
// timing.
//
//   LUMIKO_HARNESS=build/<dir>/app/desktop/lumiko_harness xvfb-run -a node bench/open_library_chromium.mjs
import { readFileSync } from "node:fs";
import { launchChromium, startWithLoopbackHost } from "../app/e2e/lib.mjs";

const FRAME_MS = 16.7;
const PAGE_LOADS = 7;
const CONVERSIONS = 15;

const harness = process.env.LUMIKO_HARNESS;
if (!harness) {
  console.error("set LUMIKO_HARNESS to the lumiko_harness program");
  process.exit(2);
}
const index = JSON.parse(readFileSync(new URL("../app/src/library/open/index.json", import.meta.url), "utf8")).fixtures;
const counts = new Map();
for (const row of index) counts.set(row.file, (counts.get(row.file) ?? 0) + 1);
const [largest, records] = [...counts].sort((a, b) => b[1] - a[1])[0];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const frames = (ms) => `${ms.toFixed(1)} ms (${(ms / FRAME_MS).toFixed(2)} frames of ${FRAME_MS} ms)`;

const host = await startWithLoopbackHost(harness, ["--loopback"]);
const browser = await launchChromium();
try {
  const indexTimes = [];
  let conversion;
  for (let i = 0; i < PAGE_LOADS; i++) {
    const page = await browser.newPage();
    await page.goto(host.url("/library.html"));
    await page.waitForFunction(() => window.lumikoLibraryCheck !== undefined);
    indexTimes.push(await page.evaluate(() => window.lumikoLibraryCheck.indexMs()));
    if (i === PAGE_LOADS - 1)
      conversion = await page.evaluate(([file, n]) => window.lumikoLibraryCheck.convertFile(file, n), [largest, CONVERSIONS]);
    await page.close();
  }
  console.log(`open library index (${index.length} rows), median of ${PAGE_LOADS} page loads: ${frames(median(indexTimes))}`);
  console.log(`largest maker file ${largest} (${records} records) converted whole, median of ${CONVERSIONS}: ${frames(conversion.medianMs)}`);
} finally {
  await browser.close();
  await host.stop();
}
