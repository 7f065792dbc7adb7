// One look sent to SoundSwitch and undone in the program's own main window
// (WebKitGTK under Xvfb, placed at 960 × 620), on a copy of a real project with
// the 2.11 slot table and nine Positions grafted in (graft_project's
// `positions`), found through a Wine prefix. The seeded show holds the venue's
// three spots, two moving heads on two of its laser lights and one head the
// venue lacks; the scene "Red" has the spots red and the heads at the Position
// "Stage Right". The test program holds every read of the project until the
// test lets it go: meanwhile the scene's Position card and the send dialog's
// rows say "Reading the project…"; after it, the card's list shows with Stage
// Right pressed in view. The Scenes tab's "Send to SoundSwitch…" sends the scene
// to Bank 1 · 1, where the heads take the venue's own Stage Right, and Undo
// Last Send puts the venues file back byte for byte. Pictures of the window
// (English; German pictures come from Chromium, soundswitch-send-dialog.test.mjs)
// go to the build folder's screenshots/. Only copies are ever written.
//
// It starts the program on the Art-Net port: run it in a network namespace
// of its own beside other programs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  freshHome,
  mainWindowId,
  missingTools,
  pageBox,
  pageClick,
  pageText,
  placeMainWindow,
  removeHome,
  startForChromium,
  until as untilTruthy,
  windowOrigin,
  windowPictures,
  wineWithSoundSwitch,
} from "./lib.mjs";
import { headProfile, ukingSpot } from "./profiles.mjs";

const program = process.env.LUMIKO_PROGRAM;
const graft = process.env.LUMIKO_GRAFT_PROJECT;
const lookInSlot = process.env.LUMIKO_LOOK_IN_SLOT;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-soundswitch-send-webkit-shots-"));
const missing = missingTools(["xdotool", "xwininfo", "import", "convert"]);
const skip =
  (!program && "LUMIKO_PROGRAM not set") ||
  (!graft && "LUMIKO_GRAFT_PROJECT not set") ||
  (!lookInSlot && "LUMIKO_LOOK_IN_SLOT not set") ||
  (!(samples && existsSync(join(samples, "c05e3be"))) && `SoundSwitch samples not found at ${samples}`) ||
  (missing.length > 0 && `missing ${missing.join(", ")}`);

const run = (command, ...args) => execFileSync(command, args.map(String), { encoding: "utf8" }).trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** The shared wait, named first: a busy machine paints late, so a minute. */
const until = (what, check, seconds = 60) => untilTruthy(check, what, seconds);

const spotProfile = ukingSpot("user/uking-spot-36w-send");

/** The venue's three spots, at their addresses on universe 1 (port 0). */
const spots = [137, 144, 151].map((address, i) => ({
  id: `00000000-0000-4000-8000-00000000020${i + 1}`,
  name: `Spot ${i + 1}`,
  fixtureId: spotProfile.id,
  modeId: "7ch",
  universe: 0,
  address,
  position: [i - 1, 0, -2],
  rotation: [0, 0, 0],
  placement: "floor",
}));
/** Two heads on the venue's laser lights at 1 and 35, and a third on the second universe, where the venue has none. */
const heads = [[0, 1], [0, 35], [1, 1]].map(([universe, address], i) => ({
  id: `00000000-0000-4000-8000-00000000030${i + 1}`,
  name: `Head ${i + 1}`,
  fixtureId: headProfile.id,
  modeId: "7ch",
  universe,
  address,
  position: [i - 1, 3, -1],
  rotation: [0, 0, 0],
}));
const READY = ["ceremony", "grand-entrance", "dinner", "toasts", "first-dance", "spotlight", "party-blue-purple", "party-red-gold", "party-rainbow", "party-ice", "last-dance", "full-white", "blackout"];
/** The show: the spots red, the heads at `position`. */
const members = (position) => ({
  userFixtures: [spotProfile, headProfile],
  fixtures: [...spots, ...heads],
  // the ready-made scenes are hidden: the send here is of the one scene below
  readyMade: READY.map((id) => ({ id: `ready/${id}`, hidden: true })),
  scenes: [
    {
      id: "red",
      name: "Red",
      fadeIn: 0,
      fadeOut: 0,
      lights: [
        ...spots.map((f) => ({ fixtureId: f.id, intensity: 0.8, color: [255, 0, 0], strobe: null, point: null, position: null, movement: null, attributes: null })),
        ...heads.map((f) => ({ fixtureId: f.id, intensity: 1, color: [255, 255, 255], strobe: null, point: null, position, movement: null, attributes: null })),
      ],
    },
  ],
});

test("a look with a Position sent to SoundSwitch and undone in the WebKitGTK window", { skip }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-soundswitch-send-webkit-"));
  const club = join(home, "shows", "Club.ssproj");
  mkdirSync(join(home, "shows"), { recursive: true });
  const grafted = JSON.parse(execFileSync(graft, [join(samples, "c05e3be"), club, "positions"], { encoding: "utf8" }));
  const stageRight = { id: grafted.positions["Stage Right"], name: "Stage Right" };
  const hold = join(home, "hold");
  mkdirSync(hold);
  const venues = () => readFileSync(join(club, "SoundSwitchVenues.bin"));
  let started = null;
  try {
    const env = { ...freshHome(home), WINEPREFIX: wineWithSoundSwitch(join(home, "wine"), realpathSync(club)), LUMIKO_TEST_READ_HOLD: hold };
    started = await startForChromium({ home, env, seed: members(stageRight), chromium: false, mainWindow: "drawn", clearFirstRun: true });
    const { host } = started;
    /** Pictures of the window once WebKit has painted the given part of it anew. */
    const pictures = windowPictures(host, mainWindowId(), shots);
    const shot = (name, selector) => pictures.shot(name, selector);

    /** Turns the mouse wheel over the inspector, as its user would, until the element is all in the window. */
    const inView = (selector) =>
      until(`${selector} in view`, async () => {
        const [box, html, inspector] = await Promise.all([selector, "html", ".inspector"].map((s) => pageBox(host, "main", s)));
        if (box.y >= 0 && box.y + box.height <= html.height) return true;
        const [x, y] = windowOrigin(mainWindowId());
        run("xdotool", "mousemove", Math.round(x + inspector.x + inspector.width / 2), Math.round(y + inspector.y + inspector.height / 2), "click", box.y < 0 ? 4 : 5);
        return undefined;
      });
    // the window as it first shows, so that the first picture waits until WebKit has painted the card
    await pictures.keep(join(home, "start.png"));

    // the scene open on its heads while the project's reads are held: the Position card says it is being read
    const card = 'section[aria-label="Position"]';
    const list = `${card} .positions-list`;
    assert.ok(await pageClick(host, "main", '[role="tab"]', "Scenes"), "the Scenes tab");
    await until("the scene in the list", () => pageBox(host, "main", ".scene-row .name"));
    assert.ok(await pageClick(host, "main", ".scene-row .name", "Red"), "the scene's row");
    await until("the scene editor", async () => (await pageBox(host, "main", ".scene-editor"))?.width > 0);
    assert.ok(await pageClick(host, "main", ".picker-group-row .group-model", "Pattern Head"), "the heads picked");
    await until("a read held", () => existsSync(join(hold, "held")));
    await until("the Position card reading", async () => (await pageText(host, "main", `${card} .note`)) === "Reading the project…");
    await inView(card);
    await shot("soundswitch-reading-position-webkit.png", card);

    // the send dialog meanwhile: its rows say so too, not that the scene's fixtures are missing from the venue
    await until("the send button", async () => (await pageText(host, "main", ".ss-send-open"))?.startsWith("Send to SoundSwitch…"));
    assert.ok(await pageClick(host, "main", ".ss-send-open"), "Send to SoundSwitch…");
    await until("the send row reading", async () => (await pageText(host, "main", ".soundswitch-send .ss-send-row"))?.includes("Reading the project…"));
    assert.ok(!(await pageText(host, "main", ".soundswitch-send"))?.includes("None of its fixtures are in this venue"));
    await shot("soundswitch-reading-send-webkit.png", ".soundswitch-send");

    // the reads let go: the dialog finds the venue, and the card lists the Positions with Stage Right pressed in view
    writeFileSync(join(hold, "go"), "");
    await until("the venue read", async () => (await pageText(host, "main", ".soundswitch-send .ss-match")) === "5 of 6 fixtures in this venue");
    assert.ok(await pageClick(host, "main", '.soundswitch-send button[aria-label="Close"]'), "the dialog closed");
    await until("the dialog closed", async () => (await pageBox(host, "main", ".soundswitch-send")) === null);
    await until("Stage Right pressed", async () => (await pageText(host, "main", `${list} [aria-pressed="true"]`)) === "Stage Right");
    const box = await pageBox(host, "main", list);
    const pressed = await pageBox(host, "main", `${list} [aria-pressed="true"]`);
    assert.ok(pressed.y >= box.y && pressed.y + pressed.height <= box.y + box.height, `Stage Right ${JSON.stringify(pressed)} in the list's view ${JSON.stringify(box)}`);
    assert.equal(await pageText(host, "main", `${card} .note.warn`), "Not in this Position: Head 3.");
    await inView(card);
    await shot("soundswitch-positions-read-webkit.png", card);

    // the send dialog at the smallest window
    await placeMainWindow(host, 960, 620);
    // the window before the dialog, so that its picture waits until WebKit has painted the dialog
    await pictures.keep(join(home, "before-dialog.png"));
    assert.ok(await pageClick(host, "main", ".ss-send-open"), "Send to SoundSwitch…");
    await until("the venue read", async () => (await pageText(host, "main", ".soundswitch-send .ss-match")) === "5 of 6 fixtures in this venue");
    await until("the slot", async () => (await pageText(host, "main", ".soundswitch-send .ss-send-row"))?.includes("→ Bank 1 · 1"));
    await until("SoundSwitch closed", async () => (await pageText(host, "main", ".soundswitch-send .pill")) === "SoundSwitch is closed");
    await shot("soundswitch-send-webkit.png", ".soundswitch-send");

    // the send: a click on a button not yet enabled does nothing, so it is clicked until the answer shows
    const before = venues();
    const message = () => pageText(host, "main", ".soundswitch-send .ss-send-message");
    await until("the look sent", async () => {
      if ((await message()) === "Sent as a Static Look to Bank 1 · 1. Open SoundSwitch to play it.") return true;
      await pageClick(host, "main", ".soundswitch-send .modal-foot .primary");
      await sleep(500);
      return undefined;
    });
    assert.ok(!venues().equals(before), "the venues file holds the look");
    // the two heads of the venue take its own Stage Right; the head it lacks is left out, and no Position is added
    const look = JSON.parse(run(lookInSlot, realpathSync(club), grafted.venue, 1));
    assert.equal(look.name, "Red");
    assert.deepEqual(look.positions.map((p) => [p.position, p.named]), [[stageRight.id, "Stage Right"], [stageRight.id, "Stage Right"]]);
    assert.notEqual(look.positions[0].cell, look.positions[1].cell);
    assert.equal(look.venuePositions, 9);
    await until("Undo offers the look", async () => /^Undo Last Send · “Red”, /.test((await pageText(host, "main", ".soundswitch-send .ss-undo")) ?? ""));
    await shot("soundswitch-send-webkit-sent.png", ".soundswitch-send .ss-send-message");

    // and its undo: the venues file as it was
    await until("the send undone", async () => {
      if ((await message()) === "The send is undone.") return true;
      await pageClick(host, "main", ".soundswitch-send .ss-undo");
      await sleep(500);
      return undefined;
    });
    assert.ok(venues().equals(before), "the venues file is back as it was");
    await shot("soundswitch-send-webkit-undone.png", ".soundswitch-send .ss-send-message");
  } finally {
    if (started) await started.close();
    else removeHome(home);
  }
});
