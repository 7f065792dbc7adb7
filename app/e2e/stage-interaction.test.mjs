// Stage interaction of the real program's main window in headless Chromium
// through the loopback host, on a show of two pars, a hung moving head, a
// riser and a truss: clicking, Shift-clicking and box-selecting fixtures; the
// gizmo's X arrow dragging a par until it snaps to the riser's edge, saved and
// undone from the tool bar; a hung head's single arrow; the measures; show
// mode with its full screen, camera shots and the camera put back; the reveal
// the guide's "move" step starts, coming up at a DMX jump from a UDP sender,
// and, with reduced motion, keeping the camera; the top bar's view buttons
// marking only the view the camera shows, however a reveal ends and the camera
// moves. Screenshots in the build folder's screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { isDeepStrictEqual } from "node:util";
import { createSocket } from "node:dgram";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invokeFromPage, keepToasts, scaled, sendArtDmx, startForChromium } from "./lib.mjs";
import { HEAD, openSeeded as openSeededShow, PAR_B, seedId, TRUSS } from "./stage-seed.mjs";
import { restingCameraPose } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-interaction-shots-"));

const id = seedId;
const RISER = { id: id(102), kind: "riser", ref: "generic", position: [2.5, 0, 0], rotation: [0, 0, 0], params: { w: 1.5, d: 1.5, h: 0.4 }, name: "Riser" };
const PAR_A = { id: id(1), name: "Par A", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, position: [0.6, 0, 0.3], rotation: [0, 0, 0] };

const invoke = (page, command, args) => invokeFromPage(page, command, args, "interaction-test");

const openSeeded = (host, browser, options = {}) => openSeededShow(host, browser, { fixtures: [PAR_A, PAR_B, HEAD], objects: [TRUSS, RISER] }, options);

const at = (page, fixtureId) => page.evaluate((i) => window.lumikoStage.screenPosition(i), fixtureId);
const selection = (page) => page.evaluate(() => window.lumikoStage.selection);
/** Waits until the view's selection is `expected` (it follows the App's state a frame or so later). */
async function untilSelection(page, expected, message) {
  const deadline = Date.now() + scaled(15000);
  let got = await selection(page);
  while (!isDeepStrictEqual(got, expected) && Date.now() < deadline) {
    await page.waitForTimeout(50);
    got = await selection(page);
  }
  assert.deepEqual(got, expected, message);
}
const settled = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function click(page, p, { dx = 0, dy = 0, shift = false } = {}) {
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  if (dx || dy) await page.mouse.move(p.x + dx, p.y + dy, { steps: 3 });
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
  await settled(page);
}

/** The stored show, read back from the back end, once `check` holds for it. */
async function savedShow(page, showId, check) {
  const deadline = Date.now() + scaled(30000);
  while (Date.now() < deadline) {
    const { body } = await invoke(page, "load_show", { id: showId });
    if (body && check(body)) return body;
    await page.waitForTimeout(100);
  }
  throw new Error("the show was never saved as expected");
}

test("selecting, dragging with snapping, undo, measures and show mode on the main stage", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    const { page, problems, showId } = await openSeeded(host, browser);

    // A click selects; a 3 px wobble still is a click; a 5 px move is not.
    await click(page, await at(page, PAR_A.id));
    await untilSelection(page, { id: PAR_A.id, also: [] });
    await click(page, await at(page, PAR_B.id), { dx: 3 });
    await untilSelection(page, { id: PAR_B.id, also: [] }, "a 3 px wobble is still a click");
    await click(page, await at(page, PAR_A.id), { dx: 5 });
    assert.deepEqual(await selection(page), { id: PAR_B.id, also: [] }, "a 5 px move is a drag, not a click");
    // The drag orbited the camera, which eases out over as many frames as the page draws: the fixtures are clicked,
    // boxed and dragged where they stand once it is still.
    await restingCameraPose(page);
    // Shift-click adds another.
    await click(page, await at(page, PAR_A.id), { shift: true });
    await untilSelection(page, { id: PAR_B.id, also: [PAR_A.id] });
    // A click on empty floor clears; Shift-drag draws the marquee and selects both pars in it.
    const frame = await page.locator("main canvas").boundingBox();
    await click(page, { x: frame.x + 30, y: frame.y + frame.height - 30 });
    await untilSelection(page, { id: null, also: [] });
    const a = await at(page, PAR_A.id);
    const b = await at(page, PAR_B.id);
    const from = { x: Math.min(a.x, b.x) - 70, y: Math.min(a.y, b.y) - 70 };
    const to = { x: Math.max(a.x, b.x) + 70, y: Math.max(a.y, b.y) + 40 };
    await page.keyboard.down("Shift");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 6 });
    assert.equal(await page.evaluate(() => window.lumikoStage.marqueeShown), true, "the marquee is drawn while dragging");
    await page.screenshot({ path: join(shots, "stage-marquee.png") });
    await page.mouse.up();
    await page.keyboard.up("Shift");
    await settled(page);
    await page.waitForFunction(() => window.lumikoStage.selection.also.length === 1);
    const boxed = await selection(page);
    assert.deepEqual([boxed.id, ...boxed.also].sort(), [PAR_A.id, PAR_B.id].sort());

    // A hung head in translate mode shows only the X arrow; a par on the floor X and the floor disc (its Z arrow
    // points at the front camera, so it hides).
    await click(page, await at(page, HEAD.id));
    await untilSelection(page, { id: HEAD.id, also: [] });
    await settled(page);
    assert.deepEqual(await page.evaluate(() => window.lumikoStage.handlesShown), ["X"]);
    await click(page, await at(page, PAR_A.id));
    await untilSelection(page, { id: PAR_A.id, also: [] });
    await settled(page);
    assert.deepEqual((await page.evaluate(() => window.lumikoStage.handlesShown)).sort(), ["X", "XZ"]);
    await page.screenshot({ path: join(shots, "stage-gizmo.png") });

    // Drag the X arrow until the par's right side is 4 cm short of the riser's left edge: it snaps onto it.
    const box = await page.evaluate((i) => window.lumikoStage.itemBox(i), PAR_A.id);
    const riser = await page.evaluate((i) => window.lumikoStage.itemBox(i), RISER.id);
    const dx = riser.min[0] - 0.04 - box.max[0];
    const root = PAR_A.position;
    const move = await page.evaluate(
      ({ root, dx }) => {
        const v = window.lumikoStage;
        const r = v.canvas.getBoundingClientRect();
        const px = ([x, y]) => ({ x: r.left + ((x + 1) / 2) * r.width, y: r.top + ((1 - y) / 2) * r.height });
        const p0 = px(v.ndcOf(root[0], root[1], root[2]));
        const p1 = px(v.ndcOf(root[0] + dx, root[1], root[2]));
        return { x: p1.x - p0.x, y: p1.y - p0.y };
      },
      { root, dx },
    );
    const handle = await page.evaluate(() => window.lumikoStage.handlePosition("X"));
    assert.ok(handle, "the X arrow is shown");
    await page.mouse.move(handle.x, handle.y, { steps: 2 });
    await page.mouse.down();
    await page.mouse.move(handle.x + move.x / 2, handle.y + move.y / 2, { steps: 4 });
    await page.mouse.move(handle.x + move.x, handle.y + move.y, { steps: 4 });
    await page.screenshot({ path: join(shots, "stage-snap.png") });
    await page.mouse.up();
    await settled(page);
    const moved = await savedShow(page, showId, (s) => s.fixtures?.find((f) => f.id === PAR_A.id)?.position[0] !== PAR_A.position[0]);
    const x = moved.fixtures.find((f) => f.id === PAR_A.id).position[0];
    const right = x + (box.max[0] - root[0]);
    assert.ok(Math.abs(right - riser.min[0]) <= 0.011, `the par's side meets the riser's edge: ${right} against ${riser.min[0]}`);
    // The tool bar's Undo puts it back.
    await page.locator('.stage-tools button[aria-label="Undo"]').click();
    const undone = await savedShow(page, showId, (s) => s.fixtures?.find((f) => f.id === PAR_A.id)?.position[0] === PAR_A.position[0]);
    assert.deepEqual(undone.fixtures.find((f) => f.id === PAR_A.id).position, PAR_A.position);

    // Measure: chips with the distances to the walls and the room chip.
    await click(page, await at(page, PAR_B.id));
    await untilSelection(page, { id: PAR_B.id, also: [] });
    await page.locator('.stage-tools button[title^="Show measures"]').click();
    await page.waitForFunction(() => document.querySelectorAll(".stage-measures .measure-chip").length >= 5, null, { timeout: scaled(30000) });
    const measures = await page.evaluate(() => window.lumikoStage.measureDrawn);
    const toLeftWall = measures.lines.find((l) => Math.abs(l.to[0] + 7) < 1e-6 && l.from[1] < 0.05);
    assert.ok(toLeftWall, `a gap runs to the left wall: ${JSON.stringify(measures.lines)}`);
    const chips = await page.locator(".stage-measures .measure-chip").allTextContents();
    assert.ok(chips.includes(toLeftWall.label), `its chip shows ${toLeftWall.label}: ${chips}`);
    assert.ok(chips.some((c) => c.startsWith("Par B")), `the selection chip names the par: ${chips}`);
    assert.match(await page.locator(".measure-room-chip").textContent(), /^Generic stage · 14 × 12 m$/);
    await page.screenshot({ path: join(shots, "stage-measures.png") });
    await page.locator('.stage-tools button[title^="Show measures"]').click();
    await page.waitForFunction(() => document.querySelectorAll(".stage-measures .measure-chip").length === 0);

    // Delete removes the selected par and says so; Ctrl+Z brings it back.
    await click(page, await at(page, PAR_B.id));
    await untilSelection(page, { id: PAR_B.id, also: [] });
    const toasts = await keepToasts(page);
    await page.keyboard.press("Delete");
    await page.waitForFunction(() => window.lumikoStage.markerCount === 2);
    await toasts.waitFor("Removed Par B. Undo with Ctrl+Z.");
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => window.lumikoStage.markerCount === 3);

    // Show mode: S enters it (the document marked, full screen asked), the director cuts between shots, and a
    // key leaves it with the camera where it was, read once it stands still.
    const before = await restingCameraPose(page);
    await page.mouse.move(frame.x + 5, frame.y + 5);
    await page.keyboard.press("s");
    await page.waitForFunction(() => document.documentElement.dataset.showMode === "true");
    await page.waitForFunction(() => document.fullscreenElement !== null); // the page asked for full screen
    assert.equal(await page.locator(".stage-tools").count(), 0, "no tool bar in show mode");
    await page.waitForFunction(() => window.lumikoStage.showShot?.cuts >= 1, null, { timeout: scaled(90000) });
    await page.screenshot({ path: join(shots, "stage-show-mode.png") });
    await page.keyboard.press("a");
    await page.waitForFunction(() => document.documentElement.dataset.showMode === undefined);
    await page.waitForFunction(() => !window.lumikoStage.showing);
    const after = await restingCameraPose(page);
    for (const k of ["position", "target"])
      after[k].forEach((v, i) => assert.ok(Math.abs(v - before[k][i]) < 1e-3, `camera ${k} put back: ${JSON.stringify({ before, after })}`));
    assert.equal(await page.locator(".stage-tools").count(), 1);
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
  }
});

const PRESET_POSES = [
  ["Front", [0, 1.7, 7.8], [0, 1.4, -2.4]],
  ["Wide", [5.4, 3.3, 5], [0, 1.1, -2.4]],
  ["Top", [0, 10.5, -1], [0, 0, -2.1]],
  ["Side", [7.2, 2.5, -0.9], [0, 1.3, -2.8]],
];
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-4);

/** The camera view the resting camera shows (its label), or null for a pose of none of them. */
async function viewShown(page) {
  const pose = await restingCameraPose(page);
  return PRESET_POSES.find(([, position, target]) => near(pose.position, position) && near(pose.target, target))?.[0] ?? null;
}

/** What the top bar marks: its pressed view buttons and its compact select's choice. */
const viewMarked = (page) =>
  page.evaluate(() => ({
    buttons: [...document.querySelectorAll(".topbar .camera .camera-button")].filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.textContent),
    select: document.querySelector(".topbar .camera-select").selectedOptions[0]?.textContent ?? "",
  }));

/**
 * The camera stands still showing `label`'s view (null: none), and the top bar marks that view alone.
 */
async function viewsAgree(page, what, label) {
  assert.equal(await viewShown(page), label, `${what}: the camera shows ${label ?? "no view"}`);
  await untilMarked(page, what, label);
}

/** Waits until the top bar marks `label`'s view alone (null: none); its state follows the stage a frame or so later. */
async function untilMarked(page, what, label) {
  // with no view marked, the compact select names itself
  const wanted = { buttons: label ? [label] : [], select: label ?? "Camera view" };
  const deadline = Date.now() + scaled(15000);
  let got = await viewMarked(page);
  while (!isDeepStrictEqual(got, wanted) && Date.now() < deadline) {
    await page.waitForTimeout(50);
    got = await viewMarked(page);
  }
  assert.deepEqual(got, wanted, `${what}: the top bar marks the view the stage shows`);
}

/** Starts the reveal the way the program does: the guide's "move" step becomes done. */
async function revealByGuide(page) {
  await page.waitForFunction(() => window.lumikoStage !== undefined);
  const r = await invoke(page, "set_guide", { action: "done", item: "move" });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  await page.waitForFunction(() => window.lumikoStage.revealing, null, { timeout: scaled(30000) });
}

test("the reveal comes up at the show's first hit and ends at the front view", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  const sender = createSocket("udp4");
  try {
    const { page, problems } = await openSeeded(host, browser, { viewport: { width: 640, height: 400 } });
    // The reveal follows the time its animation frames carry. The test holds that time still and moves it on, so the
    // reveal is read at the times the test chooses however seldom a busy machine lets the page draw; once the light
    // is up, the time runs on from 20 s later.
    await page.evaluate(() => {
      const view = window.lumikoStage;
      const own = view.onRevealEnd;
      window.revealEnded = false;
      view.onRevealEnd = () => {
        window.revealEnded = true;
        own();
      };
      const clock = (window.revealClock = { at: performance.now(), runningFrom: null });
      const frame = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => frame((t) => callback(clock.runningFrom === null ? clock.at : t + clock.runningFrom));
    });
    // the reveal's next step, at that time, comes with the page's next animation frame
    const revealAt = async (ms) => {
      await page.evaluate((ms) => (window.revealClock.at = window.revealClock.start + ms), ms);
      await page.waitForFunction((ms) => window.lumikoStage.revealElapsed >= ms / 1000, ms);
      return page.evaluate(() => {
        const view = window.lumikoStage;
        return { elapsed: view.revealElapsed, lightOn: view.revealLightOn, exposure: view.renderer.toneMappingExposure };
      });
    };
    await revealByGuide(page);
    await page.waitForFunction(() => window.lumikoStage.revealElapsed !== null);
    await page.evaluate(() => (window.revealClock.start = window.revealClock.at));
    // Dark until the jump, once the reveal is ready for it (0.6 s): the light comes up with the jump, not at the 2.1 s
    // it waits at most.
    const before = await revealAt(700);
    assert.equal(before.lightOn, null, `no light before the jump: ${JSON.stringify(before)}`);
    assert.ok(before.exposure < 0.1, `dark before the jump: ${JSON.stringify(before)}`);
    await sendArtDmx(sender, 1, 0, new Array(512).fill(255));
    await page.waitForFunction(() => window.lumikoDmx().byteTotal > 0);
    const after = await revealAt(800);
    assert.ok(after.lightOn !== null && after.lightOn >= 0.7 && after.lightOn <= 0.8, `the light came up with the jump: ${JSON.stringify(after)}`);
    await page.screenshot({ path: join(shots, "stage-reveal.png") });
    await page.evaluate(() => {
      const clock = window.revealClock;
      clock.runningFrom = clock.start + 20000 - performance.now();
    });
    await page.waitForFunction(() => window.revealEnded === true, null, { timeout: scaled(60000) });
    const pose = await restingCameraPose(page);
    assert.deepEqual(pose.position.map((v) => Math.round(v * 1e6) / 1e6), [0, 1.7, 7.8]);
    assert.deepEqual(pose.target.map((v) => Math.round(v * 1e6) / 1e6), [0, 1.4, -2.4]);
    assert.equal(await page.evaluate(() => window.lumikoStage.renderer.toneMappingExposure), 1);
    await viewsAgree(page, "the reveal ran to its end", "Front");
    assert.deepEqual(problems, []);
  } finally {
    sender.close();
    await started.close();
  }
});

test("with reduced motion the reveal keeps the camera", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    const { page, problems } = await openSeeded(host, browser, { reducedMotion: "reduce" });
    await page.evaluate(() => window.lumikoStage.setCamera([3, 2, 6], [0, 1, -2]));
    // The camera at every frame the page draws while the reveal runs and at the first one after it, however few
    // frames a busy machine lets the page draw. (A reveal that keeps the camera ends without the end call.)
    await page.evaluate(() => {
      const view = window.lumikoStage;
      window.revealPoses = [];
      window.revealEnded = false;
      const look = () => {
        if (view.revealing) window.revealPoses.push({ ...view.cameraPose(), at: view.revealElapsed });
        else if (window.revealPoses.length > 0) {
          window.revealPoses.push({ ...view.cameraPose(), at: "end" });
          window.revealEnded = true;
          return;
        }
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    await revealByGuide(page);
    await page.waitForFunction(() => window.revealEnded === true, null, { timeout: scaled(60000) });
    const poses = await page.evaluate(() => window.revealPoses);
    assert.ok(poses.length >= 2 && poses.at(-1).at === "end", `the reveal ran to its end: ${JSON.stringify(poses)}`);
    const round = (v) => v.map((x) => Math.round(x * 1e6) / 1e6);
    for (const p of poses) assert.deepEqual({ position: round(p.position), target: round(p.target) }, { position: [3, 2, 6], target: [0, 1, -2] }, `at ${p.at}`);
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
  }
});

test("the view buttons mark only the view the stage shows, however a reveal ends and the camera moves", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    const { page, problems } = await openSeeded(host, browser);
    // The reveal follows the time its animation frames carry: held 1 s into it, the camera stands at its close-up,
    // however seldom a busy machine lets the page draw, until the reveal is ended; then the time runs on as it is.
    await page.evaluate(() => {
      const clock = (window.revealClock = { held: null });
      const frame = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => frame((t) => callback(clock.held ?? t));
    });
    const revealToCloseUp = async (start) => {
      await page.evaluate(() => (window.revealClock.held = performance.now()));
      await start();
      await page.waitForFunction(() => window.lumikoStage.revealElapsed !== null, null, { timeout: scaled(30000) });
      await page.evaluate(() => (window.revealClock.held += 1000));
      await page.waitForFunction(() => window.lumikoStage.revealElapsed >= 1);
    };
    const ended = async () => {
      await page.waitForFunction(() => !window.lumikoStage.revealing);
      await page.evaluate(() => (window.revealClock.held = null));
    };
    await viewsAgree(page, "at the start", "Front");

    // The first DMX that moves the show plays the reveal; a click on the record button while the camera is at its
    // close-up ends it there, so no view is marked until one is chosen; Front puts the camera back.
    await revealToCloseUp(() => revealByGuide(page));
    await page.locator(".record-button").click();
    await ended();
    await viewsAgree(page, "a reveal ended by a click on the record button", null);
    await page.keyboard.press("Escape");
    await page.waitForSelector(".record-popover", { state: "detached" });
    await page.locator(".topbar .camera .camera-button", { hasText: "Front" }).click();
    await viewsAgree(page, "Front chosen after the reveal", "Front");

    // Other ways a reveal ends, each from Front to its close-up, in the compact layout whose select marks the view
    // (an orbit drag begins with a press, as the click did).
    await page.setViewportSize({ width: 960, height: 620 });
    await page.locator(".topbar .camera-select").waitFor();
    const frame = await page.locator("main canvas").boundingBox();
    const middle = { x: frame.x + frame.width / 2, y: frame.y + frame.height / 2 };
    const showModeOnAndOff = async () => {
      await page.keyboard.press("s");
      await page.waitForFunction(() => window.lumikoStage.showing);
      await page.keyboard.press("a");
      await page.waitForFunction(() => !window.lumikoStage.showing);
    };
    const choose = (view) => page.locator(".topbar .camera-select").selectOption(view);
    const endings = [
      ["a wheel over the stage", null, async () => {
        await page.mouse.move(middle.x, middle.y);
        await page.mouse.wheel(0, 200);
      }],
      ["focusing a fixture", null, () => page.evaluate((id) => window.lumikoStage.focus(id), HEAD.id)],
      ["setting the camera to the side view", "Side", () => page.evaluate(() => window.lumikoStage.setCamera([7.2, 2.5, -0.9], [0, 1.3, -2.8]))],
      ["the view key 3", "Top", () => page.keyboard.press("3")],
      ["show mode, left again", null, showModeOnAndOff],
    ];
    for (const [how, label, end] of endings) {
      await choose("front");
      await revealToCloseUp(() => page.evaluate(() => window.lumikoStage.reveal(true)));
      await end();
      await ended();
      await viewsAgree(page, `a reveal ended by ${how}`, label);
    }

    // Without a reveal: show mode puts the camera back at its view; an orbit leaves the view, and Front chosen while
    // the orbit still eases out brings the camera to the front view, not turned on by the rest of the drag.
    await choose("front");
    await showModeOnAndOff();
    await viewsAgree(page, "show mode left from the front view", "Front");
    await page.mouse.move(middle.x, middle.y);
    await page.mouse.down();
    await page.mouse.move(middle.x + 120, middle.y + 30, { steps: 6 });
    await untilMarked(page, "an orbit from the front view", null);
    await page.mouse.up();
    await choose("front");
    await viewsAgree(page, "Front chosen after an orbit", "Front");
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
  }
});
