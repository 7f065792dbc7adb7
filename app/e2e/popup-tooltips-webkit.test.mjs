// No tooltip over a list or menu of the program's own window (WebKitGTK under Xvfb with openbox managing the
// screen), in German at 960 × 620 on a fresh home, with the real pointer and keys: in each of the page's states below,
// every select the page shows opens its list, and the first row of each list of the left panel and a symbol of the
// floor plan open their context menus (a fixture's, several fixtures', an object's, a scene's, an autoloop's), as the
// page lists them, so a select or list added later is walked too. Each opens once with the page's thread held while
// the pointer goes onto it and clicks (as a busy machine holds it), once with the pointer resting on it until its
// tooltip shows, then the click, and once more by its key with that tooltip shown. The tooltip of the select or row
// (a select's title is the text of its choice, a cut name's its whole name) came back over what it opened: WebKit
// hands GTK the title under the pointer whenever its page looks at a move, and the page looks at one it makes up
// itself once the click's work is done. The window tells whether a list or menu of its own lies over the page and how
// many moves the page told of (`/__test/tooltips`): the test waits until the list or menu covers the page, the page
// has looked at the pointer since the click and no tooltip is on the screen, or for a tooltip on the screen, whichever
// comes first. Once the list or menu is closed, a move over what opened it brings its tooltip back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { FIXTURES } from "./fixture-visuals.js";
import {
  activeMainWindow,
  freshHome,
  germanLocale,
  missingTools,
  openPopup,
  pageBoxes,
  pageBusy,
  pageClick,
  scaled,
  shownTooltips,
  startForChromium,
  startWindowManager,
  tooltipRecord,
  untilTooltip,
  until as untilTruthy,
  untilPopupGone,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const missing = missingTools(["openbox", "xdotool", "xprop", "xwininfo", "import"]);
const shots = join(process.env.LUMIKO_SCREENSHOTS ?? join(tmpdir(), "lumiko-shots"), "popup-tooltips");
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const until = (what, check, seconds = 60) => untilTruthy(check, what, seconds);

// Names the lights list and the objects list cut, so that their rows show their whole name as a tooltip.
const LONG = " auf der hinteren Traverse, links vom DJ-Pult";
const members = {
  fixtures: FIXTURES.map((f) => ({ ...f, name: f.name + LONG })),
  objects: [{ id: "seeded-booth", kind: "booth", ref: "generic", position: [0, 0, 2.6], rotation: [0, 0, 0], name: "DJ-Pult" + LONG }],
  scenes: [{ id: "seeded-scene", name: "Erster Tanz mit warmem Licht", fadeIn: 1, fadeOut: 1, lights: [] }],
  autoloops: [{ id: "seeded-loop", name: "Langsamer Wechsel", bars: 16, steps: [] }],
};

// The first shown row of each list of the left panel: its context menu.
const ROWS = ".sidebar [role=listbox] > [role=option]:first-child";
// The page's states the walk visits, each after the one before: how to get there (synthetic clicks and keys set the
// page up; only the walk itself uses the real pointer), where the pointer rests between controls (nothing there has
// a title) and what opens a context menu there.
const STATES = [
  { name: "the lights list", rest: ".sidebar input", menus: [ROWS] },
  { name: "a fixture selected", go: (host) => pageClick(host, "main", ".sidebar li.light-row"), rest: ".sidebar input", menus: [], several: true },
  { name: "the objects list, an object selected", go: (host) => clickAll(host, ["[role=tab]", "Objekte"], [".sidebar [role=option]"]), rest: ".sidebar input", menus: [ROWS] },
  { name: "the scenes list", go: (host) => clickAll(host, ["[role=tab]", "Szenen"]), rest: ".sidebar input", menus: [ROWS] },
  { name: "the autoloops list", go: (host) => clickAll(host, ["button", "Autoloops"]), rest: ".sidebar input", menus: [ROWS] },
  { name: "the DMX monitor", go: (host) => clickAll(host, [".topbar button.conn"], ["button", "DMX-Monitor"]), rest: ".sidebar input", menus: [] },
  {
    name: "the floor plan",
    go: async (host, at) => {
      // the camera's select set to its last choice, the floor plan
      const camera = await until("the camera's select", () => pageBoxes(host, "main", ".topbar select").then((b) => b?.[0]));
      const list = await openPopup(() => xdotool("mousemove", ...at(camera), "click", 1), "the camera's list");
      xdotool("key", "End", "Return");
      await untilPopupGone(list);
      await until("the floor plan", async () => (await pageBoxes(host, "main", ".plan-view .plan-fixture[data-id]"))?.some((b) => b.shown));
    },
    rest: ".sidebar input",
    menus: [".plan-view .plan-fixture[data-id]", ".plan-view g[data-id]:not(.plan-fixture)"],
    first: true,
  },
  { name: "the settings", go: (host) => clickAll(host, [".topbar .more-menu button"], ["[role=menuitem]", "Einstellungen…"]), rest: "#settings-heading", menus: [] },
];

/** Clicks in the page, one after the other, each [selector, text?] once it is there. */
async function clickAll(host, ...clicks) {
  for (const [selector, text] of clicks) await until(`${selector} ${text ?? ""}`, () => pageClick(host, "main", selector, text));
}

test("no tooltip over a select's list or a context menu, whatever lay under the pointer", { skip: (!program && "LUMIKO_PROGRAM not set") || (missing.length > 0 && `missing ${missing.join(", ")}`) }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-e2e-home-"));
  let started = null;
  let wm = null;
  try {
    wm = await startWindowManager();
    started = await startForChromium({
      home,
      seed: members,
      env: { ...freshHome(home), ...germanLocale(home), LANGUAGE: "de" },
      chromium: false,
      clearFirstRun: true,
      mainWindow: { width: 960, height: 620 },
    });
    const { host } = started;
    const { left, top, at, onScreen } = activeMainWindow();
    const picture = (name) => execFileSync("import", ["-window", "root", "-crop", `${960 + left}x${620 + top}+0+0`, "+repage", join(shots, `${name}.png`)]);

    const over = [];
    const walked = [];
    let pictures = 0;
    /** The target's box as the page shows it now: the `index`th match of its selector, shown. */
    const boxOf = async (target) =>
      until(`${target.name} shown`, async () => {
        const box = (await pageBoxes(host, "main", target.selector))?.[target.index];
        return box?.shown && box;
      });
    /** Opens the target's list or menu with `click`, checks that no tooltip lies over it, and closes it. */
    const walk = async (target, mode, click) => {
      const what = `${target.name} (${mode})`;
      target.modes.push(mode);
      const before = await tooltipRecord(host);
      const popup = await openPopup(click, what);
      const tips = await until(`${what}: the list or menu over the page with no tooltip, or a tooltip`, async () => {
        const shown = shownTooltips();
        const record = await tooltipRecord(host);
        if (shown.length > 0) return shown;
        return record.covered && record.moves > before.moves ? [] : undefined;
      });
      if (tips.length > 0) {
        over.push({ what, tips });
        picture(`tooltip-over-${++pictures}`);
      }
      xdotool("key", "Escape");
      await untilPopupGone(popup);
    };

    for (const state of STATES) {
      await state.go?.(host, at);
      const resting = await until(`the resting place in ${state.name}`, () => pageBoxes(host, "main", state.rest).then((b) => b?.[0]));
      assert.equal(resting.title, "", `nothing with a title where the pointer rests in ${state.name}`);
      const [restX, restY] = at(resting);
      const rest = async () => {
        xdotool("mousemove", restX, restY);
        await until(`no tooltip in ${state.name}`, () => shownTooltips().length === 0);
      };
      // every select shown, and the first shown of each kind of thing with a context menu
      const targets = [];
      const shown = async (selector, kind, button, first = false) => {
        const boxes = await pageBoxes(host, "main", selector);
        for (const [index, b] of boxes.entries()) {
          if (!b.shown) continue;
          targets.push({ name: `${kind} “${b.name}”`, selector, index, button, place: `${Math.round(b.x)},${Math.round(b.y)}`, modes: [] });
          if (first) break;
        }
      };
      await shown("select:not(:disabled)", "the select", 1);
      for (const selector of state.menus) await shown(selector, "the menu of", 3, state.first);
      if (state.several) {
        // a second lights row added to the selection: the menu of several fixtures
        const rows = await pageBoxes(host, "main", ".sidebar li.light-row");
        const index = rows.findIndex((b, i) => i > 0 && b.shown);
        targets.push({ name: `the menu of several fixtures (“${rows[index].name}”)`, selector: ".sidebar li.light-row", index, button: 3, several: true, modes: [] });
      }
      // what another state showed already, in the same place, is walked once
      for (const target of targets) {
        if (walked.some((w) => w.name === target.name && w.place === target.place)) continue;
        walked.push(target);
        if (target.several) {
          await rest();
          xdotool("mousemove", ...onScreen(await boxOf(target)));
          xdotool("keydown", "ctrl", "click", 1, "keyup", "ctrl");
          await until("several fixtures selected", async () => (await pageBoxes(host, "main", ".sidebar li.light-row[aria-selected=true]")).length > 1);
        }

        // the page busy while the pointer goes onto it and clicks
        await rest();
        const [bx, by] = onScreen(await boxOf(target));
        await walk(target, "busy", async () => {
          assert.ok(await pageBusy(host, "main", scaled(1500)), "the page kept busy");
          xdotool("mousemove", bx, by, "click", target.button);
        });

        // the pointer resting on it until its tooltip shows, then the click (where it shows now: a selected symbol of
        // the plan has its turn handle over its middle)
        await rest();
        const [x, y] = onScreen(await boxOf(target));
        xdotool("mousemove", x, y);
        // a cut text gets its title once the page has seen the pointer over it
        const { title } = await until(`the pointer over ${target.name}`, async () => {
          const box = await boxOf(target);
          return (box.hovered || box.title) && box;
        });
        if (title) await untilTooltip(`${target.name}'s tooltip “${title}”`);
        await walk(target, "resting", () => xdotool("click", target.button));
        // closed again, a move over it brings its tooltip back (unless what the menu did put something else there)
        const after = await boxOf(target);
        if (title && after.title === title) {
          const [x2, y2] = onScreen(after);
          xdotool("mousemove", x2 + 1, y2);
          await untilTooltip(`${target.name}'s tooltip back after a move`);
          // and with its tooltip shown, its key opens it again (the click left it the focus; a symbol of the plan
          // takes none): a select's list opens with the space bar, a row's menu with Shift+F10
          if (after.focused) await walk(target, "key", () => xdotool("key", target.button === 1 ? "space" : "shift+F10"));
        }
      }
    }
    const names = walked.map((w) => w.name);
    console.log(`walked: ${walked.map((w) => `${w.name} (${w.modes.join(", ")})`).join("; ")}`);
    for (const name of ["the select “Kameraansicht”", "the select “Sprache”", "the select “Universum”"]) assert.ok(names.includes(name), `${name} walked`);
    assert.ok(names.filter((n) => n.startsWith("the menu of")).length >= 7, `a context menu of each list and of the plan: ${names.join("; ")}`);
    assert.deepEqual(over.map((o) => o.what), [], `tooltips over lists and menus: ${JSON.stringify(over)}`);
  } finally {
    await started?.close();
    await wm?.stop();
  }
});
