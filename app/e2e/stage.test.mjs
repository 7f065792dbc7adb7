// The stage of the real program's main window in headless Chromium (WebGL 2
// through SwiftShader) through the loopback host: each of the six spaces is
// drawn, not blank and unlike the others (pictures kept in the build folder's
// screenshots); fixture markers light up in the colour live DMX gives them;
// and disposing the view frees every geometry and texture it made.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, launchChromium, removeHome, startWithLoopbackHost } from "./lib.mjs";
import { SPACES, openStage, pars, pictureFigures, sendDmx, setFixtures, settle, showSpace, stageObjects, thumbDifference } from "./stage.js";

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

    // The show's objects stand on the stage; at max quality the glossy floor mirrors them.
    await showSpace(page, "generic-stage");
    const roomLight = await page.evaluate(() => window.lumikoShowStore.getSnapshot().show.roomLight ?? 0);
    await page.evaluate(() => window.lumikoShowStore.commit((show) => ({ ...show, roomLight: 1 }), "room light"));
    await settle(page);
    const empty = await pictureFigures(page, await canvas.screenshot());
    const objects = stageObjects();
    await page.evaluate((objects) => window.lumikoShowStore.commit((show) => ({ ...show, objects }), "objects"), objects);
    await page.waitForFunction((n) => window.lumikoStage.objects.shown().length === n, objects.length, { timeout: 60000 });
    await settle(page);
    let png = await canvas.screenshot();
    writeFileSync(join(shots, "stage-objects.png"), png);
    const standing = await pictureFigures(page, png);
    assert.ok(standing.colours > 40, `objects: ${standing.colours} colours`);
    const objectsShown = thumbDifference(empty.thumb, standing.thumb);
    assert.ok(objectsShown > 2, `objects change the picture (${objectsShown.toFixed(2)} grey levels on average)`);
    const booth = objects[0];
    assert.equal(await page.evaluate(() => window.lumikoStage.objectIdByName("no such object")), null);
    const boothAt = await page.evaluate((id) => window.lumikoStage.objectScreenPosition(id), booth.id);
    const frame = await canvas.boundingBox();
    assert.ok(boothAt.x > frame.x && boothAt.x < frame.x + frame.width && boothAt.y > frame.y && boothAt.y < frame.y + frame.height, JSON.stringify(boothAt));
    await page.evaluate(() => window.lumikoStage.setStageQuality("max"));
    assert.equal(await canvas.getAttribute("data-stage-quality"), "max");
    await settle(page);
    png = await canvas.screenshot();
    writeFileSync(join(shots, "stage-objects-max.png"), png);
    const mirrored = await pictureFigures(page, png);
    assert.ok(mirrored.colours > 40, `max quality: ${mirrored.colours} colours`);
    const reflection = thumbDifference(standing.thumb, mirrored.thumb);
    assert.ok(reflection > 1, `the floor mirrors the stage at max quality (${reflection.toFixed(2)} grey levels on average)`);
    await page.evaluate(() => window.lumikoStage.setStageQuality("standard"));
    await page.evaluate((roomLight) => window.lumikoShowStore.commit((show) => ({ ...show, objects: [], roomLight }), "objects"), roomLight);
    await page.waitForFunction(() => window.lumikoStage.objects.shown().length === 0, null, { timeout: 60000 });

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
    // focus frames the par and the first 2.5 m of its beam straight up: the camera ends looking at their middle
    await page.evaluate((id) => window.lumikoStage.focus(id), first.id);
    await page.waitForFunction(
      (p) => {
        const [x, y, z] = window.lumikoStage.cameraTarget;
        return Math.abs(x - p[0]) < 0.05 && Math.abs(z - p[2]) < 0.05 && y > p[1] + 0.5 && y < p[1] + 2.5;
      },
      first.position,
      { timeout: 60000 },
    );
    assert.equal(await page.evaluate(() => (window.lumikoStage.setCenterLines(true), window.lumikoStage.centerLinesShown)), true);

    // The red par put inside a covered totem lights the cover instead, 1.5 times its colour.
    const totem = { ...stageObjects()[4], position: [first.position[0], 0, first.position[2]] };
    await page.evaluate(
      ({ totem, id }) =>
        window.lumikoShowStore.commit(
          (show) => ({
            ...show,
            objects: [totem],
            fixtures: show.fixtures.map((f) => (f.id === id ? { ...f, attach: { to: totem.id, mount: "inside" } } : f)),
          }),
          "totem",
        ),
      { totem, id: first.id },
    );
    await page.waitForFunction(
      (id) => {
        const glow = window.lumikoStage.totemGlow(id);
        return glow !== null && Math.abs(glow[0] - 1.5) < 1e-3 && glow[1] < 1e-3 && glow[2] < 1e-3;
      },
      first.id,
      { timeout: 60000 },
    );
    writeFileSync(join(shots, "stage-totem-glow.png"), await canvas.screenshot());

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
    removeHome(home);
  }
});
