// Tooltips in the program's own main window (WebKitGTK under Xvfb with openbox managing the screen), in German at
// 960 × 620 on a fresh home, with the real pointer: a control's tooltip never stands over the menu, popover or
// dialog the control opened. WebKit reads an element's title only when its page looks at a pointer move, so on a
// busy page the move onto a control reached the page after the click on it, and GTK showed the title it was handed
// then, over what the click had opened, until the pointer moved. Here the page's thread is held while the pointer
// moves onto the control and clicks, as a busy machine holds it; the tooltip window GTK maps is found by the X
// window list (a window of the program typed as a tooltip). The window counts each time it keeps the tooltip away
// (`/__test/tooltips`): the test waits for that, or for a tooltip on the screen, whichever comes first. Once what
// was opened is closed, a move over the control brings its tooltip back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  freshHome,
  germanLocale,
  mainWindowId,
  missingTools,
  pageBox,
  pageBusy,
  scaled,
  shownTooltips,
  startForChromium,
  startWindowManager,
  tooltipRecord,
  until as untilTruthy,
  windowOrigin,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const missing = missingTools(["openbox", "xdotool", "xprop", "xwininfo", "import"]);
const shots = join(process.env.LUMIKO_SCREENSHOTS ?? join(tmpdir(), "lumiko-shots"), "tooltips");
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const until = (what, check, seconds = 60) => untilTruthy(check, what, seconds);

/** How many times the main window kept its tooltip away. */
const refused = async (host) => (await tooltipRecord(host)).refused;

// Each control and what it opens (Escape closes each again).
const CONTROLS = [
  { name: "the lights panel's +", control: ".sidebar .panel-actions button", opened: ".sidebar [role=menu]", shot: "add" },
  { name: "More", control: ".topbar .more-menu button", opened: ".topbar .more-menu [role=menu]", shot: "more" },
  { name: "the connection button", control: ".topbar button.conn", opened: ".conn-details", shot: "connection" },
  { name: "the Get Started card's link", control: ".guide-card .link-button", opened: ".add-fixtures-body", shot: "add-fixtures" },
];

test("no tooltip stands over what its control opened, however late the page takes the pointer", { skip: (!program && "LUMIKO_PROGRAM not set") || (missing.length > 0 && `missing ${missing.join(", ")}`) }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-e2e-home-"));
  let started = null;
  let wm = null;
  try {
    wm = await startWindowManager();
    started = await startForChromium({ home, env: { ...freshHome(home), ...germanLocale(home), LANGUAGE: "de" }, chromium: false, mainWindow: { width: 960, height: 620 } });
    const { host } = started;
    const win = mainWindowId();
    xdotool("windowactivate", "--sync", win);
    const [left, top] = windowOrigin(win);
    const at = (box) => [Math.round(left + box.x + box.width / 2), Math.round(top + box.y + box.height / 2)];

    const over = [];
    for (const { name, control, opened, shot } of CONTROLS) {
      // the pointer first over the empty lights list, where nothing has a title
      const [restX, restY] = at(await until("the lights list", () => pageBox(host, "main", ".sidebar")));
      xdotool("mousemove", restX, restY);
      await until(`no tooltip before ${name}`, () => shownTooltips().length === 0);
      const [x, y] = at(await until(name, () => pageBox(host, "main", control)));
      const before = await refused(host);

      // the page busy while the pointer goes onto the control and clicks
      assert.ok(await pageBusy(host, "main", scaled(3000)), "the page kept busy");
      xdotool("mousemove", x, y, "click", 1);
      await until(`what ${name} opened`, async () => (await pageBox(host, "main", opened))?.width > 0);
      const tips = await until(`the tooltip kept away after ${name}, or shown`, async () => {
        const shown = shownTooltips();
        if (shown.length > 0) return shown;
        return (await refused(host)) > before ? [] : undefined;
      });
      if (tips.length > 0) {
        over.push({ name, tips });
        execFileSync("import", ["-window", "root", "-crop", `${960 + left}x${620 + top}+0+0`, "+repage", join(shots, `tooltip-over-${shot}.png`)]);
      }

      // closed again, a move over the control brings its tooltip back
      xdotool("key", "Escape");
      await until(`${name}'s ${opened} closed`, async () => !(await pageBox(host, "main", opened)));
      xdotool("mousemove", x + 2, y);
      const back = await until(`${name}'s tooltip back after a move`, () => shownTooltips()[0]);
      assert.ok(back.y > y, `${name}'s tooltip below the pointer: ${JSON.stringify(back)}`);
    }
    assert.deepEqual(over, [], "tooltips over what their controls opened");
  } finally {
    await started?.close();
    await wm?.stop();
  }
});
