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
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { freshHome, pageBox, pageClick, pageText, removeHome, startWithLoopbackHost, untilMainWindowDrawn } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-add-fixtures-webkit-shots-"));
const here = dirname(fileURLToPath(import.meta.url));
const W = 1280;
const PIXEL_TUBE = "00000000-0000-4000-8000-000000000104";
const H = 800;
const have = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
const missing = ["xdotool", "import"].filter((t) => !have(t));
const skip = !program ? "LUMIKO_PROGRAM not set" : !process.env.DISPLAY ? "no display" : missing.length ? `missing: ${missing.join(", ")}` : false;

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Clicks the element of the main window's page with exactly this text; answers whether one matched. */
async function clickText(host, selector, text) {
  const r = await fetch(`${host.origin}/__test/page-act`, {
    method: "POST",
    headers: { Cookie: `lumiko-token=${host.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ window: "main", selector, text }),
  });
  if (!r.ok) throw new Error(`page-act ${selector}: ${r.status} ${await r.text()}`);
  return (await r.json()) === "done";
}

/** Waits until the page's element answers a text that passes `ok`. */
async function until(host, selector, ok, what, seconds = 60) {
  const deadline = Date.now() + seconds * 1000;
  let last = null;
  for (;;) {
    last = await pageText(host, "main", selector);
    if (last !== null && ok(last)) return last;
    if (Date.now() > deadline) throw new Error(`${what}: ${selector} shows ${JSON.stringify(last)}`);
    await sleep(250);
  }
}

/** Clicks the element (the first of the selector, or the one with that text) once it is there. */
async function click(host, selector, text) {
  const deadline = Date.now() + 30000;
  while (!(text === undefined ? await pageClick(host, "main", selector) : await clickText(host, selector, text))) {
    if (Date.now() > deadline) throw new Error(`nothing to click: ${selector} ${text ?? ""}`);
    await sleep(250);
  }
}

/** The program's windows on the screen (the main window, and a popped-up menu while one is open). */
function shownWindows() {
  const r = spawnSync("xdotool", ["search", "--onlyvisible", "--class", "lumiko"], { encoding: "utf8" });
  return r.stdout.split("\n").filter(Boolean);
}

let menuWindow = null;

/** Where a window's top left corner is on the screen, or null once it is gone. */
function windowAt(win) {
  const r = spawnSync("xdotool", ["getwindowgeometry", "--shell", win], { encoding: "utf8" });
  const x = /^X=(-?\d+)$/m.exec(r.stdout);
  const y = /^Y=(-?\d+)$/m.exec(r.stdout);
  return x && y ? { x: Number(x[1]), y: Number(y[1]) } : null;
}

/**
 * Right-clicks the element and waits until its native menu's window is on the screen: a new window of the program
 * with its corner at the pointer (not a tooltip). GTK takes the menu's grab before it maps it, so keys and clicks
 * from then on go to the menu.
 */
async function openMenu(host, selector) {
  const box = await pageBox(host, "main", selector);
  const x = Math.round(box.x + box.width / 3);
  const y = Math.round(box.y + box.height / 2);
  const before = shownWindows();
  xdotool("mousemove", x, y);
  xdotool("click", 3);
  const atPointer = (w) => {
    const at = windowAt(w);
    return at !== null && Math.abs(at.x - x) <= 4 && Math.abs(at.y - y) <= 4;
  };
  const deadline = Date.now() + 30000;
  while (!(menuWindow = shownWindows().find((w) => !before.includes(w) && atPointer(w)))) {
    if (Date.now() > deadline) throw new Error(`no native menu for ${selector}`);
    await sleep(100);
  }
}

/** Waits until the open native menu's window has left the screen. */
async function untilMenuGone() {
  const deadline = Date.now() + 30000;
  while (shownWindows().includes(menuWindow)) {
    if (Date.now() > deadline) throw new Error("the native menu stays open");
    await sleep(100);
  }
}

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
  const home = mkdtempSync(join(tmpdir(), "lumiko-add-fixtures-webkit-home-"));
  execFileSync(process.execPath, [join(here, "seed-fixture-show.mjs"), program, home], { stdio: "inherit" });
  const host = await startWithLoopbackHost(program, [], freshHome(home), { home });
  try {
    await untilMainWindowDrawn(host, 90);
    const win = xdotool("search", "--onlyvisible", "--name", "lumiko").split("\n")[0];
    xdotool("windowmove", win, 0, 0);
    xdotool("windowsize", win, W, H);
    xdotool("windowfocus", win);
    await sleep(1500);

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
    await host.stop();
    removeHome(home);
  }
});
