// Pointing marks of a real stage view in headless Chromium (WebGL 2 through
// Mesa's software GL), on a test page built here with Vite and served by the test
// itself: three Generic spot moving heads hung on a truss, pointed at the
// dance floor (with a circle movement), the back wall and straight up. The
// view draws rings, the dashed movement path, the beam's outline on the floor
// with its tag, pins over the places and the floor grid; the head that cannot
// reach its point gets the warning ring and no throw. Screenshot in the build
// folder's screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildTestPage, launchChromium, scaled, servePages } from "./lib.mjs";
import { pictureFigures } from "./stage.js";

const ORIGIN = "http://127.0.0.1:9"; // answered by the test's route, never by a server
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-pointing-shots-"));

test("pointing marks: spots, paths, outlines, tag, pins and grid; the warning ring of a head that can't reach", async () => {
  const pageDir = await buildTestPage("pointing.html");
  // The warning ring and the grid are lines a pixel or two wide: the stage draws them at full resolution.
  const browser = await launchChromium({ pixelRatio: 1 });
  try {
    const context = await browser.newContext({ viewport: { width: 960, height: 540 } });
    await servePages(context, ORIGIN, pageDir);
    const page = await context.newPage();
    page.setDefaultTimeout(scaled(60000));
    const problems = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    await page.goto(`${ORIGIN}/e2e/pointing.html`);
    await page.waitForFunction(() => window.__pointing !== undefined, null, { timeout: scaled(60000) });
    await page.evaluate(() => window.__pointing.ready());
    const drawn = await page.evaluate(() => {
      const v = window.__pointing.view;
      return {
        spots: v.pointSpotsShown,
        throws: v.pointOutlines.map((t) => ({ id: t.id, outline: t.outline.filter((p) => p !== null).length, size: t.size, landing: t.landing })),
        paths: v.pointPathsDrawn.map((p) => ({ id: p.id, segments: p.segments.length, past: p.segments.filter((s) => s.past).length })),
        grid: v.pointGridShown,
        tag: v.pointTagShown,
        pins: v.pinsShown.pins.map((p) => p.label),
      };
    });
    const spot = (id) => drawn.spots.find((s) => s.id === id);
    assert.equal(spot("head-3").warning, true, "the head pointed straight up can't reach: warning ring");
    assert.equal(spot("head-1").warning, false);
    assert.equal(spot("head-2").warning, false);
    assert.deepEqual(drawn.throws.map((t) => t.id), ["head-1"], "no throw for the head that can't reach");
    const [onFloor] = drawn.throws;
    assert.equal(onFloor.outline, 64, "the whole outline lands on the floor");
    assert.ok(onFloor.size && onFloor.size.long > onFloor.size.short && onFloor.size.short > 0.2, JSON.stringify(onFloor.size));
    assert.ok(Math.hypot(onFloor.landing[0] + 1, onFloor.landing[1], onFloor.landing[2] - 0.5) < 0.1, `it lands where it points: ${onFloor.landing}`);
    assert.equal(drawn.paths.length, 1);
    assert.ok(drawn.paths[0].segments > 40, `the circle's path is drawn: ${JSON.stringify(drawn.paths)}`);
    assert.equal(drawn.grid, true);
    assert.match(drawn.tag.text, /^\d+(\.\d)? m · spot \d+(\.\d)? m × \d+(\.\d)? mDance floor$/);
    assert.deepEqual(drawn.pins.sort(), ["DJ booth", "Dance floor"].sort());

    // what the screen shows: the selected rings' blue, the warning ring's amber, the tag and the pins
    const png = await page.locator("#host").screenshot();
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, "pointing-marks.png"), png);
    const colours = await pictureFigures(page, png);
    assert.ok(colours.cyan > 300, `cyan rings, outline and path: ${colours.cyan}`);
    assert.ok(colours.amber > 100, `the amber warning ring: ${colours.amber}`);
    assert.equal(await page.locator(".stage-tag:not([hidden])").count(), 1);
    assert.equal(await page.locator(".stage-pin").count(), 2);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});
