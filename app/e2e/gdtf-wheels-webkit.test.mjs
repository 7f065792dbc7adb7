// Two GDTF files of real makers imported the way a user does it, in the
// program's own main window (WebKitGTK under Xvfb): "+" → "Add Fixtures…" →
// "Import a Fixture…" (the file's location typed into the open dialog), "Add
// fixture" and a click on the stage. Then an Art-Net sender sets their colour
// wheels: Robe's BMFL Spot on "Deep red - Positioning" (18) and "Deep red -
// Indexing" (131), both its Deep Red; the Clay Paky Alpha Spot, whose file
// counts its colour slots from 0, on Green (38) and Blue (113). Each fixture's
// live swatch in the lights panel shows the colour; pictures of the screen go
// to screenshots/.
// In German (the program started with the system's language German) the
// inspector counts the patched channels in German and the open dialog names
// the fixture files in German.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createSocket } from "node:dgram";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { clickWhenShown, freshHome, germanLocale, pageBox, pageText, scaled, sendArtDmx, startForChromium, untilPageText } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const samples = join(process.env.LUMIKO_SHARED_DATA ?? join(import.meta.dirname, "../../../shared/data"), "gdtf-samples");
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-gdtf-wheels-webkit-shots-"));
const BMFL = join(samples, "Robe lighting s.r.o.@BMFL Spot@cannot assign 0 to frost function.gdtf");
const ALPHA = join(samples, "allWorking.gdtf");
const have = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
const missing = ["xdotool", "import", "convert"].filter((t) => !have(t));
const skip = !program ? "LUMIKO_PROGRAM not set" : !process.env.DISPLAY ? "no display" : missing.length ? `missing: ${missing.join(", ")}`
  : !existsSync(samples) ? `no GDTF samples at ${samples} (set LUMIKO_SHARED_DATA)` : false;

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const until = (host, selector, ok, what, seconds) => untilPageText(host, "main", selector, ok, what, seconds);
const click = (host, selector, text) => clickWhenShown(host, "main", selector, text);

/** The id of the window on the screen with this title, once there is one. */
async function untilWindow(title) {
  const deadline = Date.now() + scaled(60000);
  for (;;) {
    const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" }).stdout.trim();
    if (found) return found.split("\n")[0];
    if (Date.now() > deadline) throw new Error(`no window "${title}" on the screen`);
    await sleep(250);
  }
}

/** Picks a file in the program's open dialog as a user does: its location typed in (Ctrl+L), then Enter. */
async function pickInOpenDialog(title, path) {
  const dialog = await untilWindow(title);
  xdotool("windowfocus", "--sync", dialog);
  xdotool("key", "ctrl+l");
  await sleep(500);
  xdotool("type", "--delay", 20, path);
  xdotool("key", "Return");
  // the location's completion can take the first Enter, as it does a user's: Enter again while the dialog stays
  const deadline = Date.now() + scaled(60000);
  let again = Date.now() + scaled(3000);
  while (spawnSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" }).stdout.trim()) {
    if (Date.now() > deadline) throw new Error(`the open dialog stays on the screen after ${path}`);
    if (Date.now() > again) {
      xdotool("key", "Return");
      again = Date.now() + scaled(3000);
    }
    await sleep(250);
  }
}

const grab = (file, w, h) => execFileSync("import", ["-window", "root", "-crop", `${w}x${h}+0+0`, "+repage", file]);

/** A picture once WebKit has composited: pictures until two in a row are the same, or (the haze moves) the tenth. */
async function settledPicture(file, w, h) {
  let before = "";
  for (let tries = 0; tries < 10; tries++) {
    await sleep(700);
    grab(file, w, h);
    const sum = execFileSync("identify", ["-format", "%#", file], { encoding: "utf8" });
    if (sum === before) return;
    before = sum;
  }
}

/** What a swatch's colour must be: red (Deep Red), green, blue (the Alpha Spot's Blue, a violet blue). */
const red = ([r, g, b]) => r > 150 && g < r / 2 && b < r / 2;
const green = ([r, g, b]) => g > 150 && r < g / 2 && b < g / 2;
const blue = ([r, g, b]) => b > 150 && g < b / 2 && r < b;

/** The colour of the screen at the middle of the page's element, as [r, g, b] 0–255, from a picture taken now. */
async function colourAt(host, selector, file, w, h) {
  const box = await pageBox(host, "main", selector);
  grab(file, w, h);
  const at = `1x1+${Math.round(box.x + box.width / 2)}+${Math.round(box.y + box.height / 2)}`;
  const out = execFileSync("convert", [file, "-crop", at, "+repage", "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"], { encoding: "utf8" });
  return out.trim().split(" ").map(Number);
}

/** Imports a GDTF file through Add Fixtures and places the fixture where the stage is clicked (the `count`th fixture). */
async function importAndPlace(host, file, model, at, count, labels) {
  await click(host, ".sidebar .panel-actions button");
  await click(host, '[role="menuitem"]', labels.addFixtures);
  await until(host, ".add-fixtures h2", (t) => t === labels.addFixtures.replace("…", ""), "the Add Fixtures dialog");
  await click(host, ".add-fixtures button", labels.importFixture);
  await pickInOpenDialog(labels.importFixture.replace("…", ""), file);
  await until(host, ".add-detail h3", (t) => t.endsWith(model), `${model} imported and picked`);
  await click(host, ".add-fixtures footer button.primary");
  await until(host, "body", (t) => !t.includes(labels.importFixture), "the dialog closed");
  xdotool("mousemove", at[0], at[1]);
  xdotool("click", 1);
  await until(host, ".lights-panel", (t) => (t.match(/U1 · /g) ?? []).length === count, `${model} on the stage`);
}

/** Which row of the lights panel (from 1) holds the fixture of that name. */
async function rowOf(host, name) {
  for (let i = 1; i <= 2; i++) if ((await pageText(host, "main", `.lights-panel .light-row:nth-child(${i}) .name`))?.startsWith(name)) return i;
  throw new Error(`no row for ${name}`);
}

/** Runs a part of the test on the program started with `options`; when it fails, a picture of the screen shows where it stood. */
const part = (t, name, options, run) =>
  t.test(name, async () => {
    const started = await startForChromium({ chromium: false, clearFirstRun: true, ...options });
    try {
      await run(started.host);
    } catch (error) {
      spawnSync("import", ["-window", "root", join(shots, `gdtf-wheels-failed-${name.replace(/\W+/g, "-")}.png`)]);
      throw error;
    } finally {
      await started.close();
    }
  });

test("GDTF colour wheels drawn as their files name them, in WebKitGTK", { skip }, async (t) => {
  mkdirSync(shots, { recursive: true });
  const scratch = mkdtempSync(join(tmpdir(), "lumiko-gdtf-wheels-pictures-"));
  const socket = createSocket("udp4");
  let sequence = 0;
  let frame = new Uint8Array(512);
  const sender = setInterval(() => void sendArtDmx(socket, (sequence = (sequence % 255) + 1), 0, frame), 100);
  try {
    const W = 1280;
    const H = 720;
    await part(t, "English, 1280 × 720", { mainWindow: { width: W, height: H } }, async (host) => {
      const labels = { addFixtures: "Add Fixtures…", importFixture: "Import a Fixture…" };
      const canvas = await pageBox(host, "main", "main canvas");
      const spot = (fx, fy) => [Math.round(canvas.x + canvas.width * fx), Math.round(canvas.y + canvas.height * fy)];
      await importAndPlace(host, BMFL, "BMFL Spot", spot(0.4, 0.75), 1, labels);
      await importAndPlace(host, ALPHA, "Alpha Spot QWO 800", spot(0.6, 0.75), 2, labels);
      const bmflRow = await rowOf(host, "BMFL Spot");
      const alphaRow = await rowOf(host, "Alpha Spot");
      assert.equal(await pageText(host, "main", `.lights-panel .light-row:nth-child(${bmflRow}) .address`), "U1 · 1–41");
      assert.equal(await pageText(host, "main", `.lights-panel .light-row:nth-child(${alphaRow}) .address`), "U1 · 42–73");

      // BMFL (41 channels from 1): tilt 3, colour wheel 7, shutter 39 open, dimmer 40. Alpha Spot (32 from 42):
      // colour wheel 5, shutter 7 open, dimmer 8, tilt 28.
      const set = (bmflWheel, alphaWheel) => {
        const f = new Uint8Array(512);
        Object.assign(f, { 2: 100, 6: bmflWheel, 38: 40, 39: 255 });
        Object.assign(f, { [41 + 4]: alphaWheel, [41 + 6]: 255, [41 + 7]: 255, [41 + 27]: 100 });
        frame = f;
      };
      const file = join(scratch, "now.png");
      const swatch = (row) => `.lights-panel .light-row:nth-child(${row}) .swatch`;
      /** Waits until both swatches show the colours that pass their checks; the last picture is kept. */
      const untilColours = async (what, bmflOk, alphaOk, name) => {
        const deadline = Date.now() + scaled(60000);
        let seen = [];
        for (;;) {
          seen = [await colourAt(host, swatch(bmflRow), file, W, H), await colourAt(host, swatch(alphaRow), file, W, H)];
          if (bmflOk(seen[0]) && alphaOk(seen[1])) break;
          if (Date.now() > deadline) throw new Error(`${what}: the swatches show ${JSON.stringify(seen)}`);
          await sleep(300);
        }
        await settledPicture(join(shots, name), W, H);
      };
      set(18, 38);
      await untilColours("Deep red - Positioning and Green", red, green, "webkit-gdtf-bmfl-deep-red-18-alpha-green-38.png");
      set(131, 113);
      await untilColours("Deep red - Indexing and Blue", red, blue, "webkit-gdtf-bmfl-deep-red-131-alpha-blue-113.png");
    });

    // a German system
    const home = mkdtempSync(join(tmpdir(), "lumiko-gdtf-wheels-de-"));
    const german = { home, env: { ...freshHome(home), ...germanLocale(home), LANGUAGE: "de" }, mainWindow: { width: 960, height: 620 } };
    await part(t, "German, 960 × 620", german, async (host) => {
      const labels = { addFixtures: "Scheinwerfer hinzufügen…", importFixture: "Scheinwerfer importieren…" };
      const canvas = await pageBox(host, "main", "main canvas");
      await importAndPlace(host, BMFL, "BMFL Spot", [Math.round(canvas.x + canvas.width / 2), Math.round(canvas.y + canvas.height * 0.75)], 1, labels);
      frame = Object.assign(new Uint8Array(512), { 2: 100, 6: 18, 38: 40, 39: 255 });
      await click(host, ".lights-panel .light-row");
      const note = await until(host, ".fixture-panel section p.muted", (t) => t.startsWith("Kanäle"), "the patch note");
      assert.match(note, /^Kanäle 1–41 \(41\u00a0Kan\.\) · /);
      const deadline = Date.now() + scaled(60000);
      for (;;) {
        const seen = await colourAt(host, ".lights-panel .light-row .swatch", join(scratch, "now.png"), 960, 620);
        if (red(seen) && (await pageText(host, "main", ".toast")) === null) break;
        if (Date.now() > deadline) throw new Error(`the BMFL's swatch shows ${seen}, or a toast stays`);
        await sleep(300);
      }
      await settledPicture(join(shots, "webkit-gdtf-inspector-de.png"), 960, 620);

      // the open dialog itself, unanswered: its filter names the fixture files in German
      await click(host, ".sidebar .panel-actions button");
      await click(host, '[role="menuitem"]', labels.addFixtures);
      await click(host, ".add-fixtures button", labels.importFixture);
      const dialog = await untilWindow("Scheinwerfer importieren");
      await settledPicture(join(shots, "webkit-gdtf-open-dialog-de.png"), 1280, 800);
      xdotool("windowfocus", "--sync", dialog);
      xdotool("key", "Escape");
    });
  } finally {
    clearInterval(sender);
    socket.close();
    rmSync(scratch, { recursive: true, force: true });
  }
});
