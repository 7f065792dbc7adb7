// The floor plan and the editing panels in the program's own main window
// (WebKitGTK under Xvfb) at 960 × 620 (German pictures come from Chromium,
// plan-copies.test.mjs, where the page's language can be chosen): the
// inspector with nothing selected (overview and space editor), the plan (P),
// a fixture selected on the plan with its properties, and the Add Objects
// dialog from the sidebar's "+" menu with its first entry chosen. Keys and
// clicks go to the window through xdotool; pictures of the screen go to the
// build folder's screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, pageBox, scaled, startForChromium } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-plan-webkit-shots-"));
const W = 960;
const H = 620;

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Waits until the main window's page shows the selector (its box is known). */
async function until(host, selector, seconds = 60) {
  const deadline = Date.now() + scaled(seconds * 1000);
  for (;;) {
    const box = await pageBox(host, "main", selector);
    if (box && box.width > 0) return box;
    if (Date.now() > deadline) throw new Error(`the main window never showed ${selector}`);
    await sleep(200);
  }
}

const colours = (file, crop) => Number(execFileSync("convert", [file, "-crop", crop, "+repage", "-format", "%k", "info:"], { encoding: "utf8" }));

/**
 * A picture of the window once WebKit has drawn it: the top bar's text is there and the picture differs from the
 * one before (a busy machine draws late), at most a minute (times the tests' factor).
 */
let last = "";
async function shot(name) {
  const file = join(shots, name);
  for (let i = 0; i < scaled(120); i++) {
    execFileSync("import", ["-window", "root", "-crop", `${W}x${H}+0+0`, "+repage", file]);
    const sum = execFileSync("identify", ["-format", "%#", file], { encoding: "utf8" });
    if (colours(file, `${W}x48+0+0`) > 12 && sum !== last) {
      // one more moment for the rest of the page to settle, then the final picture
      await sleep(1500);
      execFileSync("import", ["-window", "root", "-crop", `${W}x${H}+0+0`, "+repage", file]);
      last = execFileSync("identify", ["-format", "%#", file], { encoding: "utf8" });
      return;
    }
    await sleep(500);
  }
  throw new Error(`the window was never drawn for ${name}`);
}

async function click(host, selector) {
  const box = await until(host, selector);
  xdotool("mousemove", Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2));
  xdotool("click", 1);
}

for (const [language, env] of [["en", {}]]) {
  test(`the plan and the editing panels in WebKitGTK (${language})`, { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
    mkdirSync(shots, { recursive: true });
    const home = mkdtempSync(join(tmpdir(), "lumiko-plan-webkit-home-"));
    // one fixture of each kind, stored by a first run of the program
    const started = await startForChromium({ home, env: { ...freshHome(home), ...env }, seed: true, chromium: false, mainWindow: { width: W, height: H }, clearFirstRun: true });
    const { host } = started;
    try {

      // Nothing selected: the overview and the space editor.
      await until(host, ".inspector .space-editor");
      await shot(`webkit-inspector-${language}.png`);

      // P: the floor plan with its labels.
      xdotool("mousemove", W / 2, H / 2);
      xdotool("key", "p");
      await until(host, ".plan-view svg .plan-fixture");
      await sleep(500);
      await shot(`webkit-plan-${language}.png`);

      // A fixture clicked on the plan: its properties.
      await click(host, ".plan-view .plan-fixture");
      await until(host, ".inspector .fixture-panel");
      await sleep(300);
      await shot(`webkit-fixture-${language}.png`);

      // The sidebar's "+" menu: Add Objects.
      await click(host, ".sidebar .panel-actions button");
      // Add Objects… follows Add Fixtures…
      await click(host, '[role="menuitem"]:nth-child(2)');
      await until(host, ".add-objects");
      assert.ok(await pageBox(host, "main", ".add-objects button.primary"), "the dialog has its Add button");
      // The first entry (a round table): its turning preview and its Properties.
      await click(host, '.add-objects-list [role="option"]');
      await until(host, ".add-objects-detail .object-preview canvas");
      await until(host, ".add-objects-properties .labeled-field");
      await sleep(500);
      await shot(`webkit-add-objects-${language}.png`);
    } finally {
      await started.close();
    }
  });
}
