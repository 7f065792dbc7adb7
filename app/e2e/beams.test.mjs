// Beams in the haze drawn by the stage's pass chain in headless Chromium
// (WebGL 2 through Mesa's software GL), on a test page built here with Vite and
// served by the test itself (no program needed): beam volumes and cones show
// in the haze, haze 0 hides them and turns the air off, low quality draws the
// volumes at half resolution without air, a volume stops at a surface in
// front of it although the beams buffer has no depth test, and a camera
// inside a volume still sees it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { buildTestPage, launchChromium, scaled, servePages } from "./lib.mjs";

const ORIGIN = "http://127.0.0.1:9"; // answered by the test's route, never by a server

test("beams, haze and air in the pass chain", async () => {
  const pageDir = await buildTestPage("beams.html");
  const browser = await launchChromium();
  try {
    const context = await browser.newContext();
    await servePages(context, ORIGIN, pageDir);
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
    await page.goto(`${ORIGIN}/e2e/beams.html`);
    await page.waitForFunction(() => window.__beams !== undefined, null, { timeout: scaled(20000) });
    const run = (s) => page.evaluate((s) => window.__beams.setup(s), s);

    const hazy = await run({ haze: 0.6, quality: "standard", cones: true });
    assert.deepEqual([hazy.air, hazy.beams, hazy.flat, hazy.visible], [true, true, false, 7]);
    assert.deepEqual(hazy.beamsBuffer, [480, 270]);
    assert.ok(hazy.redTop > 500 && hazy.redBottom > 500, `beam volumes show: ${JSON.stringify(hazy)}`);
    assert.ok(hazy.green > 200, `beam cones show: ${JSON.stringify(hazy)}`);

    const clear = await run({ haze: 0, quality: "standard", cones: true });
    assert.deepEqual([clear.air, clear.beams, clear.visible], [false, false, 0]);
    assert.deepEqual([clear.redTop, clear.redBottom, clear.green], [0, 0, 0], "haze 0 hides every beam and glow");

    const low = await run({ haze: 0.6, quality: "low", cones: true });
    assert.deepEqual([low.air, low.flat], [true, true]);
    assert.deepEqual(low.beamsBuffer, [240, 135], "half resolution");
    assert.ok(low.redTop > 500 && low.green > 200, `low quality still draws the beams: ${JSON.stringify(low)}`);

    const screened = await run({ haze: 0.6, quality: "standard", screen: true });
    const open = await run({ haze: 0.6, quality: "standard" });
    assert.ok(open.redBottom > 500, `beams reach the floor: ${JSON.stringify(open)}`);
    assert.ok(screened.redBottom < open.redBottom / 10, `a surface in front stops the beams: ${screened.redBottom} red pixels below, ${open.redBottom} without it`);
    assert.ok(screened.redTop > 500, "above the screen the beams still show");

    const inside = await run({ haze: 0.6, quality: "standard", inside: true });
    assert.ok(inside.redTop + inside.redBottom > 2000, `seen from inside: ${JSON.stringify(inside)}`);
    assert.deepEqual(problems.filter((p) => !/KHR_parallel_shader_compile/.test(p)), []);
  } finally {
    await browser.close();
  }
});
