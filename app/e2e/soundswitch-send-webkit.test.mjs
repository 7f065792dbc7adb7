// One look sent to SoundSwitch and undone in the program's own main window
// (WebKitGTK under Xvfb, placed at 960 × 620), on a copy of a real
// project with the 2.11 slot table grafted in, found through a Wine prefix. The
// seeded show holds the venue's three spots and a scene "Red" on them; the
// Scenes tab's "Send to SoundSwitch…" sends it to Bank 1 · 1 and Undo Last Send
// puts the venues file back byte for byte. Pictures of the window (English;
// German pictures come from Chromium, soundswitch-send-dialog.test.mjs) go to
// the build folder's screenshots/. Only copies are ever written.
//
// It starts the program on the Art-Net port: run it in a network namespace
// of its own beside other programs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  freshHome,
  mainWindowId,
  missingTools,
  pageClick,
  pageText,
  removeHome,
  startForChromium,
  until as untilTruthy,
  windowPictures,
  wineWithSoundSwitch,
} from "./lib.mjs";
import { ukingSpot } from "./profiles.mjs";

const program = process.env.LUMIKO_PROGRAM;
const graft = process.env.LUMIKO_GRAFT_PROJECT;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-soundswitch-send-webkit-shots-"));
const missing = missingTools(["xdotool", "xwininfo", "import", "convert"]);
const skip =
  (!program && "LUMIKO_PROGRAM not set") ||
  (!graft && "LUMIKO_GRAFT_PROJECT not set") ||
  (!(samples && existsSync(join(samples, "c05e3be"))) && `SoundSwitch samples not found at ${samples}`) ||
  (missing.length > 0 && `missing ${missing.join(", ")}`);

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
const READY = ["ceremony", "grand-entrance", "dinner", "toasts", "first-dance", "spotlight", "party-blue-purple", "party-red-gold", "party-rainbow", "party-ice", "last-dance", "full-white", "blackout"];
const members = {
  userFixtures: [spotProfile],
  fixtures: spots,
  // the ready-made scenes are hidden: the send here is of the one scene below
  readyMade: READY.map((id) => ({ id: `ready/${id}`, hidden: true })),
  scenes: [
    {
      id: "red",
      name: "Red",
      fadeIn: 0,
      fadeOut: 0,
      lights: spots.map((f) => ({ fixtureId: f.id, intensity: 0.8, color: [255, 0, 0], strobe: null, point: null, position: null, movement: null, attributes: null })),
    },
  ],
};

test("a look sent to SoundSwitch and undone in the WebKitGTK window", { skip }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-soundswitch-send-webkit-"));
  const club = join(home, "shows", "Club.ssproj");
  mkdirSync(join(home, "shows"), { recursive: true });
  execFileSync(graft, [join(samples, "c05e3be"), club]);
  const venues = () => readFileSync(join(club, "SoundSwitchVenues.bin"));
  let started = null;
  try {
    const env = { ...freshHome(home), WINEPREFIX: wineWithSoundSwitch(join(home, "wine"), realpathSync(club)) };
    started = await startForChromium({ home, env, seed: members, chromium: false, mainWindow: { width: 960, height: 620 }, clearFirstRun: true });
    const { host } = started;
    /** Pictures of the window once WebKit has painted the dialog's message area anew. */
    const pictures = windowPictures(host, mainWindowId(), shots);

    // the Scenes tab and its "Send to SoundSwitch…"
    assert.ok(await pageClick(host, "main", '[role="tab"]', "Scenes"), "the Scenes tab");
    await until("the send button", async () => (await pageText(host, "main", ".ss-send-open"))?.startsWith("Send to SoundSwitch…"));
    // the window before the dialog, so that its picture waits until WebKit has painted the dialog
    await pictures.keep(join(home, "before-dialog.png"));
    assert.ok(await pageClick(host, "main", ".ss-send-open"), "Send to SoundSwitch…");
    await until("the venue read", async () => (await pageText(host, "main", ".soundswitch-send .ss-match")) === "3 of 3 fixtures in this venue");
    await until("the slot", async () => (await pageText(host, "main", ".soundswitch-send .ss-send-row"))?.includes("→ Bank 1 · 1"));
    await until("SoundSwitch closed", async () => (await pageText(host, "main", ".soundswitch-send .pill")) === "SoundSwitch is closed");
    await pictures.shot("soundswitch-send-webkit.png", ".soundswitch-send");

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
    await until("Undo offers the look", async () => /^Undo Last Send · “Red”, /.test((await pageText(host, "main", ".soundswitch-send .ss-undo")) ?? ""));
    await pictures.shot("soundswitch-send-webkit-sent.png", ".soundswitch-send .ss-send-message");

    // and its undo: the venues file as it was
    await until("the send undone", async () => {
      if ((await message()) === "The send is undone.") return true;
      await pageClick(host, "main", ".soundswitch-send .ss-undo");
      await sleep(500);
      return undefined;
    });
    assert.ok(venues().equals(before), "the venues file is back as it was");
    await pictures.shot("soundswitch-send-webkit-undone.png", ".soundswitch-send .ss-send-message");
  } finally {
    if (started) await started.close();
    else removeHome(home);
  }
});
