// Add Fixtures and the lights panel in the main window of the real program in
// headless Chromium through the loopback host: "All Fixtures" over the whole
// library (from the click to its first rows painted, and one growth step as
// the list scrolls to its end), one keystroke of a search (the 3D stage paused
// behind the floor plan meanwhile), and the main
// thread's busy time a second while the lights panel paints the swatches of
// the big show's 500 fixtures under live DMX (against the same with the panel
// on the Objects tab). Medians of the runs are reported.
//   LUMIKO_PROGRAM=build/<dir>/app/desktop/lumiko scripts/own-namespace.sh xvfb-run -a node bench/add_fixtures_chromium.mjs
import { createSocket } from "node:dgram";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, launchChromium, sendArtDmx, startWithLoopbackHost, untilMainWindowDrawn } from "../app/e2e/lib.mjs";
import { BIG_SHOW_SPACE, bigShowFixtures, bigShowObjects } from "./big_show.mjs";

const program = process.env.LUMIKO_PROGRAM;
if (!program) {
  console.error("set LUMIKO_PROGRAM to the lumiko binary");
  process.exit(2);
}
const RUNS = Number(process.env.RUNS ?? 5);
const SECONDS = Number(process.env.SECONDS ?? 5);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const ms = (v) => `${v.toFixed(1)} ms`;

const home = mkdtempSync(join(tmpdir(), "lumiko-add-fixtures-bench-"));
const host = await startWithLoopbackHost(program, [], freshHome(home), { home });
const browser = await launchChromium();
const sender = createSocket("udp4");
try {
  await untilMainWindowDrawn(host);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => localStorage.setItem("lumiko-panels", JSON.stringify({ sidebar: true, inspector: false })));
  const page = await context.newPage();
  await page.goto(host.url("/index.html"));
  await page.waitForFunction(() => window.lumikoStage !== undefined && window.lumikoShowStore.getSnapshot().loaded, null, { timeout: 60000 });

  // ---- the dialog: All Fixtures, a growth step, a keystroke (the 3D stage paused behind the plan, so that its
  // software-rendered frames don't count)
  await page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "p" })));
  await page.waitForSelector(".plan-view");
  const allFirst = [];
  const growth = [];
  const keystroke = [];
  for (let run = 0; run < RUNS; run++) {
    await page.getByRole("button", { name: "Add", exact: true }).first().click();
    await page.getByRole("menuitem", { name: "Add Fixtures…" }).click();
    await page.getByRole("dialog", { name: "Add Fixtures" }).waitFor();
    allFirst.push(
      await page.evaluate(
        () =>
          new Promise((done) => {
            const button = [...document.querySelectorAll(".add-makers .maker")].find((b) => b.textContent.trim() === "All Fixtures");
            const t0 = performance.now();
            button.click();
            const wait = () =>
              document.querySelectorAll(".add-list .entry-row").length >= 150 ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(wait);
            wait();
          }),
      ),
    );
    growth.push(
      await page.evaluate(
        () =>
          new Promise((done) => {
            const list = document.querySelector(".add-list");
            const before = list.querySelectorAll(".entry-row").length;
            const t0 = performance.now();
            list.scrollTop = list.scrollHeight;
            const wait = () =>
              list.querySelectorAll(".entry-row").length >= before + 150 ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(wait);
            wait();
          }),
      ),
    );
    await page.getByLabel("Search fixtures").fill("par");
    await page.waitForSelector(".results-head");
    keystroke.push(
      await page.evaluate(
        () =>
          new Promise((done) => {
            const input = document.querySelector(".add-makers input[type=search]");
            const t0 = performance.now();
            const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
            setter.call(input, "par r");
            input.dispatchEvent(new Event("input", { bubbles: true }));
            const wait = () =>
              document.querySelector(".results-head")?.textContent?.includes("par r") ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(wait);
            wait();
          }),
      ),
    );
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Add Fixtures" }).waitFor({ state: "detached" });
  }

  console.log(`All Fixtures, first rows painted: ${ms(median(allFirst))}`);
  console.log(`All Fixtures, one growth step (150 rows): ${ms(median(growth))}`);
  console.log(`Search, one keystroke: ${ms(median(keystroke))}`);

  // ---- 500 swatches under live DMX
  await page.evaluate(
    ({ fixtures, objects, space }) => window.lumikoShowStore.commit((show) => ({ ...show, space, fixtures, objects }), "bench"),
    { fixtures: bigShowFixtures(), objects: bigShowObjects(), space: BIG_SHOW_SPACE },
  );
  await page.waitForFunction(() => document.querySelectorAll(".plan-view .plan-fixture").length === 500, null, { timeout: 120000 });
  // the stage stays paused behind the plan, so the figure is the panel's and the plan's own
  let sequence = 0;
  const sending = setInterval(() => {
    for (let u = 0; u < 8; u++) {
      const data = Array.from({ length: 512 }, (_, c) => (c * 7 + sequence * 13 + u * 31) % 256);
      void sendArtDmx(sender, (sequence % 255) + 1, u, data);
    }
    sequence += 1;
  }, 25);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const busy = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value;
  };
  const perSecond = async () => {
    const a = await busy();
    await page.waitForTimeout(SECONDS * 1000);
    return ((await busy()) - a) / SECONDS;
  };
  const shown = [];
  const hidden = [];
  for (let run = 0; run < Math.max(3, Math.floor(RUNS / 2)); run++) {
    await page.getByRole("tab", { name: "Fixtures" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".light-row").length === 500);
    shown.push(await perSecond());
    await page.getByRole("tab", { name: "Objects" }).click();
    hidden.push(await perSecond());
  }
  clearInterval(sending);
  console.log(`Main thread busy a second, 500 swatches under DMX: ${ms(median(shown) * 1000)} (Objects tab instead: ${ms(median(hidden) * 1000)})`);
} finally {
  sender.close();
  await browser.close();
  await host.stop();
}
