// The autoloop editor of the real program's main window in Chromium through
// the loopback host: three pars picked on the stage, "New Scene", then "New
// Autoloop", "+ Add Step" from that scene and a Forward Chase added to the
// step through the effect dialog; played, the pars light one by one from left
// to right; a dragged step moves and undo puts it back. Then the editor in
// German at 960 × 620. Screenshots in the build folder's screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assertInside, scaled, startForChromium } from "./lib.mjs";
import { clickFixture, clockSteps, looksAtClock, openStagePage, pars, setFixtures } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-autoloop-editor-shots-"));

const lastLoop = (page) => page.evaluate(() => (window.lumikoShowStore.getSnapshot().show.autoloops ?? []).at(-1) ?? null);

/**
 * Each control lies whole inside the window without scrolling: its box in the window, its text not cut, and the page
 * finds it at its centre and towards two opposite corners (no panel clips it, nothing covers it).
 */
async function assertReachable(page, selectors) {
  for (const selector of selectors) {
    const seen = await page.locator(selector).first().evaluate((el) => {
      const r = el.getBoundingClientRect();
      const found = [[0.5, 0.5], [0.2, 0.25], [0.8, 0.75]].map(([fx, fy]) => {
        const at = document.elementFromPoint(r.left + r.width * fx, r.top + r.height * fy);
        return at === el || el.contains(at);
      });
      const inside = r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      return { box: [r.left, r.top, r.right, r.bottom].map(Math.round), window: [innerWidth, innerHeight], inside, found, cut: el.scrollWidth > el.clientWidth + 1 };
    });
    assert.ok(seen.inside && seen.found.every(Boolean) && !seen.cut, `${selector} whole in the window: ${JSON.stringify(seen)}`);
  }
}

/** The autoloop editor's controls and the Scenes tab's send button beside it. */
const LOOP_CONTROLS = [
  ".sidebar .ss-send-open",
  ".autoloop-editor .scene-title, .autoloop-editor .scene-editor-head input",
  ".autoloop-editor .loop-length .segmented button:last-child",
  ".autoloop-editor .loop-transport .transport-play",
  ".autoloop-editor .step-open",
  ".autoloop-editor .add-step-button",
  ".autoloop-editor .scene-editor-foot button.primary",
];

/** The par clearly lit over the others in each look of `looksAtClock` (-1: none). */
const litPars = (taken) =>
  taken.map(({ looks }) => {
    const levels = looks.map((l) => Math.max(...(l?.color ?? [0, 0, 0])));
    const top = Math.max(...levels);
    return levels.filter((v) => v > top * 0.6).length === 1 && top > 0.3 ? levels.indexOf(top) : -1;
  });

test("an autoloop from a scene with a forward chase plays left to right; a dragged step moves and undo puts it back", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium({ clearFirstRun: true, page: { viewport: { width: 1280, height: 860 } }, stage: true });
  const { host, browser, page, problems, context } = started;
  try {
    const fixtures = pars(3);
    const ids = fixtures.map((f) => f.id);
    await setFixtures(page, fixtures);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

    // pick the three pars on the stage (as the stage shows them picked), the right one first: a picked par's move
    // arrow points right, over nothing then
    const picked = (n) =>
      page.waitForFunction(
        (n) => {
          const { id, also } = window.lumikoStage.selection;
          return (id === null ? 0 : 1) + also.length === n;
        },
        n,
        { timeout: scaled(30000) },
      );
    await clickFixture(page, ids[2], false);
    await picked(1);
    await clickFixture(page, ids[1], true);
    await picked(2);
    await clickFixture(page, ids[0], true);
    await picked(3);

    await page.getByRole("tab", { name: "Scenes" }).click();
    await page.getByRole("button", { name: "New Scene" }).click();
    await page.locator(".scene-editor").waitFor();
    const scene = await page.evaluate(() => window.lumikoShowStore.getSnapshot().show.scenes.at(-1));
    assert.equal(scene.lights.length, 3);

    // "New Autoloop" on the autoloops list: an empty loop opens in the inspector, the selection cleared
    await page.getByRole("group", { name: "Show in the list" }).getByRole("button", { name: "Autoloops" }).click();
    await page.getByRole("button", { name: "New Autoloop" }).click();
    const editor = page.locator(".autoloop-editor");
    await editor.waitFor();
    assert.equal((await lastLoop(page)).name, "Autoloop 1");
    assert.equal(await editor.locator(".scene-kind").innerText(), "Your autoloop");
    await picked(0);

    // "+ Add Step" from the scene
    await editor.getByRole("button", { name: "+ Add Step" }).click();
    await page.getByRole("menuitem", { name: scene.name }).click();
    assert.deepEqual((await lastLoop(page)).steps.map((s) => [s.name, s.from, s.beats]), [[scene.name, scene.name, 16]]);
    assert.equal(await editor.locator(".fill-text").innerText(), "4 of 16 bars · they repeat");

    // open the step (its fixtures are picked), add a Forward Chase through the effect dialog
    await editor.locator(".step-open").first().click();
    await page.locator(".step-editor").waitFor();
    await picked(3);
    await page.getByRole("button", { name: "Add Effect…" }).click();
    const dialog = page.locator(".effect-dialog");
    await dialog.waitFor();
    await dialog.locator(".effect-category", { hasText: "Chase" }).click();
    await dialog.locator(".effect-tile", { hasText: "Forward Chase" }).click();
    await dialog.getByRole("button", { name: "Add to Step" }).click();
    await dialog.waitFor({ state: "detached" });
    const effects = (await lastLoop(page)).steps[0].effects;
    assert.deepEqual(effects.map((e) => [e.kind, e.order]), [["forward-chase", "left-to-right"]]);
    assert.equal(await page.locator(".step-editor .effect-name").innerText(), "Forward Chase");
    writeFileSync(join(shots, "autoloop-step-editor.png"), await page.screenshot());

    // back to the loop (Escape leaves the step, also from its Intensity's "Set" switch), and play: the pars light
    // one by one from left to right
    await page.locator('.step-editor section[aria-label="Intensity"] .scene-card-set input').press("Escape");
    await editor.locator(".step-list").waitFor();
    await picked(0);
    const play = editor.locator(".loop-transport .transport-play");
    if ((await play.getAttribute("aria-label")) === "Pause") await play.click();
    await play.click();
    assert.equal(await play.getAttribute("aria-label"), "Pause");
    await page.waitForFunction(() => /^Bar \d+ of 16$/.test(document.querySelector(".transport-counter")?.textContent ?? ""), null, { timeout: scaled(30000) });
    // at 128 beats a minute a beat per par (469 ms): the page's clock driven through six seconds in steps of an
    // eighth of a beat; each turn goes to the next par on the right
    const lit = litPars(await looksAtClock(page, ids, clockSteps(96, 60000 / 128 / 8)));
    const order = lit.filter((p, i) => p >= 0 && p !== lit.slice(0, i).findLast((q) => q >= 0));
    const text = JSON.stringify(lit);
    assert.ok(order.length >= 10, `the chase moved on: ${text}`);
    for (let i = 1; i < order.length; i++) assert.equal(order[i], (order[i - 1] + 1) % 3, `the chase goes left to right: ${text}`);
    writeFileSync(join(shots, "autoloop-editor.png"), await page.screenshot());
    await play.click();

    // a second, empty step, dragged above the first; undo puts it back
    await editor.getByRole("button", { name: "+ Add Step" }).click();
    await page.getByRole("menuitem", { name: "Empty Step" }).click();
    const before = (await lastLoop(page)).steps.map((s) => s.id);
    assert.equal(before.length, 2);
    await page.waitForFunction(() => Date.now() - window.lumikoShowStore.getSnapshot().editing.lastAt > 1500, null, { timeout: scaled(10000) });
    const grip = await editor.locator(".step-grip").nth(1).boundingBox();
    const first = await editor.locator(".step-row").first().boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(grip.x + grip.width / 2, first.y + first.height / 2, { steps: 4 });
    await page.mouse.move(grip.x + grip.width / 2, first.y + 2, { steps: 2 });
    assert.equal(await editor.locator(".step-row.drop-before").count(), 1, "the list shows where the step drops");
    await page.mouse.up();
    assert.deepEqual((await lastLoop(page)).steps.map((s) => s.id), [before[1], before[0]]);
    assert.deepEqual(await editor.locator(".step-name").allInnerTexts(), ["Step 1", `2 · ${scene.name}`]);
    await page.keyboard.press("Control+z");
    await page.waitForFunction((want) => window.lumikoShowStore.getSnapshot().show.autoloops.at(-1).steps.map((s) => s.id).join() === want, before.join(), { timeout: scaled(10000) });
    assert.deepEqual(await editor.locator(".step-name").allInnerTexts(), [`1 · ${scene.name}`, "Step 2"]);
    // at 1280 × 720, with two more autoloops in the list, every control of the editor and "Send to SoundSwitch…"
    // under the list show whole
    await page.evaluate(() =>
      window.lumikoShowStore.commit((show) => {
        const [loop] = show.autoloops;
        return { ...show, autoloops: [loop, { ...loop, id: "second-loop", name: "Autoloop 2" }, { ...loop, id: "third-loop", name: "Autoloop 3" }] };
      }),
    );
    await page.locator(".scenes-panel .scene-row", { hasText: "Autoloop 3" }).waitFor();
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.locator(".ss-send-open").waitFor();
    await assertReachable(page, LOOP_CONTROLS);
    writeFileSync(join(shots, "autoloop-editor-1280x720.png"), await page.screenshot());
    assert.deepEqual(problems, []);
    await context.close();

    // German at 960 × 620: the loop view and the step view inside the window
    const de = await openStagePage(browser, host, { viewport: { width: 960, height: 620 }, language: "de" });
    await de.page.getByRole("tab", { name: "Szenen" }).click();
    await de.page.locator(".scenes-tab-actions .segmented button").nth(1).click();
    await de.page.locator(".scenes-panel .scene-row", { hasText: "Autoloop 1" }).click();
    const deEditor = de.page.locator(".autoloop-editor");
    await deEditor.waitFor();
    await assertInside(de.page, ".autoloop-editor .loop-transport");
    await de.page.locator(".ss-send-open").waitFor();
    // the button has its own look before any SoundSwitch dialog was opened: its count a pill beside the words
    const look = await de.page.locator(".ss-send-open").evaluate((b) => ({ display: getComputedStyle(b).display, gap: getComputedStyle(b).columnGap }));
    assert.deepEqual(look, { display: "inline-flex", gap: "6px" });
    await assertReachable(de.page, LOOP_CONTROLS);
    writeFileSync(join(shots, "autoloop-editor-de-960x620.png"), await de.page.screenshot());
    // "+ Add Step" opens its whole list in view, every row readable, and Done stays clear of it
    await deEditor.locator(".add-step-button").click();
    const list = deEditor.locator(".add-step-menu");
    await list.waitFor();
    await de.page.waitForFunction(() => {
      const m = document.querySelector(".add-step-menu").getBoundingClientRect();
      const panel = document.querySelector(".autoloop-editor").closest(".inspector, .sidebar") ?? document.documentElement;
      const p = panel.getBoundingClientRect();
      return m.top >= p.top && m.bottom <= Math.min(p.bottom, innerHeight);
    }, null, { timeout: scaled(5000) });
    const rows = await list.getByRole("menuitem").count();
    assert.ok(rows >= 3, `the list offers the scenes and Empty Step: ${rows}`);
    for (let i = 0; i < rows; i++) {
      const row = list.getByRole("menuitem").nth(i);
      const box = await row.boundingBox();
      const shown = await row.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest("[role=menuitem]") === el;
      });
      assert.ok(shown, `row ${i} of the list is visible where it is: ${JSON.stringify(box)}`);
    }
    const done = await deEditor.locator(".scene-editor-foot button.primary").boundingBox();
    const menuBox = await list.boundingBox();
    assert.ok(done.y >= menuBox.y + menuBox.height || done.y + done.height <= menuBox.y, `Done is clear of the list: ${JSON.stringify({ done, menuBox })}`);
    writeFileSync(join(shots, "autoloop-add-step-de-960x620.png"), await de.page.screenshot());
    await de.page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    await deEditor.locator(".step-open").first().click();
    await de.page.locator(".step-editor").waitFor();
    await assertInside(de.page, ".step-editor .step-transport");
    writeFileSync(join(shots, "autoloop-step-editor-de-960x620.png"), await de.page.screenshot());
    await de.page.locator(".step-editor .scene-editor-foot button.primary").scrollIntoViewIfNeeded();
    await assertInside(de.page, ".step-editor .scene-editor-foot button.primary");
    assert.deepEqual(de.problems, []);
    await de.context.close();
  } finally {
    await started.close();
  }
});
