// The effect dialog of an autoloop step in the real program's main window,
// in Chromium through the loopback host: the arrow keys walk to a chase and
// Enter adds it; a double-click adds a tile; an effect of the list opens with
// its options, a pulse drag is one undo step and Escape closes the dialog
// without leaving the step. Then the dialog in German at 960 × 620.
// Screenshots in the build folder's screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assertInside, scaled, startForChromium } from "./lib.mjs";
import { openStagePage, pars, setFixtures } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-effect-dialog-shots-"));

const stepEffects = (page) => page.evaluate(() => window.lumikoShowStore.getSnapshot().show.autoloops.at(-1).steps[0].effects);

/** Opens the autoloop of that name from the Scenes tab's autoloops list, then its first step. */
async function openStep(page, tab, name) {
  await page.getByRole("tab", { name: tab }).click();
  await page.locator(".scenes-tab-actions .segmented button").nth(1).click();
  await page.locator(".scenes-panel .scene-row", { hasText: name }).click();
  await page.locator(".autoloop-editor .step-open").first().click();
  await page.locator(".step-editor").waitFor();
}

test("the effect dialog adds with the keys and a double-click, edits with one undo step per drag", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium({ clearFirstRun: true, page: { viewport: { width: 1280, height: 860 } }, stage: true });
  const { host, browser, page, problems, context } = started;
  try {
    const fixtures = pars(3);
    await setFixtures(page, fixtures);
    // an autoloop with one step of the three pars
    await page.evaluate((ids) => {
      const lights = ids.map((fixtureId) => ({ fixtureId, intensity: null, color: null, strobe: null, point: null, position: null, movement: null, attributes: null }));
      const loop = { id: "loop-effects", name: "Effects", bars: 16, steps: [{ id: "step-1", name: "", lights, beats: 16, effects: [] }] };
      window.lumikoShowStore.commit((show) => ({ ...show, autoloops: [loop] }));
    }, fixtures.map((f) => f.id));
    await openStep(page, "Scenes", "Effects");

    // add mode opens on the first tile; the arrows walk to the Chase category's third tile, Enter adds it
    await page.getByRole("button", { name: "Add Effect…" }).click();
    const dialog = page.locator(".effect-dialog");
    await dialog.waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
    assert.match(await focused(), /Random Intensity/);
    for (const key of ["ArrowLeft", "ArrowDown", "ArrowDown", "ArrowRight", "ArrowDown"]) await page.keyboard.press(key);
    assert.match(await focused(), /Random Chase 1/);
    assert.equal(await dialog.locator(".effect-options-area h3").innerText(), "Random Chase 1");
    assert.equal(await dialog.locator(".effect-description").innerText(), "A pulse jumps through the step’s 3 fixtures, each once a round.");
    await assertInside(page, ".effect-dialog");
    writeFileSync(join(shots, "effect-dialog.png"), await page.screenshot());
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual((await stepEffects(page)).map((e) => e.kind), ["random-chase-1"]);

    // a double-click on a tile adds it at once
    await page.getByRole("button", { name: "Add Effect…" }).click();
    await dialog.locator(".effect-category", { hasText: "Strobe" }).click();
    await dialog.locator(".effect-tile", { hasText: "Strobe Generator" }).dblclick();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual((await stepEffects(page)).map((e) => e.kind), ["random-chase-1", "strobe-generator"]);
    assert.deepEqual(await page.locator(".step-editor .effect-summary").allInnerTexts(), ["Chase · 1/4 · left to right", "Strobe · 1/4 · every 4 bars"]);

    // edit the chase: a drag of its pulse is one undo step; Escape closes the dialog and stays in the step
    await page.locator(".step-editor .effect-open").first().click();
    await dialog.waitFor();
    assert.equal(await dialog.locator("h2").innerText(), "Edit Effect");
    await page.waitForFunction(() => Date.now() - window.lumikoShowStore.getSnapshot().editing.lastAt > 1500, null, { timeout: scaled(10000) });
    const slider = dialog.locator('input[type="range"][aria-label="Pulse"]');
    const box = await slider.boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width - 4, y);
    await page.mouse.down();
    for (const f of [0.8, 0.6, 0.4, 0.3]) await page.mouse.move(box.x + box.width * f, y, { steps: 3 });
    await page.mouse.up();
    const pulse = (await stepEffects(page))[0].pulse;
    assert.ok(pulse > 0.1 && pulse < 0.5, `the drag took the pulse down: ${pulse}`);
    writeFileSync(join(shots, "effect-dialog-edit.png"), await page.screenshot());
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.locator(".step-editor").count(), 1, "Escape closed the dialog only");
    await page.evaluate(() => window.lumikoShowStore.undo());
    assert.equal((await stepEffects(page))[0].pulse, 1, "one undo takes the whole drag back");
    assert.equal((await stepEffects(page)).length, 2);
    assert.deepEqual(problems, []);
    await context.close();

    // German at 960 × 620: the dialog inside the window, its texts translated
    const de = await openStagePage(browser, host, { viewport: { width: 960, height: 620 }, language: "de" });
    await openStep(de.page, "Szenen", "Effects");
    await de.page.getByRole("button", { name: "Effekt hinzufügen…" }).click();
    const deDialog = de.page.locator(".effect-dialog");
    await deDialog.waitFor();
    await deDialog.locator(".effect-category", { hasText: "Farbe" }).click();
    await deDialog.locator(".effect-tile", { hasText: "Farblauflicht" }).click();
    await assertInside(de.page, ".effect-dialog");
    await assertInside(de.page, ".effect-dialog .modal-foot .primary");
    assert.equal(await deDialog.locator("h2").innerText(), "Effekt hinzufügen");
    writeFileSync(join(shots, "effect-dialog-de-960x620.png"), await de.page.screenshot());
    await deDialog.locator(".effect-options-area").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    writeFileSync(join(shots, "effect-dialog-de-960x620-end.png"), await de.page.screenshot());
    assert.deepEqual(de.problems, []);
    await de.context.close();
  } finally {
    await started.close();
  }
});
