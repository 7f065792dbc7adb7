// The floor plan keeps its room clear, in headless Chromium through the loopback host: a wedding show (picked in
// the get-started card, as a new user does) with three fixtures and the "Things to Try" card in the stage's
// corner, looked at in German at 960 × 620 (with the panels as they start, with the inspector dragged as wide as
// it goes, and with a remembered inspector width from a wider window), and in English at 1280 × 720 and
// 1440 × 900. At each size the plan fitted by P labels every fixture, and neither the tool bar nor the card covers
// the room, its "Audience" line, a fixture or a label, nor is any of them cut off by the plan's edges. The PDF
// exported at the end is rendered beside the screenshots.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invoke, keepToasts, openMainPage, startForChromium, untilStageShown } from "./lib.mjs";
import { seedId, untilAtRest } from "./stage-seed.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-plan-room-shots-"));

// Three fixtures in front of the DJ booth, on and beside the dance floor.
const FIXTURES = [
  { id: seedId(1), name: "RGB par 1", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, position: [-2, 0, 3], rotation: [0, 0, 0] },
  { id: seedId(2), name: "Spot moving head 1", fixtureId: "generic/spot", modeId: "14ch", universe: 0, address: 21, position: [0, 0, 3], rotation: [0, 0, 0] },
  { id: seedId(3), name: "RGB par 2", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 41, position: [2, 0, 3], rotation: [0, 0, 0] },
];

/**
 * What covers or cuts the room in the plan as the page shows it: a fixture without a label, the tool bar or a
 * shown card over the room's floor, its "Audience" line, a fixture's symbol or a label, and any of those reaching
 * past the plan's edges.
 */
function roomFaults(page, fixtureIds) {
  return page.evaluate((ids) => {
    const box = (el, name) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height, name };
    };
    const meets = (a, b) => a.x < b.x + b.w - 0.5 && b.x < a.x + a.w - 0.5 && a.y < b.y + b.h - 0.5 && b.y < a.y + a.h - 0.5;
    const within = (a, b) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.w <= b.x + b.w + 0.5 && a.y + a.h <= b.y + b.h + 0.5;
    const faults = [];
    const labels = new Map([...document.querySelectorAll(".plan-labels text[data-label-for]")].map((t) => [t.dataset.labelFor, box(t, `the label ${t.textContent}`)]));
    for (const id of ids) if (!labels.has(id)) faults.push(`no label for ${document.querySelector(`.plan-fixture[data-id="${id}"]`)?.dataset.name}`);
    const room = [
      box(document.querySelector(".plan-floor"), "the room's floor"),
      box(document.querySelector(".plan-audience"), "the Audience line"),
      ...[...document.querySelectorAll(".plan-fixture[data-id]")].map((g) => box(g, g.dataset.name)),
      ...labels.values(),
    ];
    const covers = [document.querySelector(".stage-tools"), document.querySelector(".viewport-corner > *")]
      .filter((el) => el && el.checkVisibility({ visibilityProperty: true }))
      .map((el) => box(el, el.classList.contains("stage-tools") ? "the tool bar" : `the card ${el.querySelector("h2")?.textContent}`));
    for (const c of covers) for (const r of room) if (meets(c, r)) faults.push(`${c.name} over ${r.name}`);
    const plan = box(document.querySelector(".plan-view"), "the plan");
    for (const r of room) if (!within(r, plan)) faults.push(`${r.name} cut off`);
    return faults;
  }, fixtureIds);
}

test("the plan labels every fixture and keeps its tool bar and cards off the room", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium({});
  const { host, browser } = started;
  try {
    await invoke(host, "set_analytics_consent", { consent: false });
    // A new user's first steps: the wedding venue picked in the get-started card, three fixtures brought in.
    {
      const { page, context } = await openMainPage(browser, host, { storage: { "lumiko-units": "metric" } });
      await untilStageShown(page);
      await page.locator(".guide-card .stage-option", { has: page.locator('input[value="wedding"]') }).click();
      await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.space === "banquet-hall");
      await page.evaluate((fixtures) => window.lumikoShowStore.commit((s) => ({ ...s, fixtures }), "import"), FIXTURES);
      for (const item of ["lights", "connect", "move"]) await invoke(host, "set_guide", { action: "done", item });
      await page.waitForFunction(() => document.querySelector(".guide-card h2")?.textContent === "Things to Try");
      await context.close();
    }

    const sizes = [
      ["de", { width: 960, height: 620 }, "start"],
      ["de", { width: 960, height: 620 }, "dragged"],
      ["de", { width: 960, height: 620 }, "remembered"],
      ["en", { width: 1280, height: 720 }, "start"],
      ["en", { width: 1440, height: 900 }, "start"],
    ];
    const found = {};
    for (const [language, viewport, panel] of sizes) {
      const storage = { "lumiko-units": "metric", ...(panel === "remembered" ? { "lumiko-panel-widths": JSON.stringify({ sidebar: 240, inspector: 520 }) } : {}) };
      const { page, context } = await openMainPage(browser, host, { language, viewport, storage });
      await untilStageShown(page);
      await page.waitForSelector(".guide-card");
      if (panel === "dragged") {
        // the inspector's edge dragged as far left as it goes
        const edge = await page.locator(".panel-edge-inspector").boundingBox();
        await page.mouse.move(edge.x + edge.width / 2, edge.y + 200);
        await page.mouse.down();
        await page.mouse.move(0, edge.y + 200, { steps: 8 });
        await page.mouse.up();
      }
      await page.mouse.move(viewport.width / 2, viewport.height / 2);
      await page.keyboard.press("p");
      await page.waitForSelector(".plan-view .plan-fixture");
      // the plan has fitted itself round the tool bar and the card, and laid out its labels
      await untilAtRest(page, ".centre");
      const name = `plan-room-${language}-${viewport.width}x${viewport.height}-${panel}.png`;
      await page.screenshot({ path: join(shots, name) });
      found[`${name} at ${await page.locator(".plan-view").getAttribute("data-scale")} px per metre`] = await roomFaults(page, FIXTURES.map((f) => f.id));

      if (viewport.width === 1280) {
        // Its PDF, rendered beside the screenshots.
        const path = join(mkdtempSync(join(tmpdir(), "lumiko-plan-room-pdf-")), "plan.pdf");
        const r = await context.request.post(`${host.origin}/__test/file-dialog`, { data: { answer: path } });
        assert.equal(r.status(), 200);
        const toasts = await keepToasts(page);
        await page.locator(".stage-tools button", { hasText: "Export PDF…" }).click();
        await toasts.waitFor(`Saved the floor plan to ${path}`);
        execFileSync("pdftoppm", ["-png", "-r", "100", path, join(shots, "plan-room-pdf")]);
      }
      await context.close();
    }
    assert.deepEqual(Object.entries(found).filter(([, faults]) => faults.length > 0), []);
  } finally {
    await started.close();
  }
});
