// Add Fixtures, the fixture editor and the lights panel in the program's own
// main window (WebKitGTK under Xvfb), English, on the show with one fixture of
// each kind: "+" → "Add Fixtures…", a maker's fixture picked, "Make a Copy to
// Edit" opening the editor, closing it back into the dialog; then the lights
// panel, and a fixture's row right-clicked: its native menu with "Test
// Channels", closed again without a choice.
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

    // the lights panel: a row's native menu, "Test Channels" (after Focus, Hide and Lock)
    await until(host, ".lights-panel .light-row", () => true, "the lights panel");
    const row = await pageBox(host, "main", ".lights-panel .light-row");
    await screenshot("webkit-lights-panel.png");
    xdotool("mousemove", Math.round(row.x + row.width / 3), Math.round(row.y + row.height / 2));
    xdotool("click", 3);
    // the native menu: its window appears over the page (the page asks, the platform layer pops it up)
    await sleep(3000);
    execFileSync("import", ["-window", "root", "-crop", `${W}x${H}+0+0`, "+repage", join(shots, "webkit-fixture-menu.png")]);
    // the menu closes without a choice; the tester itself is driven in Chromium (add-fixtures.test.mjs), where
    // the loopback host answers the menu
    xdotool("key", "Escape");
    await sleep(500);
    await until(host, ".lights-panel .light-row .address", (t) => t.startsWith("U"), "the lights panel after the menu");
    assert.equal(await pageText(host, "main", ".channel-tester h3"), null, "a menu closed without a choice starts no test");
  } finally {
    await host.stop();
    removeHome(home);
  }
});
