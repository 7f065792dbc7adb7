// Tooltips in the program's own main window (WebKitGTK under Xvfb with openbox managing the screen), in German at
// 960 × 620 on a fresh home, with the real pointer: a control's tooltip never stands over the menu, popover or
// dialog the control opened. WebKit reads an element's title only when its page looks at a pointer move, so on a
// busy page the move onto a control reached the page after the click on it, and GTK showed the title it was handed
// then, over what the click had opened, until the pointer moved. Here the page's thread is held while the pointer
// moves onto the control and clicks, as a busy machine holds it; the tooltip window GTK maps is found by the X
// window list (a window of the program typed as a tooltip). The window counts each time it keeps the tooltip away
// (`/__test/tooltips`): the test waits for that, or for a tooltip on the screen, whichever comes first. Once what
// was opened is closed, a move over the control brings its tooltip back. Last, the page opens a dialog with no press
// or key of the user's (as a job done or a prompt does) while the pointer rests on a control with its tooltip shown:
// WebKit kept that control's title, and its tooltip stood over the dialog.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  activeMainWindow,
  freshHome,
  germanLocale,
  mainWindowId,
  missingTools,
  pageBox,
  pageBusy,
  pageClick,
  placeMainWindow,
  scaled,
  shownTooltips,
  startForChromium,
  startWindowManager,
  tooltipRecord,
  until as untilTruthy,
  untilTooltip,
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
    const { win, left, top, at } = activeMainWindow();

    const picture = (name) => execFileSync("import", ["-window", "root", "-crop", `${960 + left}x${620 + top}+0+0`, "+repage", join(shots, `${name}.png`)]);
    // the pointer over the empty lights list, where nothing has a title
    const rest = async (what) => {
      xdotool("mousemove", ...at(await until("the lights list", () => pageBox(host, "main", ".sidebar"))));
      await until(`no tooltip ${what}`, () => shownTooltips().length === 0);
    };

    // a tooltip shown for the pointer resting on a control as the window is placed (a step before left it there) goes:
    // it stood over the placed window, in its pictures and in the way of clicks
    const [moreX, moreY] = at(await until("More", () => pageBox(host, "main", ".topbar .more-menu button")));
    xdotool("mousemove", moreX, moreY);
    await untilTooltip("More's tooltip");
    await placeMainWindow(host, 960, 620);
    assert.deepEqual(shownTooltips(), [], "a tooltip over the placed window");

    const over = [];
    for (const { name, control, opened, shot } of CONTROLS) {
      await rest(`before ${name}`);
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
        picture(`tooltip-over-${shot}`);
      }

      // closed again, a move over the control brings its tooltip back
      xdotool("key", "Escape");
      await until(`${name}'s ${opened} closed`, async () => !(await pageBox(host, "main", opened)));
      xdotool("mousemove", x + 2, y);
      const back = await untilTooltip(`${name}'s tooltip back after a move`);
      assert.ok(back.y > y, `${name}'s tooltip below the pointer: ${JSON.stringify(back)}`);
      // a tooltip carries the program's name too, and stands above the main window: the main window is still found
      assert.equal(mainWindowId(), win, `${name}: the main window found while its tooltip ${back.id} shows`);
    }
    assert.deepEqual(over, [], "tooltips over what their controls opened");

    // the camera's select with its tooltip shown under the resting pointer, and a dialog the page opens meanwhile (the
    // test host's click stands in for the program's own doing): the tooltip goes, and the window keeps it away
    await rest("before the camera's select");
    const [selectX, selectY] = at(await until("the camera's select", () => pageBox(host, "main", ".topbar select")));
    xdotool("mousemove", selectX, selectY);
    await untilTooltip("the camera select's tooltip");
    const before = await refused(host);
    assert.ok(await pageClick(host, "main", ".guide-card .link-button"), "the page's dialog opened");
    await until("the page's dialog", async () => (await pageBox(host, "main", ".add-fixtures-body"))?.width > 0);
    const gone = await until("the tooltip gone from over the dialog", async () => shownTooltips().length === 0 && (await refused(host)) > before, 20).catch(() => false);
    if (!gone) picture("tooltip-over-page-dialog");
    assert.deepEqual(shownTooltips(), [], "a tooltip over the dialog the page opened");
  } finally {
    await started?.close();
    await wm?.stop();
  }
});
