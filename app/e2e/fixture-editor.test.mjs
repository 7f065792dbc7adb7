// The fixture editor end to end: the real program through the loopback host
// and a page on its origin that opens the editor as the main window does. A
// new fixture starts in the New Fixture dialog from a fitted Generic par,
// is edited (mode renamed, channels added, moved by keys and by pointer, a
// pasted channel list, the strobe limit, the problems followed to their
// fields) and saved into the user's fixtures, where it stays across a
// restart; edited again it keeps its ids; a copy of the Generic spot gets a
// pulse row, a gobo slot and its wheel laid out by hand and evenly again.
// Bad input: blank names, two red channels, a save that fails, closing with
// changes and a profile read from a manual. A large GDTF fixture's channel
// table fits its pane in German at 960 × 620 and in English at 1280 × 720 and
// 1440 × 900, each row's parts beside each other at its top.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildTestPage, openMainPage, openTestPage, scaled, startForChromium } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-fixture-editor-shots-"));

const openPage = (browser, host, pageDir) =>
  openTestPage(browser, host, pageDir, "fixture-editor", "__lumikoEditor", { viewport: { width: 1280, height: 860 } });

const open = (page, start) => page.evaluate((s) => window.__lumikoEditor.open(s), start);
const result = (page) => page.evaluate(() => window.__lumikoEditor.result());
const userProfile = (page, id) => page.evaluate((i) => window.__lumikoEditor.userProfile(i), id);
const activeId = (page) => page.evaluate(() => document.activeElement?.id ?? "");
const row = (page, key) => page.locator(`[data-row="${key}"]`);
const functionOf = (page, key) => row(page, key).locator(".function-choice").inputValue();

async function untilSaved(page) {
  await page.waitForFunction(() => window.__lumikoEditor.result().saved !== null, null, { timeout: scaled(20000) });
  return (await result(page)).saved;
}

/** Drags an element's centre to another element's centre in small steps. */
async function drag(page, from, to) {
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 12 });
  await page.mouse.up();
}

test("the fixture editor makes, edits and copies fixtures", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const pageDir = await buildTestPage("fixture-editor.html");
  const started = await startForChromium({ mainWindow: "away" });
  const { browser, home } = started;
  let { host } = started;
  try {
    let { page, problems } = await openPage(browser, host, pageDir);

    // ---- New Fixture: a par with 9 channels starts from the Generic RGBW par's 8-channel mode
    await open(page, { kind: "new" });
    await page.getByRole("button", { name: "Par / uplight" }).click();
    await page.getByLabel("Channels", { exact: true }).fill("9");
    const match = page.locator(".match").first();
    await match.getByText("Generic RGBW par").waitFor();
    assert.match(await match.innerText(), /8 channels \(dimmer, RGBW, strobe, programs, speed\)/);
    assert.match(await match.innerText(), /Closest has 8 channels; 1 that lumiko doesn't draw added at the end\./);
    await page.screenshot({ path: join(shots, "fixture-editor-new-fixture.png") });
    await match.getByRole("button", { name: "Edit a Copy" }).click();
    await page.getByRole("heading", { name: "New Fixture" }).waitFor();
    await row(page, "0:8").waitFor();
    assert.equal(await functionOf(page, "0:0"), "dimmer");

    // blank names: saving jumps to them, and the things to fix follow each one
    await page.getByRole("button", { name: "Save Fixture" }).click();
    await page.getByText("Give it a manufacturer").waitFor();
    await page.getByText("Give it a model name").waitFor();
    assert.match(await activeId(page), /-manufacturer$/);
    await page.getByRole("button", { name: "2 things to fix" }).click();
    assert.match(await activeId(page), /-manufacturer$/);
    await page.keyboard.type("Acme");
    await page.getByRole("button", { name: "1 thing to fix" }).click();
    assert.match(await activeId(page), /-model$/);
    await page.keyboard.type("Par Nine");
    await page.locator(".things-to-fix").waitFor({ state: "detached" });

    // the quick test "Red" turns the result red; a focused row solos its channel
    await page.getByRole("radio", { name: "Red" }).click();
    await page.getByText("Result: rgb(255, 0, 0)").waitFor();
    await row(page, "0:2").locator(".function-choice").focus();
    await page.waitForFunction(() => {
      const m = /Result: rgb\((\d+), (\d+), (\d+)\)/.exec(document.querySelector(".tester-result-text")?.textContent ?? "");
      return m !== null && Number(m[1]) === 0 && Number(m[2]) === 255 && Number(m[3]) < 128;
    });
    assert.equal(await page.getByRole("radio", { name: "As set" }).getAttribute("aria-checked"), "true");

    // rename the mode in place
    await page.getByRole("tab", { name: /9 channels/ }).click();
    await page.getByLabel("Mode name").fill("Stage");
    await page.keyboard.press("Enter");
    await page.getByRole("tab", { name: /Stage/ }).waitFor();

    // add a channel, move it up with the keyboard, and drag the dimmer down by pointer
    await page.getByRole("button", { name: "Add Channel" }).click();
    await row(page, "0:9").waitFor();
    assert.equal(await functionOf(page, "0:9"), "warmWhite");
    await row(page, "0:9").locator(".drag-handle").focus();
    await page.keyboard.press("ArrowUp");
    assert.equal(await functionOf(page, "0:8"), "warmWhite");
    assert.equal(await page.evaluate(() => document.activeElement?.closest("tr")?.dataset.row), "0:8");
    await drag(page, row(page, "0:0").locator(".drag-handle"), row(page, "0:2").locator(".channel-number"));
    assert.deepEqual(
      await Promise.all(["0:0", "0:1", "0:2"].map((k) => functionOf(page, k))),
      ["red", "green", "dimmer"],
    );

    // the strobe limit moves with the arrow keys
    const strobeRow = row(page, "0:5");
    assert.equal(await strobeRow.locator(".function-choice").inputValue(), "strobe");
    const edge = strobeRow.getByRole("slider", { name: "End of Nothing" });
    assert.equal(await edge.getAttribute("aria-valuenow"), "9");
    await edge.focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    assert.equal(await edge.getAttribute("aria-valuenow"), "12");

    // pixels, and a channel list pasted into their block
    await page.getByRole("button", { name: "Pixels", exact: true }).click();
    await row(page, "1:0").waitFor();
    await page.locator('[data-block="1"]').getByRole("button", { name: "Paste channel list…" }).click();
    await page.getByRole("textbox", { name: "Channel list" }).fill("1 Dimmer\n2 Red\n3 Green\n4 Blue");
    await page.getByRole("button", { name: "Use These Channels" }).click();
    assert.deepEqual(await Promise.all(["1:0", "1:1", "1:2", "1:3"].map((k) => functionOf(page, k))), ["dimmer", "red", "green", "blue"]);
    await page.screenshot({ path: join(shots, "fixture-editor.png") });

    await page.getByRole("button", { name: "Save Fixture" }).click();
    const made = await untilSaved(page);
    assert.match(made.id, /^user\/acme-par-nine-[0-9a-z]{4}$/);
    assert.deepEqual(made.modes.map((m) => [m.id, m.name]), [["42ch", "Stage"]]);
    assert.equal(made.modes[0].strobeOffMax, 12);
    assert.equal(made.user.revision, 1);
    const file = join(home, "data", "app.lumiko", "fixtures", `${made.id.slice("user/".length)}.json`);
    assert.ok(existsSync(file), file);
    assert.equal(JSON.parse(readFileSync(file, "utf8")).id, made.id);
    assert.deepEqual(problems, []);

    // ---- after a restart the fixture is in the library; edited again it keeps its ids
    host = await started.restart();
    ({ page, problems } = await openPage(browser, host, pageDir));
    const stored = await userProfile(page, made.id);
    assert.ok(stored, "the saved fixture is in the user layer after a restart");
    await open(page, { kind: "edit", id: made.id });
    await page.getByRole("heading", { name: "Edit Fixture" }).waitFor();
    await page.locator("summary", { hasText: "Notes" }).click();
    await page.getByLabel("Description").fill("Nine channels and pixels");
    await page.getByRole("button", { name: "Save Changes" }).click();
    const edited = await untilSaved(page);
    assert.equal(edited.id, made.id);
    assert.deepEqual(edited.modes.map((m) => m.id), made.modes.map((m) => m.id));
    assert.equal(edited.user.revision, made.user.revision + 1);
    assert.equal(edited.description, "Nine channels and pixels");

    // ---- two red channels warn and still save
    await open(page, { kind: "edit", id: made.id });
    await row(page, "0:1").locator(".function-choice").selectOption("red");
    await page.getByText("Channel 2 is also Red: lumiko reads only channel 2.").waitFor();
    await page.getByText("Channel 1 is also Red: lumiko reads only channel 2.").waitFor();
    assert.equal(await page.locator(".things-to-fix").count(), 0);

    // a save that fails leaves the editor open with the draft as it was
    const folder = join(home, "data", "app.lumiko", "fixtures");
    renameSync(folder, `${folder}.away`);
    writeFileSync(folder, "not a folder");
    await page.getByRole("button", { name: "Save Changes" }).click();
    await page.getByText(/^Couldn't save it: .+/).waitFor();
    assert.equal((await result(page)).saved, null);
    assert.equal(await functionOf(page, "0:1"), "red");
    rmSync(folder);
    renameSync(`${folder}.away`, folder);
    await page.getByRole("button", { name: "Save Changes" }).click();
    const twoReds = await untilSaved(page);
    assert.deepEqual(twoReds.modes[0].blocks[0].channels.slice(0, 2), ["red", "red"]);

    // closing after an edit asks first; a profile read from a manual asks without one
    await open(page, { kind: "edit", id: made.id });
    await page.getByLabel("Model").fill("Par Ten");
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByText("Discard changes?").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Keep Editing");
    await page.keyboard.press("Escape");
    await page.getByText("Discard changes?").waitFor({ state: "detached" });
    assert.equal(await page.getByLabel("Model").inputValue(), "Par Ten");
    await page.getByRole("button", { name: "Close" }).click();
    await page.getByRole("button", { name: "Discard" }).click();
    assert.equal((await result(page)).closed, true);

    await open(page, { kind: "read", id: made.id, checks: [{ mode: 0, channel: 3, why: "Is channel 3 the dimmer?" }] });
    await page.getByText("Check: Is channel 3 the dimmer?").waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByText("Discard changes?").waitFor();
    await page.getByRole("button", { name: "Discard" }).click();

    // ---- a copy of the Generic spot: a pulse row, a gobo slot, the wheel by hand and even again
    await open(page, { kind: "copy", id: "generic/spot" });
    const shutter = row(page, "0:4");
    await shutter.getByRole("button", { name: "Strobe 16–131" }).click();
    await shutter.getByLabel("Does").selectOption("pulse");
    const pulseEdge = shutter.getByRole("slider", { name: "End of Pulse" }).first();
    assert.equal(await pulseEdge.getAttribute("aria-valuenow"), "131");
    const track = await shutter.locator(".range-track").boundingBox();
    const handle = await pulseEdge.boundingBox();
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(track.x + track.width * (100 / 256), handle.y + handle.height / 2, { steps: 8 });
    await page.mouse.up();
    const moved = Number(await pulseEdge.getAttribute("aria-valuenow"));
    assert.ok(moved >= 95 && moved <= 103, `the pulse row ends at ${moved}`);

    const gobo = row(page, "0:6");
    assert.equal(await gobo.locator(".function-choice").inputValue(), "gobo");
    const slotsBefore = await gobo.locator(".wheel-slot").count();
    await gobo.getByRole("button", { name: "Add Slot" }).click();
    assert.equal(await gobo.locator(".wheel-slot").count(), slotsBefore + 1);
    await gobo.getByLabel(`Gobo wheel (fixed) slot ${slotsBefore} picture`).selectOption("snowflake");
    assert.equal(await gobo.locator(".gobo-thumb").count(), slotsBefore + 1);
    await gobo.getByRole("button", { name: "Even ranges" }).click();
    await gobo.getByText(`${slotsBefore + 1} slots × 14 values each, from 0, then spins`).waitFor();
    await gobo.getByRole("button", { name: "Set each range by hand" }).click();
    await gobo.getByRole("group", { name: "Gobo wheel (fixed) values" }).waitFor();
    await gobo.getByRole("button", { name: "Even ranges" }).click();
    await gobo.getByText(/slots × 14 values each/).waitFor();
    await page.getByLabel("Manufacturer").fill("Acme");
    await page.getByLabel("Model").fill("Spot Copy");
    await page.getByRole("button", { name: "Save Fixture" }).click();
    const spot = await untilSaved(page);
    const pulse = spot.shutter["head.strobe"].find((r) => r.kind === "pulse" && r.from === 16);
    assert.ok(pulse, JSON.stringify(spot.shutter["head.strobe"]));
    assert.equal(pulse.to, moved);
    assert.equal(spot.wheels.gobo.slots[slotsBefore].pattern, "snowflake");
    assert.deepEqual(problems, []);
    assert.ok(readdirSync(folder).some((f) => f.startsWith("acme-spot-copy-")));
  } finally {
    await started.close();
    rmSync(pageDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});

test("the Fixtures tab's add menu opens New Fixture and the editor in the main window, in German at 960 × 620", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    const { page, problems } = await openMainPage(browser, host, { language: "de", viewport: { width: 960, height: 620 } });
    await page.waitForSelector("main[data-show]", { timeout: scaled(20000) });
    await page.locator(".sidebar").getByRole("button", { name: "Hinzufügen" }).click();
    await page.getByRole("menuitem", { name: "Scheinwerfer anlegen…" }).click();
    await page.getByRole("heading", { name: "Neuer Scheinwerfer" }).waitFor();
    await page.getByRole("button", { name: "Par / Uplight" }).click();
    await page.getByLabel("Kanäle", { exact: true }).fill("9");
    await page.getByText("Der nächste hat 8 Kanäle; 1, die lumiko nicht zeichnet, am Ende hinzugefügt.").waitFor();
    await page.screenshot({ path: join(shots, "fixture-editor-new-fixture-de-960x620.png") });
    await page.getByRole("button", { name: "Kopie bearbeiten" }).first().click();
    await page.locator(".fixture-editor .channel-table").waitFor();
    await page.locator(".fixture-preview canvas").waitFor();
    await page.waitForTimeout(800);
    await page.screenshot({ path: join(shots, "fixture-editor-de-960x620.png") });
    // no value bar cuts a part's label or values: a part too narrow shows none, and its bar lists every part whole
    const bars = await page.locator(".fixture-editor .range-bar").evaluateAll((all) =>
      all.map((bar) => ({
        cut: [...bar.querySelectorAll(".range-row:not([data-cut])")].filter((p) => p.scrollWidth > p.clientWidth + 0.5).map((p) => p.textContent),
        hidden: bar.querySelectorAll(".range-row[data-cut]").length,
        listed: bar.querySelectorAll(".range-legend li").length,
        parts: bar.querySelectorAll(".range-row").length,
      })),
    );
    assert.ok(bars.length > 0, "the editor shows value bars");
    for (const bar of bars) {
      assert.deepEqual(bar.cut, [], JSON.stringify(bars));
      assert.equal(bar.listed, bar.hidden > 0 ? bar.parts : 0, JSON.stringify(bars));
    }
    // the dialog stays inside the window
    const box = await page.locator(".fixture-editor").boundingBox();
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 960 && box.y + box.height <= 620, JSON.stringify(box));
    // nothing changed yet: Escape closes it at once
    await page.locator(".fixture-editor .modal-head h2").click();
    await page.keyboard.press("Escape");
    await page.locator(".fixture-editor").waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
  }
});

/**
 * Geometry of the shown channel table: what sticks out of its scrolling pane, texts cut (a list's shown text wider
 * than its box, a text clipped or ended with an ellipsis), and each row whose function is not at its top or whose
 * number, handle, values or actions do not start beside it.
 */
function channelTableFaults() {
  const pane = document.querySelector(".fixture-editor .channel-table-wrap");
  const box = pane.getBoundingClientRect();
  const faults = [];
  if (pane.scrollWidth > pane.clientWidth + 1) faults.push(`the table is ${pane.scrollWidth} px wide in a pane of ${pane.clientWidth} px`);
  // the channels of each fault of a row
  const rows = new Map();
  const rowFault = (what, channel) => rows.set(what, [...(rows.get(what) ?? []), channel]);
  for (const row of pane.querySelectorAll(".channel-row")) {
    const channel = row.querySelector(".channel-number").textContent;
    const choice = row.querySelector(".function-choice").getBoundingClientRect();
    // a row as tall as its list of wheel slots still names its channel at its top
    if (choice.top - row.getBoundingClientRect().top > 8) rowFault("its function is not at the top of its row", channel);
    const beside = (what, el) => {
      // a cell's text where it is drawn, not the cell around it
      const range = document.createRange();
      range.selectNodeContents(el);
      const r = el.children.length === 0 ? range.getBoundingClientRect() : el.getBoundingClientRect();
      const y = r.top + r.height / 2;
      if (y < choice.top || y > choice.bottom) rowFault(`its ${what} is not beside the top of its function`, channel);
    };
    beside("number", row.querySelector(".channel-number"));
    beside("handle", row.querySelector(".drag-handle"));
    for (const button of row.querySelectorAll(".row-actions button")) {
      beside("action", button);
      if (button.getBoundingClientRect().right > box.right + 0.5) rowFault("an action lies outside the pane", channel);
    }
    const values = row.querySelector(".values-cell").firstElementChild;
    const first = values?.querySelector("li, .range-track, input, button, p") ?? values;
    if (first && Math.abs(first.getBoundingClientRect().top - choice.top) > 8) rowFault("its values do not start beside its function", channel);
  }
  for (const [what, channels] of rows) faults.push(`${what}: channels ${[...new Set(channels)].join(", ")}`);
  for (const el of pane.querySelectorAll("*")) {
    if (el.getClientRects().length === 0) continue;
    const style = getComputedStyle(el);
    if (el.tagName === "SELECT") {
      // as wide as the list would draw itself to show its chosen text whole
      const alone = el.cloneNode(false);
      alone.append(el.selectedOptions[0]?.cloneNode(true) ?? "");
      alone.style.cssText = "position:absolute;visibility:hidden;width:auto;max-width:none;min-width:0";
      el.parentElement.append(alone);
      if (alone.getBoundingClientRect().width > el.getBoundingClientRect().width + 0.5) faults.push(`the list shows "${alone.textContent}" cut`);
      alone.remove();
    } else if (el.children.length === 0 && el.textContent.trim() !== "" && style.overflowX !== "visible" && el.scrollWidth > el.clientWidth + 1) {
      faults.push(`"${el.textContent}" is cut`);
    }
  }
  return [...new Set(faults)];
}

const gdtfSamples = join(process.env.LUMIKO_SHARED_DATA ?? join(import.meta.dirname, "../../../shared/data"), "gdtf-samples");
test("a large GDTF fixture's channel table fits its pane, each row's parts side by side at its top", {
  skip: !program ? "LUMIKO_PROGRAM not set" : !existsSync(gdtfSamples) && `no GDTF samples at ${gdtfSamples} (set LUMIKO_SHARED_DATA)`,
}, async () => {
  mkdirSync(shots, { recursive: true });
  const samples = gdtfSamples;
  // its standard mode: 41 channels, a colour wheel of 15 slots, gobo wheels with pictures, German texts longer still
  const bmfl = join(samples, "Robe lighting s.r.o.@BMFL Spot@cannot assign 0 to frost function.gdtf");
  // (unzip takes its archive for a zip bomb: its maker's packer lets parts overlap)
  const read = "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('description.xml').decode())";
  const description = execFileSync("python3", ["-c", read, bmfl], { encoding: "utf8", maxBuffer: 64 << 20 });
  const pageDir = await buildTestPage("fixture-editor.html");
  const started = await startForChromium({ mainWindow: "away" });
  const faults = {};
  try {
    for (const [language, width, height] of [
      ["de", 960, 620],
      ["en", 1280, 720],
      ["en", 1440, 900],
    ]) {
      const { page, problems, context } = await openTestPage(started.browser, started.host, pageDir, "fixture-editor", "__lumikoEditor", {
        viewport: { width, height },
        language,
      });
      await page.evaluate((xml) => window.__lumikoEditor.openGdtf(xml), description);
      await page.locator('.channel-row[data-pos="40"]').waitFor();
      await page.screenshot({ path: join(shots, `fixture-editor-gdtf-${language}-${width}x${height}.png`) });
      faults[`${language} ${width} × ${height}`] = await page.evaluate(channelTableFaults);
      assert.deepEqual(problems, []);
      await context.close();
    }
    assert.deepEqual(faults, { "de 960 × 620": [], "en 1280 × 720": [], "en 1440 × 900": [] });
  } finally {
    await started.close();
    rmSync(pageDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
