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
import { existsSync } from "node:fs";
import { freshHome, invoke, mainWindowId, openMainPage, openPopup, pageBox, pageClick, pageText, scaled, startForChromium, startWindowManager, untilPopupGone, untilStageShown, windowPictures } from "./lib.mjs";
import { seedId } from "./stage-seed.mjs";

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

// A wedding show with three fixtures in front of the DJ booth, the "Things to Try" card in the stage's corner.
const WEDDING_FIXTURES = [
  { id: seedId(1), name: "RGB par 1", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, position: [-2, 0, 3], rotation: [0, 0, 0] },
  { id: seedId(2), name: "Spot moving head 1", fixtureId: "generic/spot", modeId: "14ch", universe: 0, address: 21, position: [0, 0, 3], rotation: [0, 0, 0] },
  { id: seedId(3), name: "RGB par 2", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 41, position: [2, 0, 3], rotation: [0, 0, 0] },
];

/** Waits until X has a window named exactly `title`; answers its id. */
async function windowNamed(title, seconds = 30) {
  const deadline = Date.now() + scaled(seconds * 1000);
  for (;;) {
    try {
      return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" }).trim().split("\n")[0];
    } catch {
      // none yet
    }
    if (Date.now() > deadline) {
      const names = execFileSync("sh", ["-c", "xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true"], { encoding: "utf8" });
      throw new Error(`no window named ${title}; the windows: ${names.trim().split("\n").join(", ")}`);
    }
    await sleep(200);
  }
}

// The plan in the program's own window in German at 960 × 620 and in English at 1280 × 720 and 1440 × 900; its
// PDF exported through the native save dialog, whose title says what it saves, in the window's language.
for (const [language, width, height, title] of [
  ["de", 960, 620, "Grundriss als PDF exportieren"],
  ["en", 1280, 720, "Export Floor Plan as PDF"],
  ["en", 1440, 900, "Export Floor Plan as PDF"],
]) {
  test(`the plan at ${width} × ${height} and its PDF in WebKitGTK (${language})`, { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
    mkdirSync(shots, { recursive: true });
    const home = mkdtempSync(join(tmpdir(), "lumiko-plan-webkit-home-"));
    const started = await startForChromium({ home, env: freshHome(home), mainWindow: { width, height } });
    let { host } = started;
    const { browser } = started;
    try {
      await invoke(host, "set_analytics_consent", { consent: false });
      // A new user's first steps, in a page of the main window beside it: the wedding venue, three fixtures.
      const { page, context } = await openMainPage(browser, host, { keepMainWindow: true, storage: { "lumiko-units": "metric" } });
      await untilStageShown(page);
      await page.locator(".guide-card .stage-option", { has: page.locator('input[value="wedding"]') }).click();
      await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.space === "banquet-hall");
      await page.evaluate((fixtures) => window.lumikoShowStore.commit((s) => ({ ...s, fixtures }), "import"), WEDDING_FIXTURES);
      for (const item of ["lights", "connect", "move"]) await invoke(host, "set_guide", { action: "done", item });
      // saved (the window's own page loads it from there)
      const id = await page.locator("main").getAttribute("data-show");
      for (let i = 0; (await invoke(host, "load_show", { id })).body?.fixtures?.length !== 3; i++) {
        assert.ok(i < scaled(100), "the show was never saved");
        await sleep(100);
      }
      await context.close();

      // The program's window, started again on the saved show: P shows the plan with every fixture labelled.
      host = await started.restart();
      if (language === "de") {
        // Settings → Language → Deutsch, as the user picks it: the list opened with a click, the first language chosen
        assert.equal(await pageClick(host, "main", 'button[aria-label="More"]'), true);
        assert.equal(await pageClick(host, "main", '[role="menuitem"]', "Settings…"), true);
        const list = await openPopup(() => click(host, ".settings-panel select"), "the language list");
        xdotool("key", "Down", "Return");
        await untilPopupGone(list);
        for (let i = 0; (await pageText(host, "main", ".settings-panel h3")) !== "Allgemein"; i++) {
          assert.ok(i < scaled(150), "the window never took German");
          await sleep(200);
        }
        xdotool("key", "Escape");
      }
      const cardTitle = language === "de" ? "Zum Ausprobieren" : "Things to Try";
      for (let i = 0, shown; (shown = await pageText(host, "main", ".guide-card h2")) !== cardTitle; i++) {
        assert.ok(i < scaled(150), `the ${cardTitle} card never showed: ${shown}`);
        await sleep(200);
      }
      xdotool("mousemove", width / 2, height / 2);
      xdotool("key", "p");
      for (let i = 0; !(await pageBox(host, "main", `.plan-labels text[data-label-for="${WEDDING_FIXTURES[2].id}"]`)); i++) {
        if (i >= scaled(150)) execFileSync("import", ["-window", "root", join(shots, `webkit-plan-room-failed-${language}-${width}.png`)]);
        assert.ok(i < scaled(150), "the plan never labelled its fixtures");
        await sleep(200);
      }
      const pictures = windowPictures(host, mainWindowId(), shots);
      await pictures.shot(`webkit-plan-room-${language}-${width}x${height}.png`, ".plan-view");

      // Export PDF…: the native save dialog, named for what it saves (a window manager draws its title bar for the
      // picture); a path typed into it gets the PDF.
      const wm = await startWindowManager();
      assert.equal(await pageClick(host, "main", ".stage-tools button", language === "de" ? "PDF exportieren…" : "Export PDF…"), true);
      const dialog = await windowNamed(title);
      await sleep(1000);
      execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+0+0`, "+repage", join(shots, `webkit-plan-pdf-dialog-${language}-${width}x${height}.png`)]);
      const path = join(home, "plan.pdf");
      xdotool("windowfocus", "--sync", dialog);
      xdotool("key", "--window", dialog, "ctrl+a");
      xdotool("type", "--window", dialog, path);
      xdotool("key", "--window", dialog, "Return");
      for (let i = 0; !existsSync(path); i++) {
        assert.ok(i < scaled(150), "the PDF was never written");
        await sleep(200);
      }
      await wm.stop();
      execFileSync("pdftoppm", ["-png", "-r", "100", "-f", "1", "-l", "1", path, join(shots, `webkit-plan-pdf-${language}-${width}x${height}`)]);
    } finally {
      await started.close();
    }
  });
}
