// A pointer that lands on a control in one move gets its tooltip without moving again, in the program's own main
// window (WebKitGTK under Xvfb with openbox managing the screen), in English and in German at 960 × 620, with the real
// pointer: one xdotool move onto the control, then none until GTK maps the tooltip window (a window of the program
// typed as a tooltip, found by the X window list). Each control is landed on from a place with no title, and from the
// control before it with that one's tooltip shown; the test fails at the first that gets none, or whose tooltip, come
// from another's, does not stand where it stands for a pointer at rest there: GTK placed it by the size of the tooltip
// before, so a short title after a long one stood off to the side of its control. GTK asks the view for
// its tooltip at the move itself, before the page has looked at it, and WebKit answered with the title and box of
// where the pointer had been: GTK then dropped the tooltip of the new place as one the pointer had left, and showed
// none until the pointer moved again. The shared wait for a tooltip nudged the pointer when none came, which hid that;
// it no longer moves it. The controls: the lights panel's +, More, the connection, record, Describe, the camera's
// select, the Shows button, the stage's tools, and the scene editor's Shape; pictures of each tooltip go to screenshots/.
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
  pageBoxes,
  pageClick,
  shownTooltips,
  startForChromium,
  startWindowManager,
  until as untilTruthy,
  untilTooltip,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const missing = missingTools(["openbox", "xdotool", "xprop", "xwininfo", "import", "localedef"]);
const shots = join(process.env.LUMIKO_SCREENSHOTS ?? join(tmpdir(), "lumiko-shots"), "landing-tooltips");
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const until = (what, check, seconds = 60) => untilTruthy(check, what, seconds);

// A scene whose moving head moves, so that its editor shows the movement's shape.
const SCENE = "Slow sweep";
const members = {
  scenes: [
    {
      id: "seeded-sweep",
      name: SCENE,
      fadeIn: 1,
      fadeOut: 1,
      lights: [
        {
          fixtureId: FIXTURES[0].id,
          intensity: 1,
          color: [255, 255, 255],
          strobe: null,
          point: null,
          position: null,
          movement: { shape: 0, size: 0.5, speed: 0.5 },
          attributes: null,
        },
      ],
    },
  ],
};

const LANGUAGES = [
  { language: "en", env: () => ({ LANG: "C.UTF-8", LANGUAGE: "" }), scenes: "Scenes" },
  { language: "de", env: (home) => ({ ...germanLocale(home), LANGUAGE: "de" }), scenes: "Szenen" },
];

// The page's states, each after the one before (the test host's clicks set the page up; only the landings use the
// real pointer), and the controls to land on there: the `index`th match of the selector, shown.
const STATES = [
  {
    name: "the stage",
    controls: [
      ["the lights panel's +", ".sidebar .panel-actions button"],
      ["More", ".topbar .more-menu button"],
      ["the connection", ".topbar button.conn"],
      ["record", ".topbar .record-button"],
      ["Describe", ".topbar .describe-button"],
      ["the camera's select", ".topbar select"],
      ["the Shows button", ".topbar .shows-button"],
      ["the stage's Move", ".stage-tools .tool-button", 0],
      ["the stage's Measure", ".stage-tools .tool-button", 2],
      ["the stage's Haze", ".stage-tools .tool-slider", 0],
    ],
  },
  {
    name: "the scene editor",
    go: async (host, language, at) => {
      await until("the Scenes tab", () => pageClick(host, "main", "[role=tab]", language.scenes));
      await until("the scene's row", () => pageClick(host, "main", ".scene-row .name", SCENE));
      // the wheel over the editor until the movement's shape is in view
      const editor = await until("the scene editor", () => pageBoxes(host, "main", ".scene-editor").then((b) => b?.[0]));
      xdotool("mousemove", ...at(editor));
      await until("the shape in view", async () => {
        if ((await pageBoxes(host, "main", ".scene-editor select"))?.[0]?.shown) return true;
        xdotool("click", 5);
        return undefined;
      });
      // the wheel scrolls smoothly: a place read while the panel still moves is not where the shape comes to rest
      const places = [];
      await until("the shape at rest", async () => {
        const box = (await pageBoxes(host, "main", ".scene-editor select"))?.[0];
        places.push(box?.shown ? `${box.x},${box.y}` : "");
        return places.length >= 3 && places.slice(-3).every((p) => p && p === places.at(-1));
      });
    },
    controls: [
      ["Describe", ".topbar .describe-button"],
      ["the scene editor's Shape", ".scene-editor select"],
    ],
  },
];

test("a pointer that lands on a control in one move gets its tooltip without moving again", { skip: (!program && "LUMIKO_PROGRAM not set") || (missing.length > 0 && `missing ${missing.join(", ")}`) }, async () => {
  mkdirSync(shots, { recursive: true });
  const wm = await startWindowManager();
  try {
    for (const language of LANGUAGES) {
      const home = mkdtempSync(join(tmpdir(), "lumiko-e2e-home-"));
      const started = await startForChromium({
        home,
        seed: members,
        env: { ...freshHome(home), LC_ALL: "", ...language.env(home) },
        chromium: false,
        clearFirstRun: true,
        mainWindow: { width: 960, height: 620 },
      });
      try {
        const { host } = started;
        const { left, top, at, onScreen } = activeMainWindow();
        // the window, and below it a tooltip that goes past its bottom edge
        const picture = (name, tip) => {
          const height = Math.max(620 + top, tip ? tip.y + tip.height + 8 : 0);
          execFileSync("import", ["-window", "root", "-crop", `${960 + left}x${height}+0+0`, "+repage", join(shots, `${name}.png`)]);
        };

        for (const state of STATES) {
          await state.go?.(host, language, at);
          // the pointer rests on the lights panel's search field, where nothing has a title
          const resting = await until(`the resting place in ${state.name}`, () => pageBoxes(host, "main", ".sidebar input").then((b) => b?.find((r) => r.shown)));
          assert.equal(resting.title, "", `nothing with a title where the pointer rests in ${state.name}`);
          const controls = [];
          for (const [name, selector, index = 0] of state.controls) {
            const box = await until(`${name} shown`, () => pageBoxes(host, "main", selector).then((b) => b?.[index]?.shown && b[index]));
            controls.push({ name, place: onScreen(box) });
          }
          /**
           * One move onto the control, then none until its tooltip shows below the pointer (a picture of the first).
           * Landed on from a place with no title, the tooltip shows where GTK puts it for a pointer at rest there:
           * landed on from another control's shown tooltip, it must come to that same place.
           */
          const land = async (control, from) => {
            const { name, place: [x, y] } = control;
            const what = `${language.language}: ${name}'s tooltip, the pointer landed from ${from}`;
            const before = shownTooltips();
            xdotool("mousemove", x, y);
            const tip = await untilTooltip(what, before).catch((error) => {
              picture(`${language.language}-missed`);
              throw new Error(`${error.message}; the pointer at ${x},${y}, the tooltips shown: ${JSON.stringify(shownTooltips())}`);
            });
            assert.ok(tip.y > y, `${what}: below the pointer at ${x},${y}: ${JSON.stringify(tip)}`);
            if (from === "a place with no title") {
              control.atRest = tip;
              picture(`${language.language}-${name.replace(/[^a-z]+/gi, "-")}`, tip);
              return;
            }
            const box = ({ x, y, width, height }) => ({ x, y, width, height });
            await until(`${what} where it shows for a pointer at rest there`, () =>
              shownTooltips().some((t) => JSON.stringify(box(t)) === JSON.stringify(box(control.atRest)))).catch((error) => {
              picture(`${language.language}-misplaced`);
              throw new Error(`${error.message}: at rest ${JSON.stringify(box(control.atRest))}, now ${JSON.stringify(shownTooltips().map(box))}`);
            });
          };

          for (const control of controls) {
            xdotool("mousemove", ...onScreen(resting));
            await until(`no tooltip before ${control.name}`, () => shownTooltips().length === 0);
            await land(control, "a place with no title");
          }
          // from the control before (the first from the last, where the walk above left the pointer), its tooltip shown
          for (const [i, control] of controls.entries()) await land(control, controls.at(i - 1).name);
        }
      } finally {
        await started.close();
      }
    }
  } finally {
    await wm.stop();
  }
});
