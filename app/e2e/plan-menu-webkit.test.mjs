// The floor plan's context menu in the program's own main window (WebKitGTK
// under Xvfb, with openbox managing it), in German at 960 × 620 and in English
// at 1280 × 720: a fixture's symbol and an object right-clicked in the middle
// with the real pointer (xdotool) open their native menu again, whichever way
// the menu before was closed: with Escape, or with a click beside it. The
// first right-click selects the item, so the second comes with the item's turn
// handle drawn over it. Each right-click must open its menu by itself (the shared
// wait's second click, for a click a busy machine lost, is not made). A picture of
// each menu opened the second time goes to the build folder's screenshots/.
import { test } from "node:test";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  activeMainWindow,
  freshHome,
  germanLocale,
  missingTools,
  openPopup,
  pageBox,
  placeMainWindow,
  startForChromium,
  startWindowManager,
  until,
  untilPopupGone,
  windowPictures,
} from "./lib.mjs";
import { seedId } from "./stage-seed.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-plan-menu-webkit-shots-"));
const missing = missingTools(["xdotool", "xprop", "xwininfo", "import", "openbox", "localedef"]);
const skip = !program ? "LUMIKO_PROGRAM not set" : !process.env.DISPLAY ? "no display" : missing.length ? `missing: ${missing.join(", ")}` : false;

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

const PAR = { id: seedId(1), name: "Par", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, position: [-2, 0, 1], rotation: [0, 0, 0] };
const RISER = { id: seedId(102), kind: "riser", ref: "generic", position: [2, 0, 1], rotation: [0, 0, 0], params: { w: 1.5, d: 1.5, h: 0.4 }, name: "Riser" };

const SIZES = [
  ["de", 960, 620, "Grundriss"],
  ["en", 1280, 720, "Floor Plan"],
];

test("the plan's context menu opens at every right-click on an item, however the last one was closed", { skip }, async (t) => {
  mkdirSync(shots, { recursive: true });
  const wm = await startWindowManager();
  try {
    for (const [language, width, height, planLabel] of SIZES) {
      const size = `${language}-${width}x${height}`;
      await t.test(size, async (sub) => {
        const home = mkdtempSync(join(tmpdir(), "lumiko-plan-menu-webkit-"));
        const locale = language === "de" ? { ...germanLocale(home), LANGUAGE: "de" } : { LANG: "C.UTF-8", LANGUAGE: "" };
        const env = { ...freshHome(home), LC_ALL: "", ...locale };
        const started = await startForChromium({ home, env, seed: { fixtures: [PAR], objects: [RISER] }, chromium: false, mainWindow: "drawn", clearFirstRun: true });
        try {
          const { host } = started;
          await placeMainWindow(host, width, height);
          const { win, left, top } = activeMainWindow();
          const pictures = windowPictures(host, win, shots);

          // P: the plan, in the window's language, once it is painted (it fits the room to its panel as it comes)
          await pictures.keep(join(shots, `plan-menu-stage-webkit-${size}.png`));
          xdotool("mousemove", left + width / 2, top + height / 2);
          xdotool("key", "p");
          await until(() => pageBox(host, "main", `.plan-view[aria-label="${planLabel}"] [data-id="${RISER.id}"]`), `${size}: the plan with the riser`, 60);
          await pictures.shot(`plan-menu-plan-webkit-${size}.png`, ".plan-view");

          for (const [what, item] of [
            ["fixture", PAR],
            ["object", RISER],
          ]) {
            const box = await pageBox(host, "main", `.plan-view [data-id="${item.id}"]`);
            const at = [Math.round(left + box.x + box.width / 2), Math.round(top + box.y + box.height / 2)];
            // up and to the left of the item, on the floor: the menu opens down and to the right of the pointer
            const beside = [at[0] - 40, at[1] - 40];
            const rightClick = () => xdotool("mousemove", ...at, "click", 3);
            for (const [closed, close] of [
              ["Escape", () => xdotool("key", "Escape")],
              ["a click beside", () => xdotool("mousemove", ...beside, "click", 1)],
            ]) {
              await sub.test(`${size}: the ${what}, its menu closed with ${closed}`, async () => {
                // nothing selected to begin with: a click on the floor
                xdotool("mousemove", ...beside, "click", 1);
                await until(async () => (await pageBox(host, "main", ".plan-view .selected")) === null, `${size}: the selection cleared`);

                // each right-click opens the menu by itself: a menu that opened only for a second one is the fault
                let menu = await openPopup(rightClick, `${size}: the ${what}'s menu`, { once: true });
                close();
                await untilPopupGone(menu);

                await pictures.keep(join(shots, `plan-menu-closed-webkit-${size}.png`));
                menu = await openPopup(rightClick, `${size}: the ${what}'s menu again after ${closed} closed it`, { once: true });
                await pictures.shot(`plan-menu-again-webkit-${size}-${what}-${closed === "Escape" ? "escape" : "click"}.png`, ".plan-view");
                xdotool("key", "Escape");
                await untilPopupGone(menu);
              });
            }
          }
        } finally {
          await started.close();
        }
      });
    }
  } finally {
    await wm.stop();
  }
});
