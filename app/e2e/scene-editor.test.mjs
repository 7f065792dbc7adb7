// The scene editor of the real program's main window in Chromium through the
// loopback host: two pars picked on the stage, "New Scene" on the Scenes tab,
// Blue and a typed "50%" show on the stage; dragging the intensity slider is
// one undo step; the fade "Quick" with its preview takes the stage through
// the fade; Escape stops a running fade preview, and Escape from the dragged
// slider closes the scene. Then the editor in German at 960 × 620.
// Screenshots in the build folder's screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assertInside, scaled, startForChromium } from "./lib.mjs";
import { clickFixture, clockSteps, looksAtClock, openStagePage, pars, setFixtures } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-scene-editor-shots-"));

const openMain = (host, browser, { viewport, language }) =>
  openStagePage(browser, host, {
    language,
    viewport,
    contextOptions: { locale: language },
    storage: { "lumiko-panels": JSON.stringify({ sidebar: true, inspector: true }) },
  });

/**
 * The phases a fade preview went through, from the samples of a value that is `full` with the whole scene: the
 * samples before the first without the scene are dropped, runs of one kind count once, and a part-way run is
 * rising or falling after what came before it.
 */
function fadePhases(samples, full) {
  const kinds = samples.map((v) => (v < full * 0.05 ? "without" : v > full * 0.95 ? "full" : "partial"));
  const runs = kinds.slice(Math.max(0, kinds.indexOf("without"))).filter((k, i, all) => i === 0 || k !== all[i - 1]);
  return runs.map((k, i) => (k !== "partial" ? k : runs[i - 1] === "without" ? "rising" : "falling"));
}

const openScene = (page) =>
  page.evaluate(() => {
    const { show } = window.lumikoShowStore.getSnapshot();
    return (show.scenes ?? []).at(-1) ?? null;
  });

test("a new scene of the picked fixtures, Blue and 50% on the stage, a slider drag as one undo step", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  // nothing of a first run over the stage where the fixtures are clicked
  const started = await startForChromium({ clearFirstRun: true });
  const { host, browser } = started;
  try {
    const { page, problems, context } = await openMain(host, browser, { viewport: { width: 1280, height: 800 }, language: "en" });
    const fixtures = pars(3);
    await setFixtures(page, fixtures);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

    // pick two pars on the stage (the lights panel marks what is picked)
    const picked = (n) => page.waitForFunction((n) => document.querySelectorAll('.lights-panel [aria-selected="true"]').length === n, n, { timeout: scaled(30000) });
    // the second par first: the picked fixture's move arrow points along +x, over its right-hand neighbour, so a
    // click there would take the arrow once it is drawn; the first par lies on the other side
    await clickFixture(page, fixtures[1].id, false);
    await picked(1);
    await clickFixture(page, fixtures[0].id, true);
    await picked(2);

    await page.getByRole("tab", { name: "Scenes" }).click();
    await page.getByRole("button", { name: "New Scene" }).click();
    const editor = page.locator(".scene-editor");
    await editor.waitFor();
    const made = await openScene(page);
    assert.deepEqual(made.lights.map((l) => l.fixtureId).sort(), [fixtures[0].id, fixtures[1].id].sort(), "the scene holds the picked fixtures");
    assert.equal(await editor.locator(".editing-line").innerText(), "Editing the scene’s 2 fixtures");

    // Blue, then 50% typed into the intensity field
    await editor.locator('section[aria-label="Color"] button[aria-label="Blue"]').click();
    const intensity = editor.locator('section[aria-label="Intensity"]');
    await intensity.locator("button.value-field").click();
    await intensity.locator("input.value-field-input").fill("50%");
    await intensity.locator("input.value-field-input").press("Enter");
    const scene = await openScene(page);
    assert.deepEqual(scene.lights.map((l) => [l.color, l.intensity]), [
      [[0, 60, 255], 0.5],
      [[0, 60, 255], 0.5],
    ]);
    writeFileSync(join(shots, "scene-editor.png"), await page.screenshot());
    // the stage shows the scene: blue at half on the two
    await page.waitForFunction(
      (id) => {
        const look = window.lumikoStage.lookOf(id);
        return look !== null && look.color[0] < 0.02 && look.color[2] > 0.4 && look.color[2] < 0.6;
      },
      fixtures[0].id,
      { timeout: scaled(30000) },
    );
    const looks = await page.evaluate((ids) => ids.map((id) => window.lumikoStage.lookOf(id).color), fixtures.map((f) => f.id));
    assert.ok(looks[1][2] > 0.4 && looks[1][2] < 0.6, `the second par is blue at half: ${looks[1]}`);

    // a slider drag is one undo step (after the typed value's step has closed)
    await page.waitForFunction(() => Date.now() - window.lumikoShowStore.getSnapshot().editing.lastAt > 1500, null, { timeout: scaled(10000) });
    const slider = intensity.locator('input[type="range"]');
    const drag = async () => {
      const box = await slider.boundingBox();
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + box.width * 0.5, y);
      await page.mouse.down();
      for (const f of [0.6, 0.7, 0.8, 0.95]) await page.mouse.move(box.x + box.width * f, y, { steps: 3 });
      await page.mouse.up();
    };
    await drag();
    const dragged = (await openScene(page)).lights[0].intensity;
    assert.ok(dragged > 0.8, `the drag took the intensity up: ${dragged}`);
    const values = async () => (await openScene(page)).lights.map((l) => [l.color, l.intensity]);
    await page.evaluate(() => window.lumikoShowStore.undo());
    assert.deepEqual(await values(), [
      [[0, 60, 255], 0.5],
      [[0, 60, 255], 0.5],
    ], "one undo takes the whole drag back to the typed 50%");
    await page.evaluate(() => window.lumikoShowStore.undo());
    assert.deepEqual(await values(), [
      [[0, 60, 255], 1],
      [[0, 60, 255], 1],
    ], "the step before was Blue");

    // the fade "Quick", then its preview on the stage: without the scene, rising, full, falling, without, full
    await editor.locator(".fade-presets button", { hasText: "Quick" }).click();
    const faded = await openScene(page);
    assert.deepEqual([faded.fadeIn, faded.fadeOut], [1, 1], "Quick fades in and out in a second");
    const full = await page.evaluate((id) => window.lumikoStage.lookOf(id).color[2], fixtures[0].id);
    assert.ok(full > 0.5, `the par is blue before the preview: ${full}`);
    // The preview follows the page's clock: Preview is clicked and the look read every 50 ms of the demo (six
    // seconds) and past its end with that clock held (lookOf decodes afresh at each call), so no phase is missed
    // however seldom a busy machine lets the page run.
    const preview = editor.getByRole("button", { name: "Preview" });
    const demo = await looksAtClock(page, [fixtures[0].id], clockSteps(131, 50), { click: ".scene-editor .fade-preview" });
    const samples = demo.map(({ looks }) => looks[0].color[2]);
    assert.deepEqual(fadePhases(samples, full), ["without", "rising", "full", "falling", "without", "full"], `blue over the preview: ${samples.map((v) => v.toFixed(2)).join(" ")}`);
    assert.equal(await preview.getAttribute("aria-pressed"), "true");
    await page.waitForFunction(() => document.querySelector(".fade-preview")?.getAttribute("aria-pressed") === "false", null, { timeout: scaled(30000) });
    // the whole scene once the demo has ended
    const after = await page.evaluate((id) => window.lumikoStage.lookOf(id).color[2], fixtures[0].id);
    assert.ok(Math.abs(after - full) < 1e-6, `the par is blue again after the preview: ${after} against ${full}`);
    await editor.locator(".fade-presets button", { hasText: "Custom" }).click();
    await editor.locator(".fade-curve").waitFor();
    writeFileSync(join(shots, "scene-editor-fades.png"), await page.screenshot());

    // Escape during a fade preview stops the preview and keeps the scene open; Escape from the Intensity slider
    // just dragged closes the scene
    await preview.click();
    assert.equal(await preview.getAttribute("aria-pressed"), "true");
    await preview.press("Escape");
    await page.waitForFunction(() => document.querySelector(".fade-preview")?.getAttribute("aria-pressed") === "false");
    assert.equal(await editor.count(), 1, "the first Escape stopped the preview only");
    await drag();
    assert.equal(await slider.evaluate((s) => s === document.activeElement), true, "the slider has the focus");
    await page.keyboard.press("Escape");
    await editor.waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
    await context.close();

    // German at 960 × 620: the editor inside the window, its texts translated
    const de = await openMain(host, browser, { viewport: { width: 960, height: 620 }, language: "de" });
    await de.page.getByRole("tab", { name: "Szenen" }).click();
    await de.page.getByRole("button", { name: "Neue Szene" }).click();
    await de.page.locator(".scene-editor").waitFor();
    await assertInside(de.page, ".scene-editor");
    writeFileSync(join(shots, "scene-editor-de-960x620.png"), await de.page.screenshot());
    // the editor scrolls inside the inspector down to "Fertig"
    await de.page.locator(".scene-editor .scene-editor-foot button").scrollIntoViewIfNeeded();
    await assertInside(de.page, ".scene-editor .scene-editor-foot button");
    writeFileSync(join(shots, "scene-editor-de-960x620-end.png"), await de.page.screenshot());
    assert.deepEqual(de.problems, []);
    await de.context.close();
  } finally {
    await started.close();
  }
});
