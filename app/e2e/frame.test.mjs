// The main window's frame in Chromium through the loopback host: the shows
// menu creates, renames, switches, duplicates and deletes shows with its
// questions and refusals; the connection status turns live while a sender
// sends DMX, lists its universe, and goes back when it stops, while nothing
// else in the top bar moves; the frame in German and French at the window's
// smallest size keeps its texts whole, and a first run's guide card and usage
// prompt leave each other's buttons free.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { invokeFromPage, openMainPage, scaled, sendArtDmx, startForChromium } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS;

/** The main window's page, English, once its show is there. */
async function openMain(host, browser) {
  const { page } = await openMainPage(browser, host, { viewport: { width: 1280, height: 720 } });
  await page.waitForSelector("main[data-show]", { timeout: scaled(20000) });
  return page;
}

/** A command sent as another page of the main window would send it. */
const invoke = (page, command, args) => invokeFromPage(page, command, args, "frame-test");

const showButton = (page) => page.locator(".shows-button");
const activeName = (page) => page.locator(".shows-button .shows-title").textContent();

/**
 * Where the top bar's buttons other than the status sit: the camera views before it, the record button's right edge
 * (its running time grows it leftward) and the buttons after it.
 */
const barPlaces = (page) =>
  page.evaluate(() => {
    const left = (selector) => [...document.querySelectorAll(selector)].map((el) => Math.round(el.getBoundingClientRect().left));
    const record = document.querySelector(".record-button")?.getBoundingClientRect();
    return { views: left(".camera-button"), record: record && Math.round(record.right), after: left(".describe-button, .more-menu > button") };
  });

async function openMenu(page) {
  await showButton(page).click();
  await page.waitForSelector("[role=menu][aria-label=Shows]");
}

async function menuItem(page, name) {
  return page.locator(`[role=menu] button:has-text("${name}")`);
}

async function nameDialog(page, title, expectedInitial, name, action) {
  const dialog = page.locator(`[role=dialog][aria-label="${title}"]`);
  await dialog.waitFor();
  const input = dialog.locator("input:not([type=radio])").first();
  assert.equal(await input.inputValue(), expectedInitial);
  // The name field has the focus with its text selected: typing replaces it.
  await page.keyboard.type(name);
  assert.equal(await input.inputValue(), name);
  await dialog.locator(`button:has-text("${action}")`).click();
  await dialog.waitFor({ state: "detached" });
}

test("the shows menu creates, renames, switches, duplicates and deletes shows", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    const page = await openMain(host, browser);
    assert.equal(await activeName(page), "My venue");
    assert.equal(await showButton(page).getAttribute("aria-label"), "Show My venue");
    assert.match(await page.locator(".shows-subtitle").textContent(), /0 fixtures$/);

    // With the only show, "Delete…" is disabled and says why.
    await openMenu(page);
    const del = await menuItem(page, "Delete…");
    assert.equal(await del.isDisabled(), true);
    assert.equal(await del.getAttribute("title"), "This is the only show");
    // Escape closes the menu and gives the focus back to the button.
    await page.keyboard.press("Escape");
    await page.waitForSelector("[role=menu]", { state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.className), "shows-button");

    // New show: proposed "New Show", created and made active.
    await openMenu(page);
    await (await menuItem(page, "New Show…")).click();
    await nameDialog(page, "New Show", "New Show", "Club", "Create");
    await page.waitForFunction(() => document.querySelector(".shows-button .shows-title")?.textContent === "Club");
    const afterCreate = (await invoke(page, "get_status", {})).body;
    assert.deepEqual(afterCreate.shows.map((s) => s.name), ["My venue", "Club"]);

    // Rename the active show.
    await openMenu(page);
    await (await menuItem(page, "Rename…")).click();
    await nameDialog(page, "Rename Show", "Club", "Gala 4", "Rename");
    await page.waitForFunction(() => document.querySelector(".shows-button .shows-title")?.textContent === "Gala 4");

    // Duplicate: without a show named "Gala" the copy of "Gala 4" is "Gala 4 2"; the note says recordings stay.
    await openMenu(page);
    await (await menuItem(page, "Duplicate…")).click();
    const dup = page.locator('[role=dialog][aria-label="Duplicate Show"]');
    await dup.waitFor();
    assert.equal(await dup.locator("input").inputValue(), "Gala 4 2");
    assert.match(await dup.textContent(), /Recordings aren't copied\./);
    await dup.locator('button:has-text("Duplicate")').click();
    await dup.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelector(".shows-button .shows-title")?.textContent === "Gala 4 2");

    // Switch back to the first show from the list; the active one carries the check.
    await openMenu(page);
    const items = page.locator("[role=menu] [role=menuitemradio]");
    assert.deepEqual(await items.allTextContents(), ["My venue", "Gala 4", "✓Gala 4 2"]);
    await items.nth(0).click();
    await page.waitForFunction(() => document.querySelector(".shows-button .shows-title")?.textContent === "My venue");
    assert.equal((await invoke(page, "get_status", {})).body.shows.length, 3);

    // While recording, other shows, "New Show…", "Duplicate…" and "Delete…" are disabled; "Rename…" is not.
    assert.equal((await invoke(page, "start_recording", { name: "Take", created: "2026-01-01T00:00:00.000Z" })).status, 200);
    await page.waitForFunction(() => document.querySelector("main") !== null);
    await openMenu(page);
    // the page hears of the recording with the next status record (every 500 ms, later on a busy machine)
    await page.waitForFunction(
      () => [...document.querySelectorAll("[role=menu] button")].find((b) => b.textContent?.includes("Gala 4"))?.disabled === true,
      null,
      { timeout: scaled(10000) },
    );
    for (const name of ["Gala 4", "New Show…", "Duplicate…", "Delete…"]) {
      const item = page.locator(`[role=menu] button:has-text("${name}")`).first();
      assert.equal(await item.isDisabled(), true, name);
      assert.equal(await item.getAttribute("title"), "Stop recording first", name);
    }
    assert.equal(await (await menuItem(page, "Rename…")).isDisabled(), false);
    await page.keyboard.press("Escape");
    await invoke(page, "stop_recording", {});
    await page.waitForTimeout(400);

    // Delete: the question names the show and asks about its recordings; a refusal stays in the dialog.
    await openMenu(page);
    await (await menuItem(page, "Delete…")).click();
    const ask = page.locator('[role=dialog][aria-label="Delete “My venue”?"]');
    await ask.waitFor();
    assert.match(await ask.textContent(), /This can't be undone\./);
    assert.match(await ask.textContent(), /Also delete its 1 recording/);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Cancel");
    assert.equal((await invoke(page, "start_recording", { name: "Take 2", created: "2026-01-01T00:00:00.000Z" })).status, 200);
    await ask.locator('button:has-text("Delete Show")').click();
    await ask.locator("[role=alert]").waitFor();
    assert.equal(await ask.locator("[role=alert]").textContent(), "Stop recording before changing shows.");
    await invoke(page, "stop_recording", {});
    await ask.locator("input[type=checkbox]").check();
    await ask.locator('button:has-text("Delete Show")').click();
    await ask.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelector(".shows-button .shows-title")?.textContent !== "My venue");
    const afterDelete = (await invoke(page, "get_status", {})).body;
    assert.deepEqual(afterDelete.shows.map((s) => s.name), ["Gala 4", "Gala 4 2"]);
  } finally {
    await started.close();
  }
});

test("the connection status follows a sender of DMX", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  const sender = createSocket("udp4");
  let sending = null;
  try {
    const page = await openMain(host, browser);
    const button = page.locator("button.conn");
    await page.waitForFunction(() => document.querySelector("button.conn")?.classList.contains("conn-warn"), null, { timeout: scaled(10000) });
    assert.equal(await button.getAttribute("aria-label"), "SoundSwitch not found");
    const places = await barPlaces(page);
    assert.equal(places.views.length, 5, "the camera views are buttons at this width");

    // A sender sends universe 3 (port address 2) at about 30 frames a second.
    let sequence = 0;
    sending = setInterval(() => void sendArtDmx(sender, (sequence = (sequence % 255) + 1), 2, [255, 0, 128, 7]), 33);
    await page.waitForFunction(() => document.querySelector("button.conn")?.classList.contains("conn-live"), null, { timeout: scaled(10000) });
    assert.match(await button.getAttribute("aria-label"), /^Connected to /);
    assert.equal(await button.locator(".conn-short").textContent(), "Live");
    assert.deepEqual(await barPlaces(page), places, "the status changed; nothing else in the bar moved");
    // A recording's running time widens the record button, leftward into the bar's free room.
    assert.equal((await invoke(page, "start_recording", { name: "Bar", created: "2026-01-01T00:00:00.000Z" })).status, 200);
    await page.locator(".record-time").waitFor();
    const recording = await barPlaces(page);
    assert.deepEqual({ views: recording.views, after: recording.after }, { views: places.views, after: places.after }, "recording; only the record button grew");
    assert.equal(recording.record, places.record);
    assert.equal((await invoke(page, "stop_recording", {})).status, 200);
    await page.locator(".record-time").waitFor({ state: "detached" });

    // The details list the universe it sends.
    await button.click();
    const details = page.locator('[role=dialog][aria-label="Connection details"]');
    await details.waitFor();
    assert.match(await details.locator(".conn-title").textContent(), /^Live from /);
    await details.locator("summary").click();
    const universe = details.locator("li[data-port='2']");
    await universe.waitFor();
    assert.match(await universe.textContent(), /^Universe 3 · Art-Net 0:0:2 · \d+ fps · 3 ch on$/);

    // Escape closes the details; once the sender stops the status goes back.
    await page.keyboard.press("Escape");
    await details.waitFor({ state: "detached" });
    clearInterval(sending);
    sending = null;
    await page.waitForFunction(() => document.querySelector("button.conn")?.classList.contains("conn-warn"), null, { timeout: scaled(10000) });
    assert.equal(await button.locator(".conn-short").textContent(), "No Signal");
    assert.deepEqual(await barPlaces(page), places, "back to No Signal; nothing else in the bar moved");
    await button.click();
    await details.waitFor();
    await details.locator("summary").click();
    assert.match(await details.locator("li[data-port='2']").textContent(), /^Universe 3 · Art-Net 0:0:2 · idle \d+ s ago · 3 ch on$/);
  } finally {
    if (sending) clearInterval(sending);
    sender.close();
    await started.close();
  }
});

test("the frame in German and French at the smallest window keeps its texts whole", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    for (const language of ["de", "fr"]) {
      const { page, context } = await openMainPage(browser, host, { language, viewport: { width: 960, height: 620 } });
      await page.waitForSelector("main[data-show]", { timeout: scaled(20000) });
      await page.waitForSelector(".shows-button");
      assert.equal(await page.evaluate(() => document.documentElement.lang), language);
      // Open the connection details so their texts are measured too.
      await page.locator("button.conn").click();
      await page.locator(".conn-details summary").click();
      await page.waitForTimeout(300);
      if (shots) {
        mkdirSync(shots, { recursive: true });
        await page.screenshot({ path: join(shots, `frame-${language}-960x620.png`) });
      }
      // No text of the bar, the panels or the details is cut: every element that clips or ellipsises its text fits it.
      const cut = await page.evaluate(() => {
        const out = [];
        for (const el of document.querySelectorAll(".topbar *, .sidebar *, .inspector *, .conn-details *")) {
          if (!(el instanceof HTMLElement) || el.offsetParent === null || el.children.length > 0) continue;
          if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) {
            const style = getComputedStyle(el);
            if (style.overflowX !== "visible" || style.textOverflow === "ellipsis") out.push(el.textContent);
          }
        }
        // Nothing of the bar runs past the window's right edge.
        for (const el of document.querySelectorAll(".topbar button, .topbar select")) {
          const r = el.getBoundingClientRect();
          if (r.width > 0 && r.right > window.innerWidth) out.push(`past the edge: ${el.textContent}`);
        }
        return out;
      });
      assert.deepEqual(cut, [], `${language}: cut texts`);
      // A first run: the guide card and the usage prompt share the stage, and neither covers the other's buttons.
      await page.keyboard.press("Escape");
      await page.locator(".guide-card").waitFor();
      await page.locator(".prompt-card").waitFor();
      const covered = await page.evaluate(() =>
        [...document.querySelectorAll(".guide-card button, .prompt-card button")].flatMap((b) => {
          const r = b.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return hit && b.contains(hit) ? [] : [`${b.textContent} under ${hit?.className}`];
        }),
      );
      assert.deepEqual(covered, [], `${language}: covered buttons`);
      await context.close();
    }
  } finally {
    await started.close();
  }
});
