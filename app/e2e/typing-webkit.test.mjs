// Typing and clicking in the program's own main window (WebKitGTK under Xvfb with openbox managing the screen):
// WebKitGTK passes keys on to the page one at a time, each once the page took the one before, while a click goes at
// once. With the page's thread kept busy on purpose, a name is typed into New Fixture's Manufacturer field, Model is
// clicked at once and typed into: every key lands in the field it was typed into, at a person's pace and at a fast
// one.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  mainWindowId,
  missingTools,
  pageBox,
  pageBusy,
  pageClick,
  pageValue,
  scaled,
  startForChromium,
  startWindowManager,
  until as untilTruthy,
  windowOrigin,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const missing = missingTools(["openbox", "xdotool", "xwininfo"]);
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
const until = (what, check, seconds = 60) => untilTruthy(check, what, seconds);

const MAKER = 'input[id$="-manufacturer"]';
const MODEL = 'input[id$="-model"]';

test("keys typed before a click land in the field they were typed into, however busy the page", { skip: (!program && "LUMIKO_PROGRAM not set") || (missing.length > 0 && `missing ${missing.join(", ")}`) }, async () => {
  const wm = await startWindowManager();
  let started = null;
  try {
    started = await startForChromium({ seed: true, chromium: false, mainWindow: "drawn", clearFirstRun: true });
    const { host } = started;
    const win = mainWindowId();
    xdotool("windowactivate", "--sync", win);
    const [left, top] = windowOrigin(win);
    /** Moves the pointer into the element's box and clicks there. */
    const clickAt = async (selector) => {
      const box = await until(selector, () => pageBox(host, "main", selector));
      xdotool("mousemove", Math.round(left + box.x + Math.min(20, box.width / 2)), Math.round(top + box.y + box.height / 2));
      xdotool("click", 1);
    };

    // "+" → "Create a Fixture…" → "Par / uplight", 8 channels, "Edit a Copy": New Fixture
    await until("the lights panel's +", () => pageClick(host, "main", ".sidebar .panel-actions button"));
    await until("Create a Fixture…", () => pageClick(host, "main", '[role="menuitem"]', "Create a Fixture…"));
    await until("Par / uplight", () => pageClick(host, "main", "button", "Par / uplight"));
    await clickAt(".modal .count-field");
    xdotool("key", "ctrl+a");
    xdotool("type", "8");
    await until("the channels typed", async () => (await pageValue(host, "main", ".modal .count-field")) === "8");
    await until("Edit a Copy", () => pageClick(host, "main", "button", "Edit a Copy"));
    await until("New Fixture's fields", () => pageBox(host, "main", MODEL));

    for (const delay of [60, 5]) {
      // both fields emptied with the page at rest
      for (const field of [MAKER, MODEL]) {
        await clickAt(field);
        xdotool("key", "ctrl+a", "BackSpace");
        await until(`${field} emptied`, async () => (await pageValue(host, "main", field)) === "");
      }
      await clickAt(MAKER);
      // The page is busy from now on, longer than the typing takes: the keys wait in WebKit while the click is on
      // its way.
      assert.ok(await pageBusy(host, "main", scaled(3000)), "the page kept busy");
      xdotool("type", "--delay", delay, "Stagehand");
      await clickAt(MODEL);
      xdotool("type", "--delay", delay, "Wash 14");
      await until(`Model typed into at ${delay} ms a key`, async () => (await pageValue(host, "main", MODEL))?.endsWith("14"));
      assert.deepEqual(
        { maker: await pageValue(host, "main", MAKER), model: await pageValue(host, "main", MODEL) },
        { maker: "Stagehand", model: "Wash 14" },
        `at ${delay} ms a key`,
      );
    }
  } finally {
    await started?.close();
    await wm.stop();
  }
});
