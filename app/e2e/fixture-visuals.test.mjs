// Fixture visuals of the real program's main window in headless Chromium
// through the loopback host, driven by Art-Net from a UDP sender: one fixture
// of each category shows its light and beams while lit and none while dark,
// the pictures are not blank, and the moving head's beam takes the colour of
// the DMX and moves with its pan. Pictures are kept in the build folder's
// screenshots.
import { test } from "node:test";
import assert from "node:assert/strict";
import { isDeepStrictEqual } from "node:util";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invoke, scaled, startForChromium } from "./lib.mjs";
import { openStage, pictureFigures, sendDmx, showSpace } from "./stage.js";
import { FIXTURES, HEAD, UNIVERSE, colourShift, frame, looks, readPng, showFixtures } from "./fixture-visuals.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-fixture-shots-"));

/** Waits until the looks satisfy `ok` (DMX travels through the node's 16 ms pump and the frame loop). */
async function until(page, ok, what) {
  let last = null;
  for (let i = 0; i < scaled(150); i++) {
    last = await looks(page);
    if (ok(last)) return last;
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.fail(`${what}: ${JSON.stringify(last)}`);
}

/** The moving heads, whose pan and tilt follow the DMX with limited speed, over as many frames as the page draws. */
const HEADS = FIXTURES.filter((f) => f.name === "Moving head" || f.name === "Spot").map((f) => f.id);

/**
 * Lets the moving heads finish their moves once the DMX sent is in the store: the stage at rest (its loop stopped:
 * nothing moves), or a frame drawn since and no head on its way (lit beams keep the loop going); then a few frames
 * more.
 */
async function settle(page) {
  const drawn = await page.evaluate(() => window.lumikoStage.framesDrawn);
  await page.waitForFunction(
    ({ drawn, heads }) => {
      const view = window.lumikoStage;
      if (view.revealing) return false;
      return !view.looping || (view.framesDrawn > drawn && !view.movingFixtures.some((id) => heads.includes(id)));
    },
    { drawn, heads: HEADS },
    { timeout: scaled(60000) },
  );
  await page.evaluate(() => new Promise((r) => { let n = 0; const f = () => (++n < 4 ? requestAnimationFrame(f) : r()); requestAnimationFrame(f); }));
}

/** The head's look as the page decodes it now (it decodes the stored DMX afresh at each call). */
const headLook = (page) => page.evaluate((id) => JSON.stringify(window.lumikoStage.lookOf(id)), HEAD.id);

test("every fixture category lights, beams and follows DMX in the main window", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  // The pictures are compared pixel by pixel: the stage draws them at full resolution.
  const started = await startForChromium({ chromium: { pixelRatio: 1 } });
  const { host, browser } = started;
  try {
    // The first DMX that moves a show starts the stage's reveal, which darkens the picture until its light comes up:
    // it would come whenever the page learns of the step, so the step is done before the page opens.
    assert.equal((await invoke(host, "set_guide", { action: "done", item: "move" })).status, 200);
    // software GL: a smaller picture keeps the frames coming
    const { page, problems } = await openStage(host, browser, { width: 800, height: 450 });
    const canvas = page.locator("main canvas");
    await showSpace(page, "generic-stage");
    await showFixtures(page);
    await page.waitForFunction(() => !window.lumikoStage.holding, null, { timeout: scaled(30000) });

    // Every fixture lit: lights on, beams (or laser lines) shown where the category has them.
    await sendDmx(UNIVERSE, frame({ lit: true }));
    const byName = (l) => Object.fromEntries(FIXTURES.map((f) => [f.name, l[f.id]]));
    const lit = byName(
      await until(page, (l) => FIXTURES.every((f) => l[f.id] && (l[f.id].light > 0 || l[f.id].lines > 0 || l[f.id].beams > 0)), "every fixture lit"),
    );
    for (const name of ["Moving head", "Spot", "Par", "Par bar", "Derby"]) assert.ok(lit[name].beams > 0, `${name} shows beams: ${JSON.stringify(lit[name])}`);
    assert.ok(lit.Laser.lines > 0, `the laser draws: ${JSON.stringify(lit.Laser)}`);
    for (const name of ["Pixel tube", "Strobe"]) assert.ok(lit[name].light > 0, `${name} casts light: ${JSON.stringify(lit[name])}`);
    await settle(page);
    const litPng = await canvas.screenshot();
    writeFileSync(join(shots, "fixtures-lit.png"), litPng);
    const litFigures = await pictureFigures(page, litPng);
    assert.ok(litFigures.colours > 40, `the lit stage is not blank: ${litFigures.colours} colours`);

    // Every fixture dark: no light, no beam, no laser line.
    await sendDmx(UNIVERSE, frame({ lit: false }));
    const dark = byName(await until(page, (l) => FIXTURES.every((f) => l[f.id].light === 0 && l[f.id].beams === 0 && l[f.id].lines === 0), "every fixture dark"));
    assert.ok(Object.values(dark).every((d) => d.beams === 0));
    await settle(page);
    const darkPng = await canvas.screenshot();
    writeFileSync(join(shots, "fixtures-dark.png"), darkPng);
    // the room is dark without its light: count every shade, not 5-bit colours
    const darkShades = (await pictureFigures(page, darkPng)).shades;
    assert.ok(darkShades > 40, `the dark stage still shows the room: ${darkShades} shades`);
    const darkRed = (await pictureFigures(page, darkPng)).red;
    assert.ok(litFigures.red > darkRed + 200, `the lit fixtures glow red in the picture: ${litFigures.red} red pixels lit, ${darkRed} dark`);

    // The moving head alone: its beam's colour follows DMX, and its beam moves with pan.
    // Each picture's DMX changes what the head shows, but the first (the dark frame sent last): the head's look
    // tells when the frame is in the store.
    let sent = frame({ lit: false });
    const shot = async (name, data) => {
      const before = await headLook(page);
      await sendDmx(UNIVERSE, data);
      if (!isDeepStrictEqual(data, sent))
        await page.waitForFunction(([id, before]) => JSON.stringify(window.lumikoStage.lookOf(id)) !== before, [HEAD.id, before], { timeout: scaled(60000) });
      sent = data;
      await settle(page);
      const file = join(shots, `fixtures-head-${name}.png`);
      writeFileSync(file, await canvas.screenshot());
      return readPng(file);
    };
    const base = await shot("dark", frame({ lit: false }));
    const red = colourShift((await shot("red", frame({ lit: false, head: [255, 0, 0], pan: 80 }))).rgb, base.rgb, base.width);
    const blue = colourShift((await shot("blue", frame({ lit: false, head: [0, 0, 255], pan: 80 }))).rgb, base.rgb, base.width);
    const moved = colourShift((await shot("blue-panned", frame({ lit: false, head: [0, 0, 255], pan: 176 }))).rgb, base.rgb, base.width);
    assert.ok(red.red.count > 300 && red.red.count > 5 * red.blue.count, `red DMX gives a red beam: ${JSON.stringify(red)}`);
    assert.ok(blue.blue.count > 300 && blue.blue.count > 5 * blue.red.count, `blue DMX gives a blue beam: ${JSON.stringify(blue)}`);
    assert.ok(moved.blue.count > 300, `the panned beam is still blue: ${JSON.stringify(moved)}`);
    const shift = Math.abs(moved.blue.x - blue.blue.x);
    assert.ok(shift > 0.05 * base.width, `the beam moved with pan: centre x ${blue.blue.x} → ${moved.blue.x}`);
    const head = await page.evaluate((id) => window.lumikoStage.lookOf(id), HEAD.id);
    assert.equal(head.kind, "moving-head");
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
  }
});
