// Show mode on the real program's main page in headless Chromium through the
// loopback host: S takes the page full screen with the stage alone (no frame,
// no tool bar, no selection or preview boxes), a key gives everything back and
// ends the page's full screen, and leaving full screen by the browser's own
// means (as its Escape does) ends show mode; S from the floor plan shows the
// 3D stage, not the plan. Screenshot in the build folder's
// screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startForChromium } from "./lib.mjs";
import { HEAD, openSeeded, PAR_B, TRUSS } from "./stage-seed.mjs";
import { settle } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-show-mode-shots-"));

const showMode = (page) =>
  page.evaluate(() => ({
    marked: document.documentElement.getAttribute("data-show-mode"),
    fullscreen: document.fullscreenElement !== null,
    tools: document.querySelectorAll(".stage-tools").length,
    // the frame, the get-started card and the usage prompt over the stage
    chrome: [".topbar", ".viewport-corner", ".viewport-footer"].map((s) => document.querySelector(s)?.getBoundingClientRect().height > 0),
    selected: window.lumikoStage.selection.id,
    filming: window.lumikoStage.showing,
  }));

test("show mode takes the page full screen with the stage alone, and a key or the browser's own exit ends it", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    const { page, problems } = await openSeeded(host, browser, { fixtures: [PAR_B, HEAD], objects: [TRUSS] });
    // a fixture selected: its box is drawn
    const par = await page.evaluate((id) => window.lumikoStage.screenPosition(id), PAR_B.id);
    await page.mouse.click(par.x, par.y);
    await page.waitForFunction((id) => window.lumikoStage.selection.id === id, PAR_B.id);
    const frame = await page.locator("main canvas").boundingBox();
    await page.mouse.move(frame.x + 5, frame.y + 5);

    await page.keyboard.press("s");
    await page.waitForFunction(() => document.fullscreenElement !== null && window.lumikoStage.showing);
    assert.deepEqual(await showMode(page), { marked: "true", fullscreen: true, tools: 0, chrome: [false, false, false], selected: null, filming: true });
    assert.equal(await page.evaluate(() => window.lumikoStage.previewBoxesDrawn), 0, "no preview boxes in show mode");
    await page.waitForFunction(() => window.lumikoStage.showShot !== null);
    await settle(page);
    await page.screenshot({ path: join(shots, "show-mode-chromium.png") });

    // any key ends it: the page leaves full screen and the selection comes back
    await page.keyboard.press("a");
    await page.waitForFunction(() => document.fullscreenElement === null && !window.lumikoStage.showing);
    await page.waitForFunction((id) => window.lumikoStage.selection.id === id, PAR_B.id);
    assert.deepEqual(await showMode(page), { marked: null, fullscreen: false, tools: 1, chrome: [true, true, true], selected: PAR_B.id, filming: false });

    // the browser's own way out of full screen (its Escape) ends show mode too
    await page.keyboard.press("s");
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => document.documentElement.getAttribute("data-show-mode") === null);
    await page.waitForFunction(() => !window.lumikoStage.showing);
    assert.equal((await showMode(page)).tools, 1);

    // from the floor plan, S leaves the plan first: the full screen shows the 3D stage, drawing
    await page.keyboard.press("p");
    await page.locator(".plan-view").waitFor();
    await page.keyboard.press("s");
    await page.waitForFunction(() => document.fullscreenElement !== null && window.lumikoStage.showing);
    assert.equal(await page.locator(".plan-view").count(), 0, "no floor plan in show mode");
    await page.waitForFunction(() => window.lumikoStage.showShot !== null);
    await page.keyboard.press("a");
    await page.waitForFunction(() => document.fullscreenElement === null && !window.lumikoStage.showing);
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
  }
});
