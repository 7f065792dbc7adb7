// More of the scene editor in the real program's main window in Chromium
// through the loopback host: a ready-made scene edited shows "Edited" and
// "Restore" takes it back to the scene as built; "Point on Stage" and a click
// on the floor aim a moving head and the scene keeps the point; the Open
// Fixture Library's Intimidator Spot 260 offers its own gobo wheel and the
// gobo chosen shows on the stage. Screenshots in the build folder's
// screenshots/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { openMainPage, scaled, startForChromium, untilStageShown } from "./lib.mjs";
import { clickFixture } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-scene-editor-more-shots-"));
const skip = !program && "LUMIKO_PROGRAM not set";

const at = (x, z = 1) => ({ position: [x, 0, z], rotation: [0, 0, 0] });
const PARTY = [
  { id: "up-l", name: "Uplight left", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, ...at(-2) },
  { id: "up-m", name: "Uplight middle", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 4, ...at(0) },
  { id: "up-r", name: "Uplight right", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 7, ...at(2) },
  { id: "head", name: "Head", fixtureId: "generic/spot", modeId: "11ch", universe: 0, address: 20, position: [0, 3, -1], rotation: [0, 0, 0] },
];
const SPOT_260_ID = "ofl/chauvet-dj/intimidator-spot-260";
const spot260Record = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../third_party/open-fixture-library/fixtures/chauvet-dj/intimidator-spot-260.json"), "utf8"),
);

let started;
let host;
let browser;

before(async () => {
  if (skip) return;
  mkdirSync(shots, { recursive: true });
  started = await startForChromium({ clearFirstRun: true });
  ({ host, browser } = started);
});

after(async () => {
  await started?.close();
});

/** The main page with the side panel and the inspector shown, the show loaded and the given fixtures on the stage. */
async function openWith(fixtures) {
  const opened = await openMainPage(browser, host, {
    viewport: { width: 1280, height: 800 },
    storage: { "lumiko-panels": JSON.stringify({ sidebar: true, inspector: true }) },
  });
  const { page } = opened;
  await untilStageShown(page);
  await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures, scenes: [], readyMade: [] }), "fixtures"), fixtures);
  await page.waitForFunction((n) => window.lumikoStage.markerCount === n, fixtures.length, { timeout: scaled(60000) });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return opened;
}

const showOf = (page) => page.evaluate(() => window.lumikoShowStore.getSnapshot().show);

/** Picks one fixture on the stage and makes a new scene of it; the open scene's editor. */
async function newSceneOf(page, id) {
  await clickFixture(page, id, false);
  await page.waitForFunction(() => document.querySelectorAll('.lights-panel [aria-selected="true"]').length === 1, null, { timeout: scaled(30000) });
  await page.getByRole("tab", { name: "Scenes" }).click();
  await page.getByRole("button", { name: "New Scene" }).click();
  const editor = page.locator(".scene-editor");
  await editor.waitFor();
  return editor;
}

test("a ready-made scene edited shows Edited, and Restore takes it back to the scene as built", { skip }, async () => {
  const { page, problems, context } = await openWith(PARTY);
  try {
    await page.getByRole("tab", { name: "Scenes" }).click();
    const row = page.locator(".scenes-panel .scene-row", { hasText: "Party: Red and Gold" });
    await row.click();
    const editor = page.locator(".scene-editor");
    await editor.waitFor();
    const kind = editor.locator(".scene-kind");
    assert.equal(await kind.innerText(), "Ready-made · built for your 4 fixtures");
    const id = "ready/party-red-gold";
    const readyEdit = () => page.evaluate((id) => window.lumikoShowStore.getSnapshot().show.readyMade?.find((e) => e.id === id)?.edit ?? null, id);
    assert.equal(await readyEdit(), null, "nothing edited yet");
    const builtColor = await page.evaluate(() => window.lumikoStage.lookOf("up-l").color);
    assert.ok(builtColor[0] > 0.5 && builtColor[2] < 0.1, `the left uplight is red as built: ${builtColor}`);

    // the left uplight alone, then Blue
    await clickFixture(page, "up-l", false);
    await page.waitForFunction(() => /Uplight left/.test(document.querySelector(".scene-editor .editing-line")?.textContent ?? ""), null, { timeout: scaled(30000) });
    await editor.locator('section[aria-label="Color"] button[aria-label="Blue"]').click();
    await page.waitForFunction(() => /Edited/.test(document.querySelector(".scene-editor .scene-kind")?.textContent ?? ""), null, { timeout: scaled(30000) });
    assert.equal(await kind.innerText(), "Ready-made · Edited Restore");
    assert.equal(await row.locator(".row-flag", { hasText: "Edited" }).count(), 1, "the list marks the scene edited");
    const edit = await readyEdit();
    assert.ok(edit, "the show stores the edit of the ready-made scene");
    assert.deepEqual(edit.lights.find((l) => l.fixtureId === "up-l").color, [0, 60, 255]);
    assert.notDeepEqual(edit.lights.find((l) => l.fixtureId === "up-m").color, [0, 60, 255], "the others keep their colours");
    await page.waitForFunction(() => {
      const c = window.lumikoStage.lookOf("up-l").color;
      return c[0] < 0.05 && c[2] > 0.5;
    }, null, { timeout: scaled(30000) });
    writeFileSync(join(shots, "scene-editor-ready-made-edited.png"), await page.screenshot());

    // Restore: the edit is gone, the kind line and the stage show the scene as built
    await kind.getByRole("button", { name: "Restore" }).click();
    await page.waitForFunction(() => !/Edited/.test(document.querySelector(".scene-editor .scene-kind")?.textContent ?? ""), null, { timeout: scaled(30000) });
    assert.equal(await kind.innerText(), "Ready-made · built for your 4 fixtures");
    assert.equal(await readyEdit(), null, "the stored edit is gone");
    assert.equal(await row.locator(".row-flag", { hasText: "Edited" }).count(), 0, "the list's mark is gone");
    await page.waitForFunction(() => {
      const c = window.lumikoStage.lookOf("up-l").color;
      return c[0] > 0.5 && c[2] < 0.1;
    }, null, { timeout: scaled(30000) });
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test("Point on Stage and a click on the floor aim the head, and the scene keeps the point", { skip }, async () => {
  const { page, problems, context } = await openWith(PARTY);
  try {
    const editor = await newSceneOf(page, "head");
    const sceneLight = () => page.evaluate(() => window.lumikoShowStore.getSnapshot().show.scenes.at(-1).lights.find((l) => l.fixtureId === "head") ?? null);
    assert.equal((await sceneLight())?.point ?? null, null, "no point yet");
    const before = await page.evaluate(() => window.lumikoStage.lookOf("head"));
    assert.equal(before.kind, "moving-head");

    const position = editor.locator('section[aria-label="Position"]');
    await position.getByRole("button", { name: "Point on Stage" }).click();
    // the floor halfway between the left and the middle uplight: nothing stands there
    const floor = await page.evaluate(() => {
      const a = window.lumikoStage.screenPosition("up-l");
      const b = window.lumikoStage.screenPosition("up-m");
      return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
    });
    await page.mouse.click(floor.x, floor.y);
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.scenes.at(-1).lights.some((l) => l.fixtureId === "head" && l.point), null, { timeout: scaled(30000) });
    const { point } = await sceneLight();
    assert.ok(Math.hypot(point[0] + 1, point[1], point[2] - 1) < 0.4, `the head points where the floor was clicked: ${point}`);
    assert.equal(await position.getByRole("button", { name: "Point Again" }).count(), 1, "the card offers to point again");

    // the stage turns the head toward the point
    await page.waitForFunction(
      ({ pan, tilt }) => {
        const look = window.lumikoStage.lookOf("head");
        return Math.abs(look.pan - pan) + Math.abs(look.tilt - tilt) > 5;
      },
      { pan: before.pan, tilt: before.tilt },
      { timeout: scaled(30000) },
    );
    writeFileSync(join(shots, "scene-editor-pointed.png"), await page.screenshot());
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test("the Intimidator Spot 260's scene offers its own gobo wheel, and the gobo chosen shows on the stage", { skip }, async () => {
  const { page, problems, context } = await openWith([]);
  try {
    // the Spot 260 from the open library through Add Fixtures, placed on the stage
    const dialog = page.getByRole("dialog", { name: "Add Fixtures" });
    await page.getByRole("button", { name: "Add", exact: true }).first().click();
    await page.getByRole("menuitem", { name: "Add Fixtures…" }).click();
    await dialog.waitFor();
    await page.keyboard.type("Intimidator Spot 260");
    await dialog.locator(`.entry-row[data-id="${SPOT_260_ID}"]`).click();
    await dialog.getByRole("heading", { name: "Chauvet DJ Intimidator Spot 260" }).waitFor();
    await dialog.getByRole("button", { name: /^Add fixture/ }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("status", { name: /Placing the/ }).waitFor();
    const canvas = await page.locator("main[data-show] canvas").boundingBox();
    await page.mouse.click(canvas.x + canvas.width / 2, canvas.y + canvas.height * 0.6);
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 1, null, { timeout: scaled(30000) });
    const added = (await showOf(page)).fixtures[0];
    assert.equal(added.fixtureId, SPOT_260_ID);
    await page.waitForFunction(() => window.lumikoStage.markerCount === 1, null, { timeout: scaled(60000) });
    const spot = added.id;
    const editor = await newSceneOf(page, spot);
    const gobo = editor.locator('section[aria-label="Gobo"]');
    const wheel = gobo.locator('.wheel-control[aria-label="Fixed wheel"]');
    await wheel.waitFor();
    const slots = wheel.locator(".wheel-slots button.wheel-slot");
    const labels = await slots.evaluateAll((all) => all.map((b) => b.getAttribute("aria-label")));
    const record = spot260Record.wheels["Gobo Wheel"].slots;
    assert.equal(labels.length, record.length, `the wheel's ${record.length} slots: ${labels}`);
    assert.equal(labels[0], "Open");
    assert.equal(await gobo.locator('.wheel-control[aria-label="Rotating wheel"]').count(), 0, "the Spot 260 has one gobo wheel");
    // the gobo pictures sit side by side inside their buttons, not stacked over each other
    const boxes = await slots.evaluateAll((all) => all.map((b) => { const r = b.getBoundingClientRect(); const t = b.querySelector(".gobo-thumb")?.getBoundingClientRect(); return { x: r.x, y: r.y, bottom: r.bottom, thumbBottom: t?.bottom ?? r.bottom }; }));
    assert.equal(boxes[1].y, boxes[0].y, "the second gobo beside the first");
    assert.ok(boxes.every((b) => b.thumbBottom <= b.bottom + 0.5), "every gobo picture inside its button");

    // the third slot: the scene stores a value of its range and the stage shows that slot
    await slots.nth(2).click();
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.scenes.at(-1).lights.some((l) => l.attributes?.gobo !== undefined), null, { timeout: scaled(30000) });
    const stored = (await showOf(page)).scenes.at(-1).lights.find((l) => l.fixtureId === spot).attributes.gobo;
    const range = spot260Record.availableChannels["Gobo Wheel"].capabilities.find((c) => c.type === "WheelSlot" && c.slotNumber === 3).dmxRange;
    assert.ok(stored >= range[0] && stored <= range[1], `the third slot's value ${stored} is in ${range}`);
    assert.equal(await slots.nth(2).getAttribute("aria-pressed"), "true");
    await page.waitForFunction(
      (id) => {
        const g = window.lumikoStage.lookOf(id).gobos[0];
        return g.kind === "slot" && g.slot === 2;
      },
      spot,
      { timeout: scaled(30000) },
    );
    await gobo.scrollIntoViewIfNeeded();
    writeFileSync(join(shots, "scene-editor-spot-260-gobo.png"), await page.screenshot());
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
