// Add Fixtures, the fixture editor and the lights panel in the program's own
// main window (WebKitGTK under Xvfb), English, on the show with one fixture of
// each kind: "+" → "Add Fixtures…", a maker's fixture picked, "Make a Copy to
// Edit" opening the editor, closing it back into the dialog; then the lights
// panel, and a fixture's row right-clicked: its native menu, closed without a
// choice, then "Test Channels" and another row's "Duplicate" chosen from it,
// each answer coming back to the page.
// Clicks go through the page route, the right click and the menu through
// xdotool; pictures of the screen go to the build folder's screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { clickWhenShown, openPopup, pageBox, pageText, startForChromium, untilPageText, untilPopupGone } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-add-fixtures-webkit-shots-"));
const W = 1280;
const PIXEL_TUBE = "00000000-0000-4000-8000-000000000104";
const H = 800;
const have = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
const missing = ["xdotool", "xprop", "xwininfo", "import"].filter((t) => !have(t));
const skip = !program ? "LUMIKO_PROGRAM not set" : !process.env.DISPLAY ? "no display" : missing.length ? `missing: ${missing.join(", ")}` : false;

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const until = (host, selector, ok, what, seconds) => untilPageText(host, "main", selector, ok, what, seconds);
const click = (host, selector, text) => clickWhenShown(host, "main", selector, text);

let menuWindow = null;

/** Right-clicks the element and waits until its native menu is on the screen. */
async function openMenu(host, selector) {
  const box = await pageBox(host, "main", selector);
  menuWindow = await openPopup(() => {
    xdotool("mousemove", Math.round(box.x + box.width / 3), Math.round(box.y + box.height / 2));
    xdotool("click", 3);
  }, selector);
}

/** Waits until the open native menu has left the screen. */
const untilMenuGone = () => untilPopupGone(menuWindow);

/**
 * A picture of the screen once WebKit has composited the change: pictures until two in a row are the same, or,
 * where something keeps moving (the fixture preview turns), the tenth.
 */
async function screenshot(name) {
  const file = join(shots, name);
  let before = "";
  for (let tries = 0; tries < 10; tries++) {
    await sleep(700);
    execFileSync("import", ["-window", "root", "-crop", `${W}x${H}+0+0`, "+repage", file]);
    const sum = execFileSync("identify", ["-format", "%#", file], { encoding: "utf8" });
    if (sum === before) return;
    before = sum;
  }
}

test("Add Fixtures, the editor, the lights panel and a fixture's native menu in WebKitGTK", { skip }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium({ seed: true, chromium: false, mainWindow: { width: W, height: H } });
  const { host } = started;
  try {

    // "+" → "Add Fixtures…", the Generic maker, its first fixture
    await click(host, ".sidebar .panel-actions button");
    await click(host, '[role="menuitem"]', "Add Fixtures…");
    await until(host, ".add-fixtures h2", (t) => t === "Add Fixtures", "the dialog");
    await click(host, ".add-makers .maker", "Generic");
    await until(host, ".add-detail h3", (t) => t.startsWith("Generic"), "a picked fixture");
    await until(host, ".patch-note", (t) => t.includes("ch"), "the patch note");
    await screenshot("webkit-add-fixtures.png");

    // "Make a Copy to Edit": the editor; closed without changes it goes back to the dialog
    await click(host, ".add-detail button", "Make a Copy to Edit");
    await until(host, ".fixture-editor h2", (t) => t.length > 0, "the editor");
    await sleep(1000);
    await screenshot("webkit-fixture-editor.png");
    await click(host, '.fixture-editor button[aria-label="Close"]');
    await until(host, ".add-fixtures h2", (t) => t === "Add Fixtures", "the dialog again");
    await click(host, '.add-fixtures button[aria-label="Close"]');

    // the lights panel: a row's native menu (the page asks, the platform layer pops up a GTK menu at the pointer)
    await until(host, ".lights-panel .light-row", () => true, "the lights panel");
    await screenshot("webkit-lights-panel.png");
    await openMenu(host, ".lights-panel .light-row");
    execFileSync("import", ["-window", "root", "-crop", `${W}x${H}+0+0`, "+repage", join(shots, "webkit-fixture-menu.png")]);
    // closed without a choice: nothing happens
    xdotool("key", "Escape");
    await untilMenuGone();
    await until(host, ".lights-panel .light-row .address", (t) => t.startsWith("U"), "the lights panel after the menu");
    assert.equal(await pageText(host, "main", ".channel-tester h3"), null, "a menu closed without a choice starts no test");

    // a choice comes back to the page: "Test Channels" (after Focus, Hide and Lock) starts the tester
    await openMenu(host, ".lights-panel .light-row");
    for (let i = 0; i < 4; i++) xdotool("key", "Down");
    xdotool("key", "Return");
    await untilMenuGone();
    await until(host, ".channel-tester h3", (t) => t === "Testing channels", "the tester started from the native menu");
    await screenshot("webkit-channel-tester.png");

    // ... and another: "Duplicate" on the pixel tube's row (after Focus, Hide, Lock and Test Channels)
    await openMenu(host, `.lights-panel [data-row-id="${PIXEL_TUBE}"]`);
    for (let i = 0; i < 5; i++) xdotool("key", "Down");
    xdotool("key", "Return");
    await untilMenuGone();
    await until(host, ".lights-panel", (t) => /Pixel tubes\s*2/.test(t), "the copy from the native menu's Duplicate");
  } finally {
    await started.close();
  }
});
