// Crafted GDTF descriptions near the 16 MiB cap, converted while the page
// keeps drawing and answering: the test build against the stand-in service,
// whose GDTF Share rows 101 and 102 serve the crafted archives the test
// writes under their names. In the program's own WebKitGTK window (its own
// scheme) a download of each: the page's scripts run while the conversion
// runs (the page marks each conversion's start and end in its performance
// timeline, and a script that finds a start without its end ran in between).
// In the main page in Chromium the same for a picked file, and the page draws
// animation frames between the marks. A conversion on the page's thread would
// hold every script and frame until it ends. First, a download whose dialog is
// closed while it converts: nothing of it is saved, and the next download
// (converted after it, in the same worker, when jobs waited for each other) is
// taken while it is not. Last, a file of 16 KB whose description is 16 MiB of
// U+0001, a character XML forbids, downloaded in the window and picked in
// Chromium: the program refuses it in words rather than answer 96 MiB of JSON
// text for the page to read and convert.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { controlCharactersArchive, craftedArchive, craftedDescription, DESCRIPTION_CAP, LARGEST_CONVERTED } from "./gdtf-archives.mjs";
import {
  answerFileDialog,
  clickWhenShown,
  invoke,
  openMainPage,
  pageText,
  removeHome,
  scaled,
  standInEnvironment,
  startForChromium,
  startServiceStandIn,
  untilPageText,
} from "./lib.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;
const have = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
const missing = ["openssl", "python3"].filter((t) => !have(t));
const skip = !program ? "LUMIKO_TEST_PROGRAM not set" : !process.env.DISPLAY ? "no display" : missing.length ? `missing: ${missing.join(", ")}` : false;

const START = "lumiko:fixture-conversion-start";
const END = "lumiko:fixture-conversion-end";
const REFUSED = "This fixture can't be used: its wheel “Colors” has 280000 slots, more than a DMX channel can select (65536), so the file is damaged.";
// A description XML can't hold, downloaded and picked.
const NOT_GDTF = "GDTF Share sent a file that isn't a GDTF fixture.";
const NOT_XML = "Couldn't import it: this GDTF file is damaged (its description holds characters XML doesn't allow)";

/** The page's conversion marks: how many conversions started and ended, and the last start and end (page time). */
function conversions(marks) {
  const starts = marks.filter((m) => m.name === START).map((m) => m.start);
  const ends = marks.filter((m) => m.name === END).map((m) => m.start);
  return { started: starts.length, ended: ends.length, start: starts.at(-1), end: ends.at(-1) };
}

/**
 * Runs `work` (which starts one conversion), asking the page for its marks again and again until the conversion has
 * ended; answers whether an answer came while it ran, and the last marks.
 */
async function watchConversion(readMarks, work, what) {
  const before = conversions(await readMarks());
  await work();
  let answeredWhileConverting = false;
  const deadline = Date.now() + scaled(180_000);
  for (;;) {
    const now = conversions(await readMarks());
    if (now.started > before.started && now.started > now.ended) answeredWhileConverting = true;
    if (now.ended > before.ended && now.started === now.ended) return { answeredWhileConverting, ...now };
    if (Date.now() > deadline) throw new Error(`${what}: the conversion never ended (${JSON.stringify(now)})`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test("crafted GDTF descriptions convert while the page draws and answers", { skip, timeout: scaled(300_000) }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-crafted-gdtf-"));
  const samples = join(root, "samples");
  mkdirSync(samples);
  const refused = craftedArchive();
  const converted = craftedArchive(LARGEST_CONVERTED);
  for (const options of [{}, LARGEST_CONVERTED]) assert.ok(Buffer.byteLength(craftedDescription(options)) < DESCRIPTION_CAP);
  // The stand-in serves rid 101 and 102 from these names.
  writeFileSync(join(samples, "Robe lighting s.r.o.@BMFL Spot@cannot assign 0 to frost function.gdtf"), converted);
  writeFileSync(join(samples, "allWorking.gdtf"), refused);
  const picked = join(root, "crafted.gdtf");
  writeFileSync(picked, refused);
  // The stand-in serves rid 103 ("XML Broken") from this name.
  writeFileSync(join(samples, "XMLBroken.gdtf"), controlCharactersArchive());
  const pickedControls = join(root, "controls.gdtf");
  writeFileSync(pickedControls, controlCharactersArchive());
  const standIn = await startServiceStandIn(join(root, "stand-in"), samples);
  const started = await startForChromium({ program, env: standInEnvironment(join(root, "home"), standIn), mainWindow: "drawn", clearFirstRun: true });
  const { host, browser } = started;
  const timing = async () => {
    const r = await fetch(`${host.origin}/__test/page-act`, {
      method: "POST",
      headers: { Cookie: `lumiko-token=${host.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ window: "main", timing: true }),
    });
    assert.equal(r.status, 200);
    return JSON.parse(await r.json()).marks;
  };
  const click = (selector, text) => clickWhenShown(host, "main", selector, text);
  const until = (selector, ok, what) => untilPageText(host, "main", selector, ok, what, 180);
  const openShare = async () => {
    // "+" is clicked again until its menu shows: a click while the page still starts up may open none
    const deadline = Date.now() + scaled(60_000);
    while (!(await pageText(host, "main", '[role="menu"]'))?.includes("Find on GDTF Share…")) {
      if (Date.now() > deadline) throw new Error("the Add menu never opened");
      await click('button[aria-label="Add"]');
      await new Promise((r) => setTimeout(r, 500));
    }
    await click('[role="menuitem"]', "Find on GDTF Share…");
    await until(".share-status", (s) => s.startsWith("4 fixtures · updated"), "the list");
  };
  const download = async (row, heading) => {
    await click(".share-row", row);
    await until(".share-detail h3", (s) => s === heading, `${heading}'s detail`);
    await click(".share-detail button", "Download");
  };
  const mine = async () => (await invoke(host, "list_user_fixtures")).body.fixtures.map((f) => f.model);
  try {
    await t.test("in the program's window: a download whose dialog closes while it converts saves nothing", async () => {
      await openShare();
      const before = conversions(await timing());
      await download("BMFL SpotGDTF · Manuf.31–34 ch", "Robe lighting s.r.o. BMFL Spot");
      let now = before;
      const deadline = Date.now() + scaled(120_000);
      while (now.started === before.started) {
        if (Date.now() > deadline) throw new Error("the download's conversion never started");
        await new Promise((r) => setTimeout(r, 20));
        now = conversions(await timing());
      }
      assert.ok(now.started > now.ended, `the conversion (about two seconds) ended before the dialog could close: ${JSON.stringify(now)}`);
      await click('.new-fixture button[aria-label="Close"]');
      // the next download is taken (its file refused), and the closed dialog's fixture is not among the user's
      await openShare();
      await download("Alpha Spot QWO 800GDTF · User24 ch", "Clay Paky Alpha Spot QWO 800");
      await until(".new-fixture-share .error", (s) => s === REFUSED, "the next download's refusal");
      assert.deepEqual(await mine(), []);
      await click('.new-fixture button[aria-label="Close"]');
    });

    await t.test("in the program's window: downloads from GDTF Share", async () => {
      await openShare();
      for (const [row, heading, done, what] of [
        ["Alpha Spot QWO 800GDTF · User24 ch", "Clay Paky Alpha Spot QWO 800", [".new-fixture-share .error", (s) => s === REFUSED], "the refusal"],
        ["BMFL SpotGDTF · Manuf.31–34 ch", "Robe lighting s.r.o. BMFL Spot", [".match", (s) => s.includes("Crafted Spot")], "the converted fixture"],
      ]) {
        const seen = await watchConversion(timing, () => download(row, heading), what);
        t.diagnostic(`${what}: conversion ${Math.round(seen.end - seen.start)} ms`);
        await until(...done, what);
        assert.ok(seen.answeredWhileConverting, `${what}: the page answered no script while the conversion ran`);
      }
      await click('.new-fixture button[aria-label="Close"]');
      await openShare();
      await click(".share-row-name", "XML Broken");
      await until(".share-detail h3", (s) => s === "Broken Lights XML Broken", "XML Broken's detail");
      await click(".share-detail button", "Download");
      const said = await until(".new-fixture-share .error", (s) => s !== "", "the refusal of a description XML can't hold");
      if (process.env.LUMIKO_SCREENSHOTS)
        execFileSync("import", ["-window", "root", join(process.env.LUMIKO_SCREENSHOTS, "crafted-gdtf-not-xml.png")]);
      assert.equal(said, NOT_GDTF);
    });

    await t.test("in the main page in Chromium: a picked file", async () => {
      const { page, context, problems } = await openMainPage(browser, host);
      await page.evaluate(() => {
        const frames = (window.__frames = []);
        const frame = () => {
          frames.push(performance.now());
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      await page.getByRole("button", { name: "Add", exact: true }).first().click();
      await page.getByRole("menuitem", { name: "Add Fixtures…" }).click();
      const dialog = page.getByRole("dialog", { name: "Add Fixtures" });
      await dialog.waitFor();
      const marks = () => page.evaluate(() => performance.getEntriesByType("mark").map((e) => ({ name: e.name, start: e.startTime })));
      await answerFileDialog(context, host, picked);
      const seen = await watchConversion(marks, () => dialog.getByRole("button", { name: "Import a Fixture…" }).click(), "the picked file");
      await dialog.getByText(REFUSED).waitFor({ timeout: scaled(60_000) });
      const drawn = await page.evaluate(([start, end]) => window.__frames.filter((f) => f > start && f < end).length, [seen.start, seen.end]);
      t.diagnostic(`the picked file: conversion ${Math.round(seen.end - seen.start)} ms, ${drawn} animation frames meanwhile`);
      assert.ok(seen.answeredWhileConverting, "the page answered no script while the conversion ran");
      assert.ok(drawn > 0, "the page drew no animation frame while the conversion ran");
      await answerFileDialog(context, host, pickedControls);
      await dialog.getByRole("button", { name: "Import a Fixture…" }).click();
      await dialog.getByText(NOT_XML).waitFor({ timeout: scaled(60_000) });
      assert.deepEqual(problems, []);
    });
  } finally {
    await started.close();
    await standIn.stop();
    removeHome(root);
  }
});
