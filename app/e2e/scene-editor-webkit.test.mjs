// The scene and autoloop editors in the program's own main window (WebKitGTK
// under Xvfb with openbox managing the screen): a seeded show with one fixture
// of each kind, a scene of different colours and fades and an autoloop whose
// step has a chase, opened from the Scenes tab through the test host's click
// route. The scene editor shows the custom fades with their curve and "Mixed"
// for the colours; the spot alone shows White as its colour wheel's open slot.
// The autoloop opens, then its step with the effect, then the effect's dialog.
// A controller sends the fixtures' universe, so the connection button says
// what the stage previews.
// Pictures of the window go to the build folder's screenshots/ once WebKit has
// painted them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createSocket } from "node:dgram";
import { FIXTURES, UNIVERSE } from "./fixture-visuals.js";
import { mainWindowId, missingTools, pageBox, pageClick, pageText, sendArtDmx, startForChromium, startWindowManager, until as untilTruthy, windowOrigin, windowPictures } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-scene-editor-webkit-shots-"));
const missing = missingTools(["openbox", "xdotool", "xwininfo", "import", "convert"]);

const run = (command, ...args) => execFileSync(command, args.map(String), { encoding: "utf8" }).trim();

/** The shared wait, named first: a busy machine paints late, so a minute. */
const until = (what, check, seconds = 60) => untilTruthy(check, what, seconds);

const SCENE = "Mixed colours";
const LOOP = "Chase loop";
const colorOf = { "generic/spot": [255, 255, 255], "generic/par-rgb": [255, 0, 0], "generic/wash-rgbw": [0, 60, 255] };
const members = {
  scenes: [
    {
      id: "seeded-mixed-colours",
      name: SCENE,
      fadeIn: 2,
      fadeOut: 3,
      lights: FIXTURES.filter((f) => colorOf[f.fixtureId]).map((f) => ({
        fixtureId: f.id,
        intensity: 1,
        color: colorOf[f.fixtureId],
        strobe: null,
        point: null,
        position: null,
        movement: null,
        attributes: null,
      })),
    },
  ],
  autoloops: [
    {
      id: "seeded-chase-loop",
      name: LOOP,
      bars: 16,
      steps: [
        {
          id: "seeded-step",
          name: "Red chase",
          beats: 16,
          lights: FIXTURES.filter((f) => colorOf[f.fixtureId]).map((f) => ({
            fixtureId: f.id,
            intensity: 1,
            color: [255, 0, 0],
            strobe: null,
            point: null,
            position: null,
            movement: null,
            attributes: null,
          })),
          // the show reader gives the effect its default options
          effects: [{ id: "seeded-chase", kind: "forward-chase", fixtureIds: null }],
        },
      ],
    },
  ],
};

test("the scene and autoloop editors in WebKitGTK: fades, Mixed, White as the open slot, a step's effect", { skip: (!program && "LUMIKO_PROGRAM not set") || (missing.length > 0 && `missing ${missing.join(", ")}`) }, async () => {
  mkdirSync(shots, { recursive: true });
  const wm = await startWindowManager();
  let started = null;
  // a controller sends the fixtures' universe (dark), so the connection is live and says what the stage previews
  const sender = createSocket("udp4");
  let sequence = 0;
  const sending = setInterval(() => void sendArtDmx(sender, (sequence = (sequence % 255) + 1), UNIVERSE, new Array(512).fill(0)), 40);
  try {
    started = await startForChromium({ seed: members, chromium: false, mainWindow: "drawn", clearFirstRun: true });
    const { host } = started;
    const win = mainWindowId();
    run("xdotool", "windowactivate", "--sync", win);
    const size = await until("the page's size", () => pageBox(host, "main", "html"));
    assert.ok(size.width >= 960 && size.height >= 600, `the window is large enough for the inspector: ${JSON.stringify(size)}`);

    const pictures = windowPictures(host, win, shots);
    const shot = (name, selector = ".inspector") => pictures.shot(name, selector);
    await until("the inspector", async () => (await pageBox(host, "main", ".inspector"))?.width > 0);
    await shot("scene-editor-webkit-start.png");

    // the Scenes tab, then the seeded scene from its list
    assert.ok(await pageClick(host, "main", '[role="tab"]', "Scenes"), "the Scenes tab");
    await until("the scene in the list", () => pageBox(host, "main", ".scene-row .name"));
    assert.ok(await pageClick(host, "main", ".scene-row .name", SCENE), "the seeded scene's row");
    await until("the scene editor", async () => (await pageBox(host, "main", ".scene-editor .fade-curve"))?.width > 0);
    assert.equal(await pageText(host, "main", ".fade-state"), "In 2 s · Out 3 s");
    assert.equal(await pageText(host, "main", 'section[aria-label="Color"] .scene-card-state'), "Mixed");
    await until("the connection button previewing the scene", async () => (await pageText(host, "main", "button.conn-preview")) === `Previewing · ${SCENE}`);
    await shot("scene-editor-webkit.png");

    // the wheel scrolled over the editor down to the Color card: "Mixed" whole, its last letter not cut
    const [left, top] = windowOrigin(win);
    const inspector = await pageBox(host, "main", ".inspector");
    run("xdotool", "mousemove", left + inspector.x + inspector.width / 2, top + inspector.y + inspector.height / 2);
    await until("the Color card in view", async () => {
      const card = await pageBox(host, "main", 'section[aria-label="Color"]');
      if (card.y < inspector.y + inspector.height / 3) return true;
      run("xdotool", "click", 5);
      return undefined;
    });
    await shot("scene-editor-webkit-mixed.png");
    // (the wheel scrolls smoothly: the state's place once the picture is kept)
    const state = await pageBox(host, "main", 'section[aria-label="Color"] .scene-card-state');
    run("convert", join(shots, "scene-editor-webkit-mixed.png"), "-crop", `${Math.round(state.width) + 16}x${Math.round(state.height) + 8}+${Math.round(state.x) - 8}+${Math.round(state.y) - 4}`, "+repage", "-scale", "400%", join(shots, "scene-editor-webkit-mixed-state.png"));

    // the spot alone: its colour wheel's swatches, White shown as the open slot
    assert.ok(await pageClick(host, "main", ".chip-pick", "Spot"), "the spot's chip");
    await until("the spot alone", async () => (await pageText(host, "main", ".editing-line b")) === "Spot");
    assert.equal(await pageText(host, "main", 'section[aria-label="Color"] .scene-card-state'), "Open");
    assert.ok(await pageBox(host, "main", 'section[aria-label="Color"] .swatch[aria-label="Open"][aria-pressed="true"]'), "the open slot's swatch is pressed");
    await shot("scene-editor-webkit-spot.png");

    // the autoloops list, the seeded loop, its step with the chase, and the chase's own dialog
    assert.ok(await pageClick(host, "main", '[aria-label="Show in the list"] button', "Autoloops"), "the autoloops list");
    await until("the loop in the list", async () => (await pageText(host, "main", ".scene-row .name")) === LOOP);
    assert.ok(await pageClick(host, "main", ".scene-row .name", LOOP), "the seeded loop's row");
    await until("the autoloop editor", async () => (await pageBox(host, "main", ".autoloop-editor .step-list"))?.width > 0);
    await shot("autoloop-editor-webkit.png");
    assert.ok(await pageClick(host, "main", ".step-open"), "the step");
    await until("the step's effect", async () => (await pageText(host, "main", ".step-editor .effect-name")) === "Forward Chase");
    await shot("autoloop-step-webkit.png");
    assert.ok(await pageClick(host, "main", ".step-editor .effect-open"), "the effect");
    await until("the effect dialog", async () => (await pageBox(host, "main", ".effect-dialog"))?.width > 0);
    await shot("effect-dialog-webkit.png", ".effect-dialog");
  } finally {
    clearInterval(sending);
    sender.close();
    await started?.close();
    await wm.stop();
  }
});
