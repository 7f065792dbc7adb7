// The small show the stage's end-to-end tests seed: a truss with a hung spot
// moving head and a par on the floor (each test adds its own riser and par),
// and the page of the main window with a show seeded.
import { openMainPage, scaled, untilStageShown } from "./lib.mjs";
import { settle } from "./stage.js";

export const seedId = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
/** A fixture of universe 1 at `address`, the `n`th of a row across the floor; `extra` adds to it or replaces. */
export const seedLight = (n, name, fixtureId, modeId, address, extra = {}) => ({
  id: seedId(n),
  name,
  fixtureId,
  modeId,
  universe: 0,
  address,
  position: [-2 + n, 0, 0],
  rotation: [0, 0, 0],
  ...extra,
});
export const TRUSS = { id: seedId(101), kind: "truss", ref: "generic", position: [0, 0, -2.9], rotation: [0, 0, 0], params: { width: 6, height: 2.95 } };
export const PAR_B = { id: seedId(2), name: "Par B", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 4, position: [-1.2, 0, 0.3], rotation: [0, 0, 0] };
export const HEAD = {
  id: seedId(3),
  name: "Spot 1",
  fixtureId: "generic/spot",
  modeId: "14ch",
  universe: 0,
  address: 10,
  position: [0, 2.8, -2.9],
  rotation: [0, 0, 0],
  placement: "hanging",
  attach: { to: TRUSS.id, mount: "under", t: 0 },
};

/**
 * A page of the main window (panels hidden unless `panels`, metric, in `language`) with the fixtures and objects
 * committed to its show, once the stage shows them and has settled. The other `options` go to the browser context.
 */
export async function openSeeded(host, browser, { fixtures, objects }, options = {}) {
  const { viewport = { width: 1280, height: 720 }, panels = false, language = "en", ...contextOptions } = options;
  const { page, problems, context } = await openMainPage(browser, host, {
    viewport,
    language,
    contextOptions,
    storage: { ...(panels ? {} : { "lumiko-panels": JSON.stringify({ sidebar: false, inspector: false }) }), "lumiko-units": "metric" },
  });
  await untilStageShown(page);
  await page.evaluate((seed) => window.lumikoShowStore.commit((show) => ({ ...show, ...seed }), "seed"), { fixtures, objects });
  await page.waitForFunction(
    ([f, o]) => window.lumikoStage.markerCount === f && window.lumikoStage.objects.shown().length === o,
    [fixtures.length, objects.length],
    { timeout: scaled(60000) },
  );
  await page.evaluate(() => window.lumikoStage.texturesReady());
  await settle(page);
  return { context, page, problems, showId: await page.locator("main").getAttribute("data-show") };
}

/**
 * Waits until what the selector holds (the plan, fitting itself and measuring its labels, and what sits around it)
 * stays the same over two animation frames.
 */
export async function untilAtRest(page, selector) {
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  let before = "";
  for (;;) {
    await frames();
    const now = await page.evaluate((s) => document.querySelector(s).innerHTML, selector);
    if (now === before) return;
    before = now;
  }
}
