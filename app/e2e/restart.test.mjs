// A restart on a saved show in Chromium through the loopback host: from the page's first render until the saved
// show is in, every state the page draws either says the show is being opened or shows the saved show, never an
// empty one; while the show is read, keys, menus and the editing store take no edit and nothing is saved over it;
// and the top bar's views don't move when the show's name arrives, when the space changes or when the show is
// renamed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { invoke, openMainPage, scaled, startForChromium } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;

const par = (n, address) => ({
  id: `00000000-0000-4000-8000-00000000020${n}`,
  name: `Par ${n}`,
  fixtureId: "generic/par-rgb",
  modeId: "3ch",
  universe: 0,
  address,
  position: [-2 + 2 * n, 0, -2],
  rotation: [0, 0, 0],
  placement: "floor",
});
const SAVED = {
  version: 15,
  fixtures: [par(1, 1), par(2, 4), par(3, 7)],
  haze: 0.35,
  updatedAt: "2026-12-01T20:00:00.000Z",
  space: "hotel-ballroom",
};

/**
 * Runs in the page before its scripts: notes every state of the show the page draws, as each change of its document
 * lands (before it is painted), with where the top bar's tools start.
 */
function observeShowStates() {
  const states = (window.lumikoShowStates = []);
  const text = (selector) => document.querySelector(selector)?.textContent ?? null;
  const note = () => {
    const main = document.querySelector("main.app");
    if (!main) return;
    const tools = document.querySelector(".topbar .tools");
    const state = {
      title: text(".topbar .shows-title"),
      subtitle: text(".topbar .shows-subtitle"),
      rows: document.querySelectorAll(".sidebar .lights-panel .address").length,
      empty: /No fixtures yet\.|No fixtures in this show yet\./.test(main.textContent),
      space: document.querySelector(".inspector .space-editor select")?.value ?? null,
      stage: text(".viewport-center"),
      tools: tools ? Math.round(tools.getBoundingClientRect().left) : null,
    };
    const last = states.at(-1);
    if (!last || JSON.stringify(last.state) !== JSON.stringify(state)) states.push({ at: performance.now(), state });
  };
  new MutationObserver(note).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
}

const WAITING = "Opening…";
const SHOWN = "Hotel ballroom · 3 fixtures";

test("a restart shows the saved show from the first render on, takes no edit while reading it, and the top bar holds still", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium({ clearFirstRun: true });
  try {
    const { body: status } = await invoke(started.host, "get_status");
    const id = status.activeShow;
    assert.equal((await invoke(started.host, "save_show", { id, show: SAVED })).status, 200);

    const host = await started.restart();
    const context = await started.browser.newContext({ viewport: { width: 1280, height: 720 } });
    await context.addInitScript(observeShowStates);
    const { page } = await openMainPage(started.browser, host, { context });
    const shown = () =>
      page.waitForFunction(
        (shown) => document.querySelector(".topbar .shows-subtitle")?.textContent === shown && document.querySelectorAll(".sidebar .lights-panel .address").length === 3,
        SHOWN,
        { timeout: scaled(60000) },
      );
    await shown();

    // Every state drawn from the first render on: waiting, or the saved show; never an empty one.
    const states = await page.evaluate(() => window.lumikoShowStates.map((s) => s.state));
    assert.ok(states.length > 0, "the page's states were noted");
    for (const state of states) {
      const waiting = state.rows === 0 && (state.subtitle === null || state.subtitle === WAITING) && state.space === null;
      const saved = state.subtitle === SHOWN && state.space === "hotel-ballroom" && (state.rows === 0 || state.rows === 3);
      assert.ok(!state.empty && (waiting || saved), `a state neither waiting nor the saved show: ${JSON.stringify(state)}\nall: ${JSON.stringify(states, null, 1)}`);
    }
    // the top bar's tools started where they stay, before the name came as after
    const places = new Set(states.map((s) => s.tools).filter((x) => x !== null));
    assert.equal(places.size, 1, `the tools moved: ${JSON.stringify(states.map((s) => [s.subtitle, s.tools]))}`);
    const [place] = places;

    // Again, with the show's read held until the test has tried to edit meanwhile; saves are noted.
    let release;
    const held = new Promise((done) => (release = done));
    const saves = [];
    await context.route("**/__ipc/invoke*", async (route) => {
      const command = route.request().headers()["lumiko-command"];
      if (command === "save_show") saves.push(route.request().postData());
      if (command === "load_show") await held;
      await route.continue();
    });
    await page.reload();
    // While the show is read, the page says so where the show's name and the stage are.
    await page.waitForSelector(".topbar .shows-subtitle");
    assert.equal(await page.locator(".topbar .shows-subtitle").textContent(), WAITING);
    assert.equal(await page.locator(".viewport-center [role=status]").textContent(), WAITING);
    assert.equal(await page.locator(".sidebar .add-button").isDisabled(), true, "the + menu waits for the show");
    // keys and the editing store take no edit
    await page.locator(".viewport").click({ position: { x: 200, y: 200 } });
    for (const key of ["s", "Control+k", "Control+z", "Delete"]) await page.keyboard.press(key);
    await page.evaluate(() => window.lumikoShowStore.commit((show) => ({ ...show, haze: 0.9, space: "generic-stage" }), "haze"));
    const during = await page.evaluate(() => ({
      showMode: document.documentElement.hasAttribute("data-show-mode"),
      describe: document.querySelector(".describe-button")?.getAttribute("aria-pressed"),
      haze: window.lumikoShowStore.getSnapshot().show.haze,
    }));
    assert.deepEqual(during, { showMode: false, describe: "false", haze: 0.35 });
    release();
    await shown();
    // Nothing the page did while reading was saved: the stored show is the one saved before the restart.
    const stored = (await invoke(host, "load_show", { id })).body;
    assert.deepEqual({ fixtures: stored.fixtures.length, space: stored.space, haze: stored.haze }, { fixtures: 3, space: "hotel-ballroom", haze: 0.35 });
    assert.deepEqual(saves, []);

    // Another space, then a longer name: the tools stay put.
    const toolsLeft = () => page.evaluate(() => Math.round(document.querySelector(".topbar .tools").getBoundingClientRect().left));
    await page.locator(".inspector .space-editor select").selectOption("generic-stage");
    await page.waitForFunction(() => document.querySelector(".topbar .shows-subtitle")?.textContent === "Generic stage · 3 fixtures");
    assert.equal(await toolsLeft(), place);
    await page.locator(".shows-button").click();
    await page.locator("[role=menu] button:has-text('Rename…')").click();
    await page.keyboard.type("Gala dinner at the Grand Hotel ballroom, second floor");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".topbar .shows-title")?.textContent.startsWith("Gala dinner"));
    assert.equal(await toolsLeft(), place);
    await context.close();
  } finally {
    await started.close();
  }
});
