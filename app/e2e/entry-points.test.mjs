// The window's entry points that had unit tests only, each driven once in the real program's main window (headless
// Chromium through the loopback host) and checked by what it changed: the show in the editing store, the stage
// view's own calls and the dialogs that open. One table: the keys W, E, F, Shift+F, the arrows, 1 to 4, Backspace
// and Ctrl+Y; the guide card's two buttons; the context menu's Hide, Lock, Delete, Focus and Select Its.
import { test } from "node:test";
import assert from "node:assert/strict";
import { invoke, openMainPage, scaled, startForChromium, untilStageShown } from "./lib.mjs";
import { HEAD, PAR_B, seedId, TRUSS } from "./stage-seed.mjs";
import { settle } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const PAR_A = { id: seedId(1), name: "Par A", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, position: [2, 0, 0.3], rotation: [0, 0, 0] };
const RISER_1 = { id: seedId(102), kind: "riser", ref: "generic", position: [-4.5, 0, -1], rotation: [0, 0, 0], params: { w: 1, d: 1, h: 0.4 }, group: "g-risers" };
const RISER_2 = { ...RISER_1, id: seedId(103), position: [-4.5, 0, 0.3] };

const show = (page) => page.evaluate(() => window.lumikoShowStore.getSnapshot().show);
const fixtureOf = async (page, id) => (await show(page)).fixtures.find((f) => f.id === id);
const selection = (page) => page.evaluate(() => window.lumikoStage.selection);
const calls = (page, name) => page.evaluate((n) => window.__stageCalls.filter((c) => c[0] === n).map((c) => c[1]), name);
const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: scaled(15000) });

async function select(page, id) {
  const at = await page.evaluate((i) => window.lumikoStage.screenPosition(i), id);
  await page.mouse.click(at.x, at.y);
  await until(page, (i) => window.lumikoStage.selection.id === i, id);
  await page.mouse.move(5, 300);
}

async function contextMenu(context, host, page, id, answer) {
  const r = await context.request.post(`${host.origin}/__test/context-menu`, { data: { answer } });
  assert.equal(r.status(), 200);
  // the whole stage in view first (Focus may have framed one fixture), at rest
  await page.keyboard.press("4");
  await settle(page);
  const at = await page.evaluate((i) => window.lumikoStage.screenPosition(i) ?? window.lumikoStage.objectScreenPosition(i), id);
  await page.mouse.click(at.x, at.y, { button: "right" });
}

// Each case: what it is, how it is driven, and the check of its effect (waited for, so a busy machine only slows it).
const CASES = [
  ["W picks the move tool", async ({ page }) => {
    await select(page, PAR_A.id);
    await page.keyboard.press("e");
    await page.keyboard.press("w");
  }, async ({ page }) => {
    await until(page, () => window.__stageCalls.some((c) => c[0] === "setTool" && c[1] === "translate"));
    assert.equal((await calls(page, "setTool")).at(-1), "translate");
  }],
  ["E picks the turn tool", ({ page }) => page.keyboard.press("e"), async ({ page }) => {
    await until(page, () => window.__stageCalls.filter((c) => c[0] === "setTool").at(-1)?.[1] === "rotate");
  }],
  ["F blinks the selected fixture", ({ page }) => page.keyboard.press("f"), async ({ page }) => {
    await until(page, (i) => window.__stageCalls.some((c) => c[0] === "identify" && c[1] === i), PAR_A.id);
  }],
  ["Shift+F frames it", ({ page }) => page.keyboard.press("Shift+F"), async ({ page }) => {
    await until(page, (i) => window.__stageCalls.some((c) => c[0] === "focus" && c[1] === i), PAR_A.id);
  }],
  ...[["1", "front"], ["2", "top"], ["3", "side"], ["4", "perspective"]].map(([key]) => [`${key} picks a camera view`, ({ page }) => page.keyboard.press(key), async ({ page }) => {
    await until(page, (n) => window.__stageCalls.filter((c) => c[0] === "setView" || c[0] === "jumpToView").length >= n, Number(key));
  }]),
  // arrows move several items, or one object: the two pars together
  ["an arrow nudges the selection", async ({ page }) => {
    await settle(page);
    const at = await page.evaluate((i) => window.lumikoStage.screenPosition(i), PAR_B.id);
    await page.keyboard.down("Shift");
    await page.mouse.click(at.x, at.y);
    await page.keyboard.up("Shift");
    await until(page, (i) => window.lumikoStage.selection.also.includes(i), PAR_B.id);
    await page.keyboard.press("ArrowRight");
  }, async ({ page }) => {
    await until(page, ([i, x]) => window.lumikoShowStore.getSnapshot().show.fixtures.find((f) => f.id === i).position[0] > x, [PAR_A.id, PAR_A.position[0]]);
  }],
  ["Backspace deletes the selection", async ({ page }) => {
    await select(page, PAR_A.id);
    await page.keyboard.press("Backspace");
  }, async ({ page }) => {
    await until(page, (i) => !window.lumikoShowStore.getSnapshot().show.fixtures.some((f) => f.id === i), PAR_A.id);
  }],
  ["Ctrl+Y redoes what Ctrl+Z undid", async ({ page }) => {
    await page.keyboard.press("Control+z");
    await until(page, (i) => window.lumikoShowStore.getSnapshot().show.fixtures.some((f) => f.id === i), PAR_A.id);
    await page.keyboard.press("Control+y");
  }, async ({ page }) => {
    await until(page, (i) => !window.lumikoShowStore.getSnapshot().show.fixtures.some((f) => f.id === i), PAR_A.id);
  }],
  ["the context menu's Lock", (t) => contextMenu(t.context, t.host, t.page, HEAD.id, "lock"), async ({ page }) => {
    await until(page, (i) => window.lumikoShowStore.getSnapshot().show.fixtures.find((f) => f.id === i).locked === true, HEAD.id);
  }],
  ["the context menu's Focus", (t) => contextMenu(t.context, t.host, t.page, HEAD.id, "focus"), async ({ page }) => {
    await until(page, (i) => window.__stageCalls.some((c) => c[0] === "focus" && c[1] === i), HEAD.id);
  }],
  ["the context menu's Select Its", (t) => contextMenu(t.context, t.host, t.page, RISER_1.id, "select-group"), async ({ page }) => {
    await until(page, (ids) => {
      const s = window.lumikoStage.selection;
      return [s.id, ...s.also].sort().join() === ids;
    }, [RISER_1.id, RISER_2.id].sort().join());
  }],
  ["the context menu's Delete", (t) => contextMenu(t.context, t.host, t.page, PAR_B.id, "delete"), async ({ page }) => {
    await until(page, (i) => !window.lumikoShowStore.getSnapshot().show.fixtures.some((f) => f.id === i), PAR_B.id);
  }],
  ["the context menu's Hide", (t) => contextMenu(t.context, t.host, t.page, HEAD.id, "hide"), async ({ page }) => {
    await until(page, (i) => window.lumikoShowStore.getSnapshot().show.fixtures.find((f) => f.id === i).hidden === true, HEAD.id);
  }],
];

test("every entry point reaches its command in the real program", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    // the usage question answered, the guide left as a first run shows it
    await invoke(host, "set_analytics_consent", { consent: false });
    const { page, context, problems } = await openMainPage(browser, host, { viewport: { width: 1280, height: 720 }, storage: { "lumiko-units": "metric" } });
    await untilStageShown(page);

    // the guide card's two buttons on the empty show: each opens its dialog
    const guide = page.locator(".guide-card");
    await guide.waitFor({ timeout: scaled(30000) });
    for (const [button, dialog] of [
      ["Or add your fixtures manually", "Add Fixtures"],
      ["Import from SoundSwitch…", "Import from SoundSwitch"],
    ]) {
      await guide.getByRole("button", { name: button }).click();
      const opened = page.getByRole("dialog", { name: dialog });
      await opened.waitFor({ timeout: scaled(15000) });
      await page.keyboard.press("Escape");
      await opened.waitFor({ state: "detached", timeout: scaled(15000) });
    }

    // the show to work on, and a record of the stage view's calls the keys and menus make
    await page.evaluate(
      (seed) => window.lumikoShowStore.commit((s) => ({ ...s, ...seed }), "seed"),
      { fixtures: [PAR_A, PAR_B, HEAD], objects: [TRUSS, RISER_1, RISER_2] },
    );
    await until(page, () => window.lumikoStage.markerCount === 3 && window.lumikoStage.objects.shown().length === 3);
    await settle(page);
    await page.evaluate(() => {
      const stage = window.lumikoStage;
      window.__stageCalls = [];
      for (const name of ["setTool", "identify", "focus", "setView", "jumpToView"]) {
        const own = stage[name].bind(stage);
        stage[name] = (...args) => (window.__stageCalls.push([name, args[0]]), own(...args));
      }
    });

    for (const [what, drive, check] of CASES) {
      const t = { page, context, host };
      await drive(t);
      await check(t).catch((e) => assert.fail(`${what}: ${e.message}`));
    }
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
  }
});
