// The live preview of scenes and autoloops on the real program's stage, end
// to end through the loopback host: the show's fixtures committed through its
// editing store, items opened from the Scenes tab's lists as a user does.
// "Party: Rainbow" turns the uplights at x −2, 0 and 2 red, green and blue
// and sets the heads circling; "Party: Color Chase" runs white over red
// across the uplights from left to right (looks read at times the test sets on the page's clock, two
// pictures kept in the build folder's screenshots that differ); under live
// DMX an uplight shows the preview while the scene is open and the DMX again
// after Escape, and the connection button says "Previewing · Party: Rainbow"
// until then. (The lists themselves are scenes-lists.test.mjs's.)
//
// It sends Art-Net to the program: run it in a network namespace of its own.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openMainPage, scaled, sendArtDmx, startForChromium } from "./lib.mjs";
import { createSocket } from "node:dgram";
import { clockSteps, looksAtClock, pictureFigures, thumbDifference } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-preview-shots-"));

const at = (x, z = 1) => ({ position: [x, 0, z], rotation: [0, 0, 0] });
const UPLIGHTS = ["up-l", "up-m", "up-r"];
const HEADS = ["head-l", "head-r"];
const SHOW = [
  { id: "up-l", name: "Uplight left", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, ...at(-2) },
  { id: "up-m", name: "Uplight middle", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 4, ...at(0) },
  { id: "up-r", name: "Uplight right", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 7, ...at(2) },
  { id: "tube", name: "Tube", fixtureId: "generic/pixel-tube-rgb", modeId: "3ch", universe: 0, address: 10, ...at(0, 0) },
  { id: "head-l", name: "Head left", fixtureId: "generic/spot", modeId: "14ch", universe: 0, address: 20, position: [-1.5, 3, -1], rotation: [0, 0, 0] },
  { id: "head-r", name: "Head right", fixtureId: "generic/wash-rgbw", modeId: "13ch", universe: 0, address: 40, position: [1.5, 3, -1], rotation: [0, 0, 0] },
];

/** The strongest of an uplight's linear colour channels: "red", "green", "blue" or "dark". */
const hueOf = (color) => {
  const [r, g, b] = color;
  const top = Math.max(r, g, b);
  if (top < 0.05) return "dark";
  if (r > 0.5 * top && g > 0.5 * top && b > 0.5 * top) return "white";
  return top === r ? "red" : top === g ? "green" : "blue";
};

const uplightHues = (page) => page.evaluate((ids) => ids.map((id) => window.lumikoStage.lookOf(id).color), UPLIGHTS).then((cs) => cs.map(hueOf));

async function openItem(page, kind, name) {
  await page.locator(".scenes-tab-actions button", { hasText: kind === "scenes" ? "Scenes" : "Autoloops" }).click();
  const row = page.locator(".scenes-panel .scene-row").filter({ hasText: name });
  await row.first().click();
  await page.waitForFunction((n) => document.querySelector(".scene-row[aria-selected=true] .name")?.textContent === n, name);
}

async function closeItem(page) {
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".scene-row[aria-selected=true]"));
}

test("scenes and autoloops play on the stage over the live DMX", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium({ clearFirstRun: true });
  const { host, browser } = started;
  // a controller repeats its frames: universe 0 every 40 ms, with whatever `frame` holds
  const sender = createSocket("udp4");
  const frame = new Array(512).fill(0);
  let sequence = 0;
  const sending = setInterval(() => void sendArtDmx(sender, (sequence = (sequence % 255) + 1), 0, frame), 40);
  try {
    const { page, problems } = await openMainPage(browser, host);
    page.setDefaultTimeout(scaled(60000));
    await page.waitForFunction(() => window.lumikoStage !== undefined && window.lumikoShowStore.getSnapshot().loaded);
    await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures }), "fixtures"), SHOW);
    await page.waitForFunction((n) => window.lumikoStage.markerCount === n, SHOW.length);
    await page.locator(".sidebar .tabs [role=tab]").nth(2).click();
    await page.locator(".scenes-panel").waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".scenes-panel .scene-row").length > 0);

    // Party: Rainbow: red, green and blue from left to right; the heads circle. The connection button says the
    // stage previews it instead of showing the live DMX.
    await page.waitForFunction(() => document.querySelector("button.conn")?.classList.contains("conn-live"));
    const connection = () =>
      page.evaluate(() => {
        const b = document.querySelector("button.conn");
        return { classes: b.className, name: b.getAttribute("aria-label"), text: b.textContent, title: b.title };
      });
    const before = await connection();
    await openItem(page, "scenes", "Party: Rainbow");
    await page.waitForFunction(() => document.querySelector("button.conn")?.classList.contains("conn-preview"));
    assert.deepEqual(await connection(), {
      classes: "conn conn-preview",
      name: "Previewing · Party: Rainbow",
      text: "Previewing · Party: Rainbow",
      title: "The stage shows “Party: Rainbow”, not what SoundSwitch sends",
    });
    await page.waitForFunction(
      (ids) => {
        const hue = (c) => (Math.max(...c) < 0.05 ? "dark" : ["red", "green", "blue"][c.indexOf(Math.max(...c))]);
        return ids.map((id) => hue(window.lumikoStage.lookOf(id).color)).join() === "red,green,blue";
      },
      UPLIGHTS,
    );
    assert.deepEqual(await uplightHues(page), ["red", "green", "blue"]);
    const heads = await looksAtClock(page, HEADS, clockSteps(26, 100));
    for (let h = 0; h < HEADS.length; h++) {
      const pans = heads.map((s) => s.looks[h].pan);
      const tilts = heads.map((s) => s.looks[h].tilt);
      const spread = (xs) => Math.max(...xs) - Math.min(...xs);
      assert.ok(spread(pans) > 2 && spread(tilts) > 2, `${HEADS[h]} moves on both axes: pan ${spread(pans).toFixed(1)}°, tilt ${spread(tilts).toFixed(1)}°`);
    }
    await page.locator("main canvas[data-engine]").screenshot({ path: join(shots, "preview-rainbow.png") });

    // under live DMX: blue on the left uplight; the open scene shows over it, Escape gives the DMX back
    frame.splice(0, 9, 0, 0, 255, 0, 0, 255, 0, 0, 255);
    await page.waitForFunction(() => window.lumikoDmx().byteTotal === 3 * 255);
    assert.equal(hueOf(await page.evaluate(() => window.lumikoStage.lookOf("up-l").color)), "red", "the preview wins over the DMX");
    await closeItem(page);
    await page.waitForFunction(() => !document.querySelector("button.conn")?.classList.contains("conn-preview"));
    assert.deepEqual(await connection(), before, "Escape gives the connection button back");
    await page
      .waitForFunction(
        (ids) =>
          ids.every((id) => {
            const [r, g, b] = window.lumikoStage.lookOf(id).color;
            return b > 0.5 && r < 0.2 * b && g < 0.2 * b;
          }),
        UPLIGHTS,
        { timeout: scaled(20000) },
      )
      .catch(async (e) => {
        const seen = await page.evaluate((ids) => ids.map((id) => window.lumikoStage.lookOf(id).color), UPLIGHTS);
        throw new Error(`the DMX's blue after Escape: ${JSON.stringify(seen)}: ${e}`);
      });

    // Party: Color Chase: white runs over red from left to right
    frame.fill(0);
    await page.waitForFunction(() => window.lumikoDmx().byteTotal === 0);
    await openItem(page, "autoloops", "Party: Color Chase");
    await page.waitForFunction(() => /^Previewing · Party: Color Chase · bar \d+ of \d+$/.test(document.querySelector("button.conn.conn-preview")?.textContent));
    const canvas = page.locator("main canvas[data-engine]");
    const first = await canvas.screenshot({ path: join(shots, "preview-color-chase-1.png") });
    // the page's clock driven through thirty seconds in steps of 20 ms
    const whiteOf = (looks) => {
      const hues = looks.map((l) => hueOf(l.color));
      return hues.filter((h) => h === "white").length === 1 && hues.filter((h) => h === "red").length === 2 ? hues.indexOf("white") : -1;
    };
    const taken = await looksAtClock(page, UPLIGHTS, clockSteps(1500, 20));
    const whiteAt = taken.map((s) => whiteOf(s.looks)).filter((w) => w >= 0);
    assert.ok(whiteAt.length > 10, `white over red seen in ${whiteAt.length} of ${taken.length} looks`);
    // the white goes one uplight to the right at a time (wrapping at the right end)
    const moves = whiteAt.flatMap((w, i) => (i > 0 && w !== whiteAt[i - 1] ? [(w - whiteAt[i - 1] + 3) % 3] : []));
    assert.ok(moves.length >= 4, `the white moves: ${whiteAt.join("")}`);
    assert.ok(moves.every((m) => m === 1), `left to right: ${whiteAt.join("")}`);
    // the second picture once the white has moved on the page's own clock
    const shown = await page.evaluate((ids) => ids.map((id) => window.lumikoStage.lookOf(id).color), UPLIGHTS);
    await page.waitForFunction(
      ([ids, shown]) => ids.some((id, i) => window.lumikoStage.lookOf(id).color.some((v, k) => Math.abs(v - shown[i][k]) > 0.2)),
      [UPLIGHTS, shown],
      { timeout: scaled(30000) },
    );
    const second = await canvas.screenshot({ path: join(shots, "preview-color-chase-2.png") });
    const a = await pictureFigures(page, first);
    const b = await pictureFigures(page, second);
    assert.ok(thumbDifference(a.thumb, b.thumb) > 0, "the two pictures of the chase differ");
    await closeItem(page);
    writeFileSync(join(shots, "preview-samples.json"), JSON.stringify({ whiteAt }, null, 1));
    assert.deepEqual(problems, []);
  } finally {
    clearInterval(sending);
    sender.close();
    await started.close();
  }
});
