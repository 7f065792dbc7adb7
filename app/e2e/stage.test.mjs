// The stage of the real program's main window in headless Chromium (WebGL 2
// through SwiftShader) through the loopback host: each of the six spaces is
// drawn, not blank and unlike the others (pictures kept in the build folder's
// screenshots); fixture markers light up in the colour live DMX gives them;
// and disposing the view frees every geometry and texture it made.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, launchChromium, startWithLoopbackHost } from "./lib.mjs";
import { SPACES, openStage, pars, pictureFigures, sendDmx, setFixtures, showSpace, thumbDifference } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-stage-shots-"));

test("the main window's stage draws each space and lights its fixtures", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-stage-home-"));
  const host = await startWithLoopbackHost(program, [], freshHome(home));
  const browser = await launchChromium();
  try {
    const { page, problems } = await openStage(host, browser);
    const canvas = page.locator("main canvas");
    assert.equal(await canvas.getAttribute("data-stage-quality"), "standard");

    const figures = {};
    for (const id of SPACES) {
      await showSpace(page, id);
      const png = await canvas.screenshot();
      writeFileSync(join(shots, `stage-${id}.png`), png);
      figures[id] = await pictureFigures(page, png);
      // A blank or failed canvas is one flat colour; the textured room has many shades of its dark surfaces.
      assert.ok(figures[id].shades > 40, `${id} is not blank: ${figures[id].shades} shades`);
    }
    for (let i = 0; i < SPACES.length; i++)
      for (let j = i + 1; j < SPACES.length; j++) {
        const d = thumbDifference(figures[SPACES[i]].thumb, figures[SPACES[j]].thumb);
        assert.ok(d > 2, `${SPACES[i]} and ${SPACES[j]} differ (${d.toFixed(2)} grey levels on average)`);
      }

    // Markers of 100 RGB pars turn red when live DMX says so.
    await showSpace(page, "generic-stage");
    await setFixtures(page, pars(100));
    const dark = await pictureFigures(page, await canvas.screenshot());
    const data = new Array(512).fill(0);
    for (let i = 0; i < 100; i++) data[3 * i] = 255;
    await sendDmx(0, data);
    await page.waitForFunction(() => window.lumikoShowStore !== undefined);
    let lit = null;
    for (let i = 0; i < 30 && !(lit && lit.red > dark.red + 500); i++) {
      await new Promise((r) => setTimeout(r, 200));
      const png = await canvas.screenshot();
      lit = await pictureFigures(page, png);
      if (lit.red > dark.red + 500) writeFileSync(join(shots, "stage-markers-red.png"), png);
    }
    assert.ok(lit.red > dark.red + 500, `markers glow red: ${dark.red} red pixels before, ${lit.red} after`);

    // The view answers what a fixture shows and where it stands, and turns the camera to it.
    const first = pars(1)[0];
    const look = await page.evaluate((id) => window.lumikoStage.lookOf(id), first.id);
    assert.equal(look.kind, "uplight");
    assert.deepEqual(look.color.map((v) => Math.round(v * 1000) / 1000), [1, 0, 0]);
    assert.equal(await page.evaluate(() => window.lumikoStage.lookOf("no such fixture")), null);
    const at = await page.evaluate((id) => window.lumikoStage.screenPosition(id), first.id);
    const box = await canvas.boundingBox();
    assert.ok(at.x > box.x && at.x < box.x + box.width && at.y > box.y && at.y < box.y + box.height, JSON.stringify(at));
    await page.evaluate((id) => window.lumikoStage.focus(id), first.id);
    await page.waitForFunction(
      (p) => window.lumikoStage.cameraTarget.every((v, i) => Math.abs(v - p[i]) < 1e-6),
      first.position,
      { timeout: 10000 },
    );
    assert.equal(await page.evaluate(() => (window.lumikoStage.setCenterLines(true), window.lumikoStage.centerLinesShown)), true);

    // Disposing the view frees what it made on the GPU.
    const memory = await page.evaluate(() => {
      const view = window.lumikoStage;
      const info = view.renderer.info.memory;
      const before = { ...info };
      view.dispose();
      return { before, after: { ...info }, canvasGone: document.querySelector("main canvas") === null };
    });
    assert.ok(memory.before.geometries >= 3 && memory.before.textures > 3, JSON.stringify(memory.before));
    assert.deepEqual(memory.after, { geometries: 0, textures: 0 });
    assert.ok(memory.canvasGone);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await host.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
