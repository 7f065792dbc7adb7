// Typing and clicking in the program's own main window (WebKitGTK under Xvfb with openbox managing the screen):
// WebKitGTK passes keys on to the page one at a time, each once the page took the one before, and a pointer's events
// one at a time too, each once the page took the one before; keys and pointer events don't wait for each other. With
// the page's thread kept busy on purpose:
// - Describe is opened by a click on its button (or Ctrl+K) and a sentence typed at once: the keys typed after the
//   click come before its release or even before its press (and may run one of the window's keys), and all of them
//   land in Describe's field.
// - A name is typed into New Fixture's Manufacturer field, Model is clicked at once and typed into: every key lands in
//   the field it was typed into, at a person's pace and at a fast one.
import { after, before, test } from "node:test";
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

const skip = (!program && "LUMIKO_PROGRAM not set") || (missing.length > 0 && `missing ${missing.join(", ")}`);

// one program for both tests, its main window at the front
let wm = null;
let started = null;
let host = null;
let origin = [0, 0];
before(async () => {
  if (skip) return;
  wm = await startWindowManager();
  started = await startForChromium({ seed: true, chromium: false, mainWindow: "drawn", clearFirstRun: true });
  host = started.host;
  const win = mainWindowId();
  xdotool("windowactivate", "--sync", win);
  origin = windowOrigin(win);
});
after(async () => {
  await started?.close();
  await wm?.stop();
});

/** Moves the pointer into the middle of the element's box (at most 20 px into it from the left). */
async function pointAt(selector) {
  const box = await until(selector, () => pageBox(host, "main", selector));
  xdotool("mousemove", Math.round(origin[0] + box.x + Math.min(20, box.width / 2)), Math.round(origin[1] + box.y + box.height / 2));
}
/** Moves the pointer into the element's box and clicks there. */
async function clickAt(selector) {
  await pointAt(selector);
  xdotool("click", 1);
}

const DESCRIBE = ".describe-form input";
// F is also one of the window's keys
const SENTENCE = "four uplights along the back wall";

test("keys typed as Describe opens land in its field, however busy the page", { skip }, async () => {
  const tries = [
    { open: "click", busy: 0 },
    { open: "click", busy: 1500 },
    { open: "click", busy: 1500 },
    { open: "ctrl+k", busy: 1500 },
  ];
  const got = [];
  for (const { open, busy } of tries) {
    // Describe's field emptied and the bar closed, with the page at rest
    if ((await pageBox(host, "main", DESCRIBE)) === null) xdotool("key", "ctrl+k");
    await until("Describe's field", () => pageBox(host, "main", DESCRIBE));
    xdotool("key", "ctrl+a", "BackSpace", "Escape");
    await until("Describe closed", async () => (await pageBox(host, "main", ".describe-bar")) === null);

    await pointAt(".describe-button");
    if (busy > 0) assert.ok(await pageBusy(host, "main", scaled(busy)), "the page kept busy");
    if (open === "click") xdotool("click", 1);
    else xdotool("key", "ctrl+k");
    xdotool("type", "--delay", 12, SENTENCE);
    await until(`the sentence typed after ${open}`, async () => (await pageValue(host, "main", DESCRIBE))?.endsWith(" wall"));
    got.push({ open, busy, text: await pageValue(host, "main", DESCRIBE) });
  }
  assert.deepEqual(got, tries.map((t) => ({ ...t, text: SENTENCE })));
  xdotool("key", "ctrl+a", "BackSpace", "Escape");
  await until("Describe closed", async () => (await pageBox(host, "main", ".describe-bar")) === null);
});

test("keys typed before a click land in the field they were typed into, however busy the page", { skip }, async () => {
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
});
