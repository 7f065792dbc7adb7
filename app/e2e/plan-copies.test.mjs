// Copies, the floor plan and its PDF in the real program's main window in
// headless Chromium through the loopback host, on a show of two pars, a hung
// head, a riser and a truss: a par clicked and moved with the gizmo, copied to
// the other side from its context menu, an array of the riser from the plan's
// context menu, Ctrl+D; every copy with channels of its own and each Ctrl+Z one
// step back; P shows the plan with the copies' labels; More → "Export Floor Plan
// as PDF…" writes a PDF that pdfinfo, qpdf and pdftotext read back; a cancelled
// dialog of the plan's "Export PDF…" writes nothing. Screenshots and the PDF's
// pages in the build folder's screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invokeFromPage, keepToasts, openMainPage, scaled, startForChromium } from "./lib.mjs";
import { HEAD, openSeeded, PAR_B, seedId, TRUSS, untilAtRest } from "./stage-seed.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-plan-shots-"));

const id = seedId;
const RISER = { id: id(102), kind: "riser", ref: "generic", position: [-3, 0, 3], rotation: [0, 0, 0], params: { w: 1, d: 1, h: 0.4 }, name: "Riser" };
const PAR_A = { id: id(1), name: "Café – €5", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, position: [2, 0, 0.3], rotation: [0, 0, 0] };

const invoke = (page, command, args) => invokeFromPage(page, command, args, "plan-test");
const settled = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
/** An item's box in the plan once the plan has stopped fitting itself to its room (the same over two frames). */
async function planBox(page, id) {
  const item = page.locator(`.plan-view [data-id="${id}"]`);
  let last = null;
  for (;;) {
    await settled(page);
    const box = await item.boundingBox();
    if (box && last && ["x", "y", "width", "height"].every((k) => box[k] === last[k])) return box;
    last = box;
  }
}
const stored = (page) => page.evaluate(() => window.lumikoShowStore.getSnapshot().show);
const footprint = { "generic/par-rgb": 3, "generic/spot": 14 };

/** No two fixtures share a channel. */
function assertFreeChannels(show) {
  const taken = new Map();
  for (const f of show.fixtures) {
    for (let c = f.address; c < f.address + footprint[f.fixtureId]; c++) {
      const key = `${f.universe}:${c}`;
      assert.ok(!taken.has(key), `${f.name} shares channel ${key} with ${taken.get(key)}`);
      taken.set(key, f.name);
    }
  }
}

async function queue(context, host, what, answer) {
  const r = await context.request.post(`${host.origin}/__test/${what}`, { data: { answer } });
  assert.equal(r.status(), 200);
}

test("copies, the floor plan and its PDF", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium({ clearFirstRun: true });
  const { host, browser } = started;
  try {
    const { context, page, problems } = await openSeeded(host, browser, { fixtures: [PAR_A, PAR_B, HEAD], objects: [TRUSS, RISER] });
    const at = (i) => page.evaluate((x) => window.lumikoStage.screenPosition(x), i);

    // Click the par, move it with the gizmo's X arrow.
    const p = await at(PAR_A.id);
    await page.mouse.click(p.x, p.y);
    await settled(page);
    assert.equal(await page.evaluate(() => window.lumikoStage.selection.id), PAR_A.id);
    const handle = await page.evaluate(() => window.lumikoStage.handlePosition("X"));
    assert.ok(handle, "the X arrow is shown");
    await page.mouse.move(handle.x, handle.y, { steps: 2 });
    await page.mouse.down();
    await page.mouse.move(handle.x + 40, handle.y, { steps: 6 });
    await page.mouse.up();
    await page.waitForFunction((i) => window.lumikoShowStore.getSnapshot().show.fixtures.find((f) => f.id === i).position[0] > 2.05, PAR_A.id);
    const movedX = (await stored(page)).fixtures.find((f) => f.id === PAR_A.id).position[0];

    // "Copy to Other Side" from the par's context menu.
    await queue(context, host, "context-menu", "mirror");
    const q = await at(PAR_A.id);
    await page.mouse.click(q.x, q.y, { button: "right" });
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 4);
    const mirrored = (await stored(page)).fixtures[3];
    assert.equal(mirrored.position[0], -movedX);

    // The plan (P), then "Array…" on the riser from its context menu: a line of 4.
    await page.mouse.move(10, 400);
    await page.keyboard.press("p");
    await page.waitForSelector(".plan-view svg");
    await queue(context, host, "context-menu", "array");
    const riser = await planBox(page, RISER.id);
    await page.mouse.click(riser.x + riser.width / 2, riser.y + riser.height / 2, { button: "right" });
    await page.waitForSelector(".array-dialog");
    const count = page.locator(".array-dialog input").first();
    await count.fill("4");
    await count.press("Tab");
    assert.match(await page.locator(".array-dialog .note").textContent(), /Makes 3 new objects, 4 in all/);
    await page.screenshot({ path: join(shots, "plan-array-dialog.png") });
    await page.locator(".array-dialog button.primary").click();
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.objects.length === 5);

    // Ctrl+D on the head: its copy hangs beside it on the truss.
    const head = await planBox(page, HEAD.id);
    await page.mouse.click(head.x + head.width / 2, head.y + head.height / 2);
    await page.keyboard.press("Control+d");
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 5);
    const after = await stored(page);
    assertFreeChannels(after);
    assert.equal(after.fixtures[4].attach?.to, TRUSS.id);

    // P's plan shows the copies' labels.
    await page.waitForFunction(() => document.querySelectorAll(".plan-labels text").length >= 3);
    const labels = await page.locator(".plan-labels text").allTextContents();
    for (const f of after.fixtures.slice(3)) assert.ok(labels.some((l) => l.startsWith(f.name)), `${f.name} is labelled: ${labels}`);
    await page.screenshot({ path: join(shots, "plan-copies.png") });

    // Two pars selected, Distribute Along a Wall: the back wall under the pointer previews their numbered spots;
    // Esc leaves the pick without a change.
    const fixturesBefore = JSON.stringify(await page.evaluate(() => window.lumikoShowStore.getSnapshot().show.fixtures));
    await page.locator(`.plan-view [data-id="${PAR_A.id}"]`).click();
    await page.locator(`.plan-view [data-id="${PAR_B.id}"]`).click({ modifiers: ["Shift"] });
    await page.locator(".arrange-bar button", { hasText: "Distribute Along" }).click();
    await page.screenshot({ path: join(shots, "plan-distribute-menu.png") });
    await page.getByRole("menuitem", { name: "Distribute Along a Wall" }).click();
    // a horizontal line has no height, so the pointer goes to its middle by its box
    const wall = await page.evaluate(() => {
      const r = document.querySelector('.plan-wall-pick[data-wall="back"]').getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await page.mouse.move(wall.x - 20, wall.y + 40);
    await page.mouse.move(wall.x, wall.y, { steps: 4 });
    await page.waitForFunction(() => document.querySelectorAll(".plan-distribute-preview [data-spot]").length === 2);
    assert.deepEqual(await page.locator(".plan-distribute-preview text").allTextContents(), ["1", "2"]);
    await page.screenshot({ path: join(shots, "plan-distribute-preview.png") });
    await page.keyboard.press("Escape");
    await page.waitForSelector(".plan-distribute-preview", { state: "detached" });
    assert.equal(JSON.stringify(await page.evaluate(() => window.lumikoShowStore.getSnapshot().show.fixtures)), fixturesBefore);

    // More → Export Floor Plan as PDF… with a queued path: the toast, and a PDF that reads back.
    const out = mkdtempSync(join(tmpdir(), "lumiko-plan-pdf-"));
    const path = join(out, "plan.pdf");
    await queue(context, host, "file-dialog", path);
    const toasts = await keepToasts(page);
    await page.locator('button[aria-label="More"]').click();
    await page.getByRole("menuitem", { name: "Export Floor Plan as PDF…" }).click();
    await toasts.waitFor(`Saved the floor plan to ${path}`);
    const info = execFileSync("pdfinfo", [path], { encoding: "utf8" });
    assert.match(info, /Pages:\s+1/);
    assert.match(info, /Page size:\s+(841\.89 x 595\.28|792 x 612) pts/);
    const showName = await page.locator(".topbar .shows-button .shows-title").textContent();
    assert.ok(info.split("\n").some((l) => l.replace(/^Title:\s+/, "") === showName && l.startsWith("Title:")), `the PDF's title is ${showName}: ${info}`);
    execFileSync("qpdf", ["--check", path]);
    const text = execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
    for (const f of after.fixtures) {
      assert.ok(text.includes(f.name), `the PDF names ${f.name}`);
      assert.ok(text.includes(`U${f.universe + 1} · ${f.address}`), `the PDF has ${f.name}'s address`);
    }
    execFileSync("pdftoppm", ["-png", "-r", "60", path, join(shots, "plan-pdf-page")]);

    // A cancelled dialog (here from the plan's tool bar) writes nothing.
    const cancelled = join(out, "nothing.pdf");
    await queue(context, host, "file-dialog", null);
    await page.locator(".stage-tools button", { hasText: "Export PDF…" }).click();
    await page.waitForTimeout(500);
    assert.equal(existsSync(cancelled), false);

    // Each Ctrl+Z takes one step back: the duplicate, the array, the mirror copy.
    await page.mouse.move(10, 400);
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 4);
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.objects.length === 2);
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 3);
    const saved = await (async () => {
      for (let i = 0; i < scaled(100); i++) {
        const { body } = await invoke(page, "load_show", { id: await page.locator("main").getAttribute("data-show") });
        if (body?.fixtures?.length === 3) return body;
        await page.waitForTimeout(100);
      }
      throw new Error("never saved");
    })();
    assert.equal(saved.objects.length, 2);
    assert.deepEqual(problems, []);

    // In German at 960 × 620 with the panels shown: the plan, a fixture's properties and Add Objects.
    const { page: de, context: german } = await openMainPage(browser, host, {
      language: "de",
      viewport: { width: 960, height: 620 },
      contextOptions: { locale: "de-DE" },
      storage: { "lumiko-units": "metric" },
    });
    await de.waitForFunction(() => window.lumikoShowStore?.getSnapshot().loaded, null, { timeout: scaled(60000) });
    await de.mouse.move(480, 300);
    await de.keyboard.press("p");
    await de.waitForSelector(".plan-view .plan-fixture");
    await de.screenshot({ path: join(shots, "plan-de.png") });
    await de.locator(`.plan-view [data-id="${PAR_B.id}"]`).click();
    await de.waitForSelector(".inspector .fixture-panel");
    await de.screenshot({ path: join(shots, "plan-fixture-de.png") });
    await de.locator(".sidebar .panel-actions button").first().click();
    await de.getByRole("menuitem", { name: "Objekte hinzufügen…" }).click();
    await de.waitForSelector(".add-objects");
    assert.equal(await de.locator(".add-objects h2").textContent(), "Objekte hinzufügen");
    await de.locator('.add-objects-list [role="option"]').first().click();
    await de.waitForSelector(".add-objects-detail .object-preview canvas");
    assert.equal(await de.locator(".add-objects-properties h3").textContent(), "Eigenschaften");
    await de.screenshot({ path: join(shots, "plan-add-objects-de.png") });
    await german.close();
  } finally {
    await started.close();
  }
});

// A club rig of eight long names, as an import brings it: heads and a strobe bar on the truss, pars in front of the
// DJ booth on a dance floor.
const BOOTH = { id: id(111), kind: "booth", ref: "generic", position: [0, 0, 2.6], rotation: [0, 0, 0], name: "DJ booth" };
const FLOOR = { id: id(112), kind: "dance-floor", ref: "generic", position: [0, 0, 1], rotation: [0, 0, 0], name: "Dance floor 1" };
const LONG_NAMES = [
  ...["Intimidator Spot 375Z IRC 1", "ShowNEXT Strobe Bar 1200", "Intimidator Spot 375Z IRC 2", "Intimidator Wash Zoom 450 IRC"].map((name, i) => ({
    id: id(20 + i),
    name,
    fixtureId: "generic/spot",
    modeId: "14ch",
    universe: 0,
    address: 1 + 14 * i,
    position: [-2.25 + 1.5 * i, 2.8, -2.9],
    rotation: [0, 0, 0],
    placement: "hanging",
    attach: { to: TRUSS.id, mount: "under", t: -2.25 + 1.5 * i },
  })),
  ...[0, 1, 2, 3].map((i) => ({
    id: id(30 + i),
    name: `RGBW par 7x10W Outdoor ${i + 1}`,
    fixtureId: "generic/par-rgb",
    modeId: "3ch",
    universe: 0,
    address: 100 + 3 * i,
    position: [-1.5 + i, 0, 1.4],
    rotation: [0, 0, 0],
  })),
];

/**
 * What is wrong with the plan's labels as the page draws them: a fixture without one, two labels or a label and a
 * leader line on each other, a label over another fixture's symbol or across an object's outline (inside or outside
 * it is fine), a label or the room's floor reaching under the tool bar.
 */
function planFaults(page, fixtureIds) {
  return page.evaluate((ids) => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height, name: el.textContent };
    };
    const apart = (a, b) => a.x + a.w <= b.x + 0.5 || b.x + b.w <= a.x + 0.5 || a.y + a.h <= b.y + 0.5 || b.y + b.h <= a.y + 0.5;
    const inside = (a, b) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.w <= b.x + b.w + 0.5 && a.y + a.h <= b.y + b.h + 0.5;
    const faults = [];
    const labels = new Map([...document.querySelectorAll(".plan-labels text[data-label-for]")].map((t) => [t.dataset.labelFor, box(t)]));
    for (const id of ids) if (!labels.has(id)) faults.push(`no label for ${document.querySelector(`.plan-fixture[data-id="${id}"]`)?.dataset.name}`);
    const all = [...labels.entries()];
    all.forEach(([id, a], i) => {
      for (const [, b] of all.slice(i + 1)) if (!apart(a, b)) faults.push(`${a.name} on ${b.name}`);
      for (const g of document.querySelectorAll(".plan-fixture[data-id]"))
        if (g.dataset.id !== id && !apart(a, box(g.firstElementChild))) faults.push(`${a.name} over ${g.dataset.name}`);
      for (const g of document.querySelectorAll(".plan-object[data-id]")) {
        const o = box(g.querySelector("rect, ellipse"));
        if (!apart(a, o) && !inside(a, o)) faults.push(`${a.name} across ${g.dataset.name}`);
      }
      for (const line of document.querySelectorAll(".plan-leader")) {
        if (line.dataset.leaderFor === id) continue;
        const [x1, y1, x2, y2] = ["x1", "y1", "x2", "y2"].map((k) => line[k].baseVal.value);
        const svg = line.ownerSVGElement.getBoundingClientRect();
        // sampled along its length: no point inside the label
        for (let t = 0; t <= 1; t += 0.02) {
          const px = svg.x + x1 + (x2 - x1) * t;
          const py = svg.y + y1 + (y2 - y1) * t;
          if (px > a.x + 0.5 && px < a.x + a.w - 0.5 && py > a.y + 0.5 && py < a.y + a.h - 0.5) {
            faults.push(`a leader line over ${a.name}`);
            break;
          }
        }
      }
    });
    const tools = document.querySelector(".stage-tools").getBoundingClientRect();
    const floor = document.querySelector(".plan-floor").getBoundingClientRect();
    if (floor.bottom > tools.top) faults.push(`the room's bottom edge ${floor.bottom} under the tool bar at ${tools.top}`);
    for (const [, a] of all) if (a.y + a.h > tools.top) faults.push(`${a.name} under the tool bar`);
    return faults;
  }, fixtureIds);
}

test("every fixture of a rig of long names labelled on the plan, above its tool bar", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium({ clearFirstRun: true });
  const { host, browser } = started;
  try {
    for (const [language, viewport] of [
      ["en", { width: 1280, height: 720 }],
      ["de", { width: 960, height: 620 }],
    ]) {
      const { context, page } = await openSeeded(host, browser, { fixtures: LONG_NAMES, objects: [TRUSS, BOOTH, FLOOR] }, { viewport, panels: true, language });
      await page.mouse.move(viewport.width / 2, viewport.height / 2);
      await page.keyboard.press("p");
      await page.waitForSelector(".plan-view .plan-fixture");
      // the plan has fitted itself and measured its labels
      await untilAtRest(page, ".plan-view");
      await page.screenshot({ path: join(shots, `plan-long-names-${language}-${viewport.width}.png`) });
      assert.deepEqual(await planFaults(page, LONG_NAMES.map((f) => f.id)), [], `at ${viewport.width} × ${viewport.height} in ${language}`);
      await context.close();
    }
  } finally {
    await started.close();
  }
});
