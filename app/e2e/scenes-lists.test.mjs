// The Scenes tab's lists end to end: the real program through the loopback
// host, fixtures committed through its editing store. The scenes list shows
// the 13 ready-made scenes with their pictures, the autoloops list the 9
// ready-made autoloops with four-colour strips; a click opens one and Escape
// closes it; the rows' context menus duplicate, rename, delete, hide, unhide
// (through "Show hidden") and restore; a show of only a laser and a strobe shows the waiting state. The
// tab is photographed in English and in German at 960×620.
//
// It starts the program on the Art-Net port: run it in a network namespace
// of its own (`unshare -n sh -c 'ip link set lo up && …'`) beside other programs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openMainPage, scaled, startForChromium } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-scenes-shots-"));

const at = (x, z = 1) => ({ position: [x, 0, z], rotation: [0, 0, 0] });
const PARTY = [
  { id: "up-l", name: "Uplight left", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, ...at(-2) },
  { id: "up-m", name: "Uplight middle", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 4, ...at(0) },
  { id: "up-r", name: "Uplight right", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 7, ...at(2) },
  { id: "tube", name: "Tube", fixtureId: "generic/pixel-tube-rgb", modeId: "3ch", universe: 0, address: 10, ...at(0, 0) },
  { id: "head", name: "Head", fixtureId: "generic/spot", modeId: "11ch", universe: 0, address: 20, position: [0, 3, -1], rotation: [0, 0, 0] },
];
const ONLY_FX = [
  { id: "laser", name: "Laser", fixtureId: "generic/laser-rg", modeId: "3ch", universe: 0, address: 1, ...at(-1) },
  { id: "strobe", name: "Strobe", fixtureId: "generic/strobe", modeId: "2ch", universe: 0, address: 10, ...at(1) },
];

async function commitFixtures(page, fixtures) {
  // once the show has loaded: a commit before that is replaced by the loaded show
  await page.waitForSelector("main[data-show]", { timeout: scaled(60000) });
  await page.evaluate((list) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures: list })), fixtures);
}

async function scenesTab(page) {
  await page.locator(".sidebar .tabs [role=tab]").nth(2).click();
  await page.locator(".scenes-panel").waitFor();
}

test("the Scenes tab lists the ready-made scenes and autoloops", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium({ clearFirstRun: true });
  const { host, browser } = started;
  try {
    const { page, problems } = await openMainPage(browser, host);
    await page.evaluate(() => localStorage.removeItem("lumiko-scenes-kind"));
    await commitFixtures(page, PARTY);
    await scenesTab(page);

    const rows = page.locator(".scenes-panel .scene-row");
    await page.waitForFunction(() => document.querySelectorAll(".scenes-panel .scene-row svg[data-picture]").length === 13);
    const names = await rows.locator(".name").allTextContents();
    assert.deepEqual(names.slice(0, 3), ["Ceremony", "Grand Entrance", "Dinner"]);
    assert.ok(names.includes("Party: Rainbow"));
    const pictures = await page.$$eval(".scene-row svg[data-picture]", (all) => all.map((s) => s.dataset.picture));
    assert.equal(new Set(pictures).size, 10, `the ten pictures: ${pictures}`);
    await page.screenshot({ path: join(shots, "scenes-list-en.png") });

    // a click opens the scene (the row is selected, the stage picks its lights), Escape closes it
    const rainbow = rows.filter({ hasText: "Party: Rainbow" });
    await rainbow.click();
    await page.waitForFunction(() => document.querySelector(".scene-row[aria-selected=true] .name")?.textContent === "Party: Rainbow");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector(".scene-row[aria-selected=true]"));

    // the rows' context menus (the test answers the native menu for the user)
    const menu = async (row, answer) => {
      assert.equal((await page.context().request.post(`${host.origin}/__test/context-menu`, { data: { answer } })).status(), 200);
      await row.click({ button: "right" });
    };
    const named = (name) => page.locator(".scenes-panel .scene-row").filter({ has: page.locator(".name", { hasText: new RegExp(`^${name}$`) }) });
    // Duplicate a ready-made scene: an own copy, open; Rename it; Delete it
    await menu(named("Party: Rainbow"), "duplicate");
    await page.waitForFunction(() => document.querySelector(".scene-row[aria-selected=true] .name")?.textContent === "Party: Rainbow copy");
    await page.getByRole("heading", { name: /^Your scenes/ }).waitFor();
    await menu(named("Party: Rainbow copy"), "rename");
    await page.locator(".scenes-panel .rename-field").fill("Rainbow\tmine");
    await page.keyboard.press("Enter");
    await named("Rainbow mine").waitFor();
    await menu(named("Rainbow mine"), "delete");
    await named("Rainbow mine").waitFor({ state: "detached" });
    assert.equal(await page.getByRole("heading", { name: /^Your scenes/ }).count(), 0);
    // Hide a ready-made scene; "Show hidden (1)" lists it; Unhide it
    await menu(named("Dinner"), "hide");
    const showHidden = page.locator(".scenes-hidden-toggle");
    await showHidden.getByText("Show hidden (1)").waitFor();
    assert.equal(await named("Dinner").count(), 0);
    await showHidden.click();
    const hiddenDinner = page.getByRole("listbox", { name: "Hidden scenes" }).locator(".scene-row", { hasText: "Dinner" });
    await hiddenDinner.waitFor();
    await menu(hiddenDinner, "unhide");
    await showHidden.waitFor({ state: "detached" });
    await named("Dinner").waitFor();
    // Restore an edited ready-made scene: its edit goes
    await page.evaluate(() =>
      window.lumikoShowStore.commit((show) => ({ ...show, readyMade: [{ id: "ready/dinner", edit: { lights: [], fadeIn: 1, fadeOut: 1 } }] })),
    );
    await named("Dinner").getByText("Edited").waitFor();
    await menu(named("Dinner"), "restore");
    await named("Dinner").getByText("Edited").waitFor({ state: "detached" });
    await page.keyboard.press("Escape");

    // the autoloops: nine, each a strip of four colours; the choice is remembered
    await page.locator(".scenes-tab-actions button", { hasText: "Autoloops" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".scenes-panel .color-strip").length === 9);
    const strips = await page.$$eval(".scenes-panel .color-strip", (all) => all.map((s) => JSON.parse(s.dataset.colors)));
    for (const strip of strips) assert.equal(strip.length, 4);
    const chase = strips[0];
    assert.ok(chase.some((c) => c.join() === "255,255,255"), `the colour chase shows its white: ${JSON.stringify(chase)}`);
    assert.equal(await page.evaluate(() => localStorage.getItem("lumiko-scenes-kind")), "autoloops");
    await page.screenshot({ path: join(shots, "autoloops-list-en.png") });

    // the filter narrows the list
    await page.locator(".scenes-filter").fill("party");
    await page.waitForFunction(() => document.querySelectorAll(".scenes-panel .scene-row").length === 6);

    // only a laser and a strobe: the waiting state, with the recipes' names
    await commitFixtures(page, ONLY_FX);
    await page.locator(".scenes-filter").fill("");
    await page.waitForFunction(() => document.querySelectorAll(".scenes-panel .scene-row.disabled").length === 9);
    assert.equal(await page.locator(".scenes-note").textContent(), "Built for uplights, tubes, washes and moving heads.");
    await page.locator(".scenes-tab-actions button", { hasText: "Scenes" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".scenes-panel .scene-row.disabled").length === 13);
    assert.deepEqual(problems, []);
    await page.close();

    // German at 960×620: the party show again, nothing cut off
    const de = await openMainPage(browser, host, { language: "de", viewport: { width: 960, height: 620 } });
    await commitFixtures(de.page, PARTY);
    await scenesTab(de.page);
    await de.page.waitForFunction(() => document.querySelectorAll(".scenes-panel .scene-row svg[data-picture]").length === 13);
    assert.ok((await de.page.locator(".scenes-panel .scene-row .name").allTextContents()).includes("Party: Regenbogen"));
    const panel = await de.page.locator(".sidebar").boundingBox();
    const actions = await de.page.locator(".scenes-tab-actions").boundingBox();
    assert.ok(actions.x >= panel.x && actions.x + actions.width <= panel.x + panel.width + 1, "the switch fits the panel");
    await de.page.screenshot({ path: join(shots, "scenes-list-de-960x620.png") });
    assert.deepEqual(de.problems, []);
  } finally {
    await started.close();
  }
});
