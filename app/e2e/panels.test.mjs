// The main window's panels in Chromium through the loopback host, on the test
// build of the program (crash and problem reports go to a stand-in report
// service, usage analytics to a stand-in analytics service, updates to a
// stand-in HTTPS update server, all on 127.0.0.1): recording from a UDP
// sender, the recordings in the dock, playback with the transport and the DMX
// monitor, deleting and a capture import; the update capsule and dialog; the
// guide on a fresh home, the consent and crash prompts, the problem report;
// the settings dialog taking effect at once and kept across a new page and a
// restart. Under Xvfb the program's own WebKit windows are photographed: the
// guide card, the recordings dock during playback and the settings window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createSocket } from "node:dgram";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  freshHome,
  invoke,
  keepToasts,
  launchChromium,
  missingTools,
  openMainPage,
  pageClick,
  pageText,
  putAwayMainWindow,
  removeHome,
  runProgram,
  scaled,
  sendArtDmx,
  showMainWindow,
  startForChromium,
  startRecordingStandIn,
  startUpdateStandIn,
  startWithLoopbackHost,
  until,
  untilMainWindowDrawn,
} from "./lib.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS;
const skip = !program && "LUMIKO_TEST_PROGRAM not set";

const wait = (ms) => new Promise((r) => setTimeout(r, ms));
/** The report envelope's event. */
const envelopeEvent = (request) => JSON.parse(request.body.split("\n")[2]);

async function services() {
  const reports = await startRecordingStandIn();
  const analytics = await startRecordingStandIn();
  return {
    reports,
    analytics,
    env: {
      LUMIKO_TEST_REPORT_ADDRESS: `http://0123456789abcdef0123456789abcdef@127.0.0.1:${reports.port}/42`,
      LUMIKO_TEST_ANALYTICS_ADDRESS: `http://127.0.0.1:${analytics.port}`,
    },
    close: async () => {
      await reports.close();
      await analytics.close();
    },
  };
}

/**
 * The main window's page in Chromium, once the program's own window has drawn (so the DMX channel is this page's);
 * that window is put away unless `keepMainWindow`.
 */
async function openMain(host, context, { keepMainWindow = false } = {}) {
  const { page } = await openMainPage(context.browser(), host, { context, keepMainWindow });
  await page.waitForSelector("main[data-show]", { timeout: scaled(30000) });
  return page;
}

const status = async (host) => (await invoke(host, "get_status")).body;
const par = (n, name, universe, address) => ({
  id: `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`,
  name,
  fixtureId: "generic/par-rgb",
  modeId: "3ch",
  universe,
  address,
  position: [n - 2, 0, 0.5],
  rotation: [0, 0, 0],
});
const PARS = [par(1, "Par 1", 0, 1), par(2, "Par 2", 0, 1), par(3, "Far Par", 1, 1)];

/** Sets a range input's value as a drag does, then lets the pointer go. */
async function dragSlider(page, value) {
  await page.locator('input[aria-label="Position"]').evaluate((el, v) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, String(v));
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
  }, value);
}

/** Hovers a channel's cell of the DMX monitor and answers its tooltip's value line. */
async function monitorValue(page, channel) {
  const canvas = page.locator(".dmx-monitor canvas");
  const box = await canvas.boundingBox();
  const cell = (box.width - 40) / 32;
  const row = box.height / 16;
  const column = (channel - 1) % 32;
  const line = Math.floor((channel - 1) / 32);
  await page.mouse.move(box.x + 40 + cell * (column + 0.5) - 1, box.y + row * (line + 0.5));
  await page.mouse.move(box.x + 40 + cell * (column + 0.5), box.y + row * (line + 0.5));
  const value = page.locator(".dmx-tooltip-value");
  if ((await value.count()) === 0) {
    if (shots) await page.screenshot({ path: join(shots, "panels-debug-monitor.png") });
    console.log("monitor box", JSON.stringify(box));
    return null;
  }
  return value.textContent();
}

/** The visible top-level X windows with this exact title. */
function windowsTitled(title) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" }).split("\n").filter(Boolean);
  } catch {
    return []; // xdotool answers 1 when nothing matches
  }
}

function geometry(window) {
  const out = execFileSync("xdotool", ["getwindowgeometry", window], { encoding: "utf8" });
  const [, x, y] = out.match(/Position: (-?\d+),(-?\d+)/);
  const [, w, h] = out.match(/Geometry: (\d+)x(\d+)/);
  return { x: Number(x), y: Number(y), width: Number(w), height: Number(h) };
}

const canPhotograph = Boolean(shots && process.env.DISPLAY && missingTools(["xdotool", "import", "identify"]).length === 0);

/** A picture of one of the program's own windows (found by its title) in the screenshots folder. */
function photograph(title, file) {
  const [window] = windowsTitled(title);
  assert.ok(window, `a visible window titled ${title}`);
  const { x, y, width, height } = geometry(window);
  mkdirSync(shots, { recursive: true });
  // WebKit paints a new window a while after it maps: take pictures until one has more than a few colours.
  for (let tries = 0; ; tries++) {
    execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "+repage", join(shots, file)]);
    const colours = Number(execFileSync("identify", ["-format", "%k", join(shots, file)], { encoding: "utf8" }));
    if (colours > 16 || tries >= 40) break;
    execFileSync("sleep", ["0.5"]);
  }
  // and once more after a moment, when a resize has been painted whole
  execFileSync("sleep", ["2"]);
  execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "+repage", join(shots, file)]);
  return { x, y, width, height };
}

/** Clicks an element of the program's own main window (its WebKit page), waiting until it is there. */
async function clickInWindow(host, window, selector) {
  await until(async () => (await pageClick(host, window, selector)) === true, `${selector} in the ${window} window`);
}

test("recording from the sender, the recordings in the dock, playback with the transport and the monitor, delete and import", { skip, timeout: scaled(300_000) }, async () => {
  const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-panels-rec-${process.pid}`);
  removeHome(home);
  const svc = await services();
  const started = await startForChromium({ program, home, env: { ...freshHome(home), ...svc.env }, mainWindow: "loaded" });
  const { host, browser } = started;
  const sender = createSocket("udp4");
  let sending = null;
  try {
    // The program's own window draws for its take below; it is put away for the rest but its picture.
    const page = await openMain(host, await browser.newContext(), { keepMainWindow: canPhotograph });
    // The sender: channel 1 at 50 for the first part of the take, then at 200; channel 2 counts.
    let level = 50;
    let n = 0;
    sending = setInterval(() => void sendArtDmx(sender, (n++ % 255) + 1, 0, [level, n % 256, 0, 0]), 40);
    await until(async () => (await status(host)).node.universes.some((u) => u.portAddress === 0), "the node hears the sender");

    // A short take from the program's own window first, by clicks on its page, so that its own list (which reloads
    // after its own recordings) has one to show in the picture below.
    if (canPhotograph) {
      await clickInWindow(host, "main", ".record-button");
      await clickInWindow(host, "main", ".record-form button.primary");
      await until(async () => (await status(host)).recording?.frames >= 10, "frames recorded from the program's window");
      await clickInWindow(host, "main", ".record-button");
      await clickInWindow(host, "main", ".record-popover button.danger");
      await until(async () => (await status(host)).recording === null, "the program's window stopped its take");
      await putAwayMainWindow(host);
    }

    // Record, from the top bar's popover.
    await page.locator(".record-button").click();
    await page.locator('input[aria-label="Recording name"]').fill("Gala take");
    // The take lasts from the start click to the stop click: at least the 2.4 s waited below, and at most what
    // passes until its saved note shows, which a busy machine stretches.
    const clickedStart = Date.now();
    const toasts = await keepToasts(page);
    await page.locator('button:has-text("Start Recording")').click();
    await until(async () => (await status(host)).recording?.frames >= 10, "frames recorded");
    const startedAt = Date.now();
    await until(async () => Date.now() - startedAt > 1200, "the first part of the take");
    level = 200;
    await wait(1200);
    await page.locator(".record-button").click();
    await page.locator('.record-popover button:has-text("Stop")').click();
    await toasts.waitFor(/^Saved “Gala take” \(\d+ frames\)\.$/);
    const takeAtMost = Math.ceil((Date.now() - clickedStart) / 1000);
    clearInterval(sending);
    sending = null;

    // The dock lists it with its date, duration and size.
    await page.locator(".record-button").click();
    await page.locator('.record-popover button:has-text("All Recordings…")').click();
    const row = page.locator('.recordings tbody tr[data-file="Gala take.lumikorec"]');
    await row.waitFor();
    const cells = await row.locator("td").allTextContents();
    assert.equal(cells[0], "Gala take");
    assert.match(cells[1], /\d{4}/);
    const shown = /^(\d+):(\d\d)$/.exec(cells[2]);
    assert.ok(shown, `the duration ${cells[2]} reads m:ss`);
    const seconds = Number(shown[1]) * 60 + Number(shown[2]);
    assert.ok(seconds >= 2 && seconds <= takeAtMost, `the duration ${cells[2]} lies within 0:02 and ${takeAtMost} s`);
    assert.match(cells[3], /^\d+(\.\d)? (KB|B)$/);

    // Play: the transport shows; pause, then a slider release seeks once.
    await row.locator('button:has-text("Play")').click();
    await page.locator(".transport").waitFor();
    assert.equal((await status(host)).source, "replay");
    await page.locator('.transport button[aria-label="Pause"]').click();
    await until(async () => (await status(host)).playback?.playing === false, "paused");
    const duration = (await status(host)).playback.durationMs;
    await dragSlider(page, 600);
    await until(async () => Math.abs((await status(host)).playback.positionMs - 600) <= 10, "the seek to 0.6 s");
    // The monitor shows the replayed value at that time.
    await page.locator('.dock [role=tab]:has-text("DMX")').click();
    await page.locator(".dmx-monitor canvas").waitFor();
    await until(async () => (await monitorValue(page, 1)) === "50 (20%)", "channel 1 at 50 at 0.6 s");
    await page.locator('.dock [role=tab]:has-text("Recordings")').click();
    await dragSlider(page, duration - 200);
    await until(async () => Math.abs((await status(host)).playback.positionMs - (duration - 200)) <= 10, "the seek near the end");
    await page.locator('.dock [role=tab]:has-text("DMX")').click();
    await until(async () => (await monitorValue(page, 1)) === "200 (78%)", "channel 1 at 200 near the end");
    assert.match(await page.locator(".dock-status").textContent(), /^Art-Net 0:0:0/);
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: join(shots, "panels-playback-monitor.png") });
    }

    // The program's own window during the playback: its dock opened by clicks on its page, then photographed.
    if (canPhotograph) {
      await showMainWindow(host);
      await clickInWindow(host, "main", ".record-button");
      await clickInWindow(host, "main", ".record-popover .link-button");
      await until(async () => (await pageText(host, "main", ".dock .recordings tbody tr")) !== null, "the dock in the program's window");
      assert.notEqual(await pageText(host, "main", ".transport"), null);
      await wait(500);
      photograph("lumiko", "panels-webkit-playback-dock.png");
      await putAwayMainWindow(host);
    }

    await page.locator('.dock [role=tab]:has-text("Recordings")').click();
    // The playing recording can't be deleted; "Back to Live" ends the playback.
    assert.equal(await row.locator('button:has-text("Delete…")').isDisabled(), true);
    await page.locator('.transport button:has-text("Back to Live")').click();
    await page.locator(".transport").waitFor({ state: "detached" });
    assert.equal((await status(host)).source, "live");

    // A capture imported through the open dialog (the test answers it) is listed.
    const capture = join(home, "club.capture.jsonl");
    writeFileSync(
      capture,
      ['{"t":1000,"op":"ArtDmx","pa":0,"data":"ChQe"}', '[1500,"ArtDmx",0,"KDI8"]'].join("\n") + "\n",
    );
    const before = (await invoke(host, "list_recordings")).body.length;
    await page.evaluate(async (path) => {
      await fetch("/__test/file-dialog", { method: "POST", body: JSON.stringify({ answer: path }) });
    }, capture);
    const importToasts = await keepToasts(page);
    await page.locator('.dock button:has-text("Import Capture…")').click();
    await until(async () => (await invoke(host, "list_recordings")).body.length === before + 1, "the capture is imported");
    await importToasts.waitFor("Imported “club”.");
    await page.locator(".recordings tbody tr").filter({ hasText: "phase 0" }).waitFor();
    // Cancelling the dialog imports nothing.
    await page.evaluate(async () => {
      await fetch("/__test/file-dialog", { method: "POST", body: JSON.stringify({ answer: null }) });
    });
    await page.locator('.dock button:has-text("Import Capture…")').click();
    await wait(500);
    assert.equal((await invoke(host, "list_recordings")).body.length, before + 1);

    // Delete asks first; Keep keeps it; Delete removes it.
    await row.locator('button:has-text("Delete…")').click();
    await row.locator('button:has-text("Keep")').click();
    assert.equal(await row.count(), 1);
    await row.locator('button:has-text("Delete…")').click();
    await row.locator('button.danger:has-text("Delete")').click();
    await row.waitFor({ state: "detached" });
    assert.ok(!(await invoke(host, "list_recordings")).body.some((r) => r.file === "Gala take.lumikorec"));
  } finally {
    if (sending) clearInterval(sending);
    sender.close();
    await started.close();
    await svc.close();
  }
});

const updateSkip = skip || (missingTools(["minisign", "openssl", "python3"]).join(", ") || false);

test("the update capsule after 4 s, the dialog's notes, Update Now to Restart to Update; a skipped version stays skipped", { skip: updateSkip, timeout: scaled(300_000) }, async () => {
  const root = join(process.env.TMPDIR ?? "/tmp", `lumiko-panels-upd-${process.pid}`);
  removeHome(root);
  mkdirSync(root, { recursive: true });
  const server = await startUpdateStandIn(root, {
    version: "1.4.0",
    notes: "## New\n- a stage that follows the music\n- recordings with their music\n## Fixed\n- the DMX monitor's tooltip\n## Faster\n- Loading big shows",
  });
  // an install never replaces anything of the machine's: the target is the test's own file
  const updateEnv = { ...server.env, LUMIKO_TEST_INSTALL_TO: join(root, "installed", "lumiko") };
  const browser = await launchChromium();
  /**
   * Runs `body` with a page of a new browser context on the program started in `home`. The page's clock stands
   * still from the start (`body` moves it on with `page.clock.runFor`), and the page notes, by that clock, each
   * update check it asks for and the answer it got (`window.updateChecks`). `body` gets as well a promise of the
   * moment the page knew that updates are on: the menu's "Check for Updates…" turns on then, and the automatic
   * check's timer starts at once, by the standing clock.
   */
  const withProgram = async (home, body) => {
    const host = await startWithLoopbackHost(program, [], { ...freshHome(home), ...updateEnv }, { mainPageLater: true });
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
    try {
      await context.clock.install();
      await context.clock.pauseAt(Date.now() + 1000);
      await context.addInitScript(() => {
        window.updateChecks = [];
        const fetched = window.fetch;
        window.fetch = async (...args) => {
          const asked = new Headers(args[1]?.headers).get("Lumiko-Command") === "check_for_update";
          const check = asked ? { at: Date.now(), answer: undefined } : null;
          if (check) window.updateChecks.push(check);
          const response = await fetched(...args);
          if (check) check.answer = await response.clone().text();
          return response;
        };
      });
      const updatesOn = context.waitForEvent("request", {
        predicate: (r) => r.headers()["lumiko-command"] === "set_menu_state" && JSON.parse(r.postData() ?? "{}").state?.enabled?.["app:check-updates"] === true,
        timeout: scaled(60000),
      });
      updatesOn.catch(() => {}); // (awaited by `body`; a failure before that is the test's own)
      const main = await openMainPage(browser, host, { context });
      await main.page.waitForSelector("main[data-show]", { state: "attached", timeout: scaled(30000) });
      await body(main.page, host, updatesOn);
    } finally {
      await context.close();
      await host.stop();
    }
  };
  /** The update checks the page asked for so far: when, by its clock, and what each was answered. */
  const checksOf = (page) => page.evaluate(() => window.updateChecks.map((c) => ({ ...c })));
  try {
    // The capsule comes by itself 4 s after the start, by the page's clock; its dialog shows the notes; Skip drops
    // the offer.
    const skipHome = join(root, "skip");
    await withProgram(skipHome, async (page, host, updatesOn) => {
      await updatesOn;
      const start = await page.evaluate(() => Date.now());
      await page.clock.runFor(3999);
      assert.deepEqual(await checksOf(page), [], "no update check before 4 s");
      await page.clock.runFor(1);
      assert.deepEqual((await checksOf(page)).map((c) => c.at - start), [4000]);
      await page.clock.resume();
      const capsule = page.locator(".update-capsule");
      await capsule.waitFor({ timeout: scaled(30000) });
      assert.equal(await capsule.getAttribute("aria-label"), "Update to 1.4.0");
      await capsule.click();
      const dialog = page.locator(".update-dialog");
      await dialog.waitFor();
      const headings = await dialog.locator(".update-section h4 > span:not(.update-count)").allTextContents();
      assert.deepEqual(headings, ["New", "Improved", "Fixed"]);
      assert.equal(await dialog.locator(".note-new .update-count").textContent(), "2");
      assert.match(await dialog.textContent(), /A stage that follows the music/);
      await dialog.locator('button:has-text("Skip This Version")').click();
      await dialog.waitFor({ state: "detached" });
      assert.equal(await capsule.count(), 0);
    });
    // The next start offers nothing: the page's own check is answered "nothing" and no capsule comes.
    await withProgram(skipHome, async (page, host, updatesOn) => {
      assert.deepEqual(await invoke(host, "check_for_update", { manual: false }), { status: 200, body: null });
      await updatesOn;
      await page.clock.runFor(4000);
      await page.waitForFunction(() => window.updateChecks.length === 1 && window.updateChecks[0].answer !== undefined, null, { timeout: scaled(30000) });
      assert.equal((await checksOf(page))[0].answer, "null");
      assert.equal(await page.locator(".update-capsule").count(), 0);
    });

    // Update Now downloads with progress, then offers "Restart to Update".
    await withProgram(join(root, "download"), async (page, host, updatesOn) => {
      await updatesOn;
      await page.clock.runFor(4000);
      await page.clock.resume();
      await page.locator(".update-capsule").click({ timeout: scaled(30000) });
      const dialog = page.locator(".update-dialog");
      await dialog.locator('button:has-text("Update Now")').click();
      await dialog.locator('button:has-text("Restart to Update")').waitFor({ timeout: scaled(60000) });
      assert.equal(await page.evaluate(() => localStorage.getItem("lumiko-updating-to")), "1.4.0");
      await dialog.locator('button:has-text("Later")').click();
      assert.equal(await page.locator(".update-capsule.ready").getAttribute("aria-label"), "Restart to update to 1.4.0");
    });
  } finally {
    await browser.close();
    await server.stop();
    removeHome(root);
  }
});

test("the guide on a fresh home, consent and crash prompts, the problem report, and the settings kept", { skip, timeout: scaled(400_000) }, async () => {
  const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-panels-guide-${process.pid}`);
  removeHome(home);
  const svc = await services();
  const env = { ...freshHome(home), ...svc.env };
  const browser = await launchChromium();
  const sender = createSocket("udp4");
  try {
    let host = await startWithLoopbackHost(program, [], env);
    try {
      // The program's own window shows the guide on the fresh home.
      if (canPhotograph) {
        await untilMainWindowDrawn(host);
        await until(async () => (await pageText(host, "main", ".guide-card")) !== null, "the guide card in the program's window");
        await wait(1000);
        photograph("lumiko", "panels-webkit-guide.png");
      }
      const context = await browser.newContext();
      const page = await openMain(host, context);
      const card = page.locator(".guide-card");
      await card.waitFor();
      assert.equal(await card.locator(".guide-step.current").textContent(), "1Venue");
      assert.deepEqual((await status(host)).guide, { done: [], dismissed: false });
      // on the empty stage the guide alone offers the import and Add Fixtures, in the middle: no empty-show card under it
      assert.equal(await page.locator(".viewport-corner.centered .guide-card").count(), 1);
      assert.equal(await page.locator(".empty-card").count(), 0);

      // The sender makes "connect" done, and it is stored.
      let n = 0;
      const sending = setInterval(() => void sendArtDmx(sender, (n++ % 255) + 1, 0, [255, 0, 0]), 50);
      try {
        await until(async () => (await status(host)).guide?.done.includes("connect"), "connect stored as done");

        // Two pars at one address of universe 1, and one on universe 2, which nothing sends: the overview lists the
        // two under Shared addresses; the guide's Play step counts the third, and selecting it says why.
        await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures }), "seed"), PARS);
        const shared = page.locator(".inspector .shared-address");
        await shared.waitFor();
        assert.equal(await shared.innerText().then((t) => t.replace(/\s+/g, " ")), "Par 1, Par 2 U1 · 1–3");
        await card.locator(".guide-warning", { hasText: "1 fixture gets nothing: select it to see why." }).waitFor();
        await page.locator(".light-row", { hasText: "Far Par" }).click();
        await card.locator(".guide-reason", { hasText: "Far Par: SoundSwitch isn't sending Universe 2." }).waitFor();
        await page.locator(".fixture-panel .warning", { hasText: "SoundSwitch isn't sending Universe 2." }).waitFor();
      } finally {
        clearInterval(sending);
      }
      assert.match(await card.locator(".guide-step").first().textContent(), /Connect/);

      // Dismiss hides it; Get Started brings it back.
      await card.locator('button[aria-label="Close"]').click();
      await card.waitFor({ state: "detached" });
      assert.equal((await status(host)).guide.dismissed, true);
      await page.locator('button[aria-label="More"]').click();
      await page.locator('[role=menu] button:has-text("Get Started")').click();
      await card.waitFor();

      // The consent prompt: Share stores the answer and the analytics stand-in hears the session start.
      const prompt = page.locator(".prompt-card");
      assert.match(await prompt.textContent(), /Help improve lumiko\?/);
      await prompt.locator('button:has-text("Share")').click();
      await prompt.waitFor({ state: "detached" });
      assert.equal((await status(host)).analyticsConsent, true);
      await until(() => svc.analytics.requests.some((r) => r.body.includes("session_start")), "the session start at the analytics stand-in");

      // The problem report: nothing to send while blank; sent with the e-mail in its own field.
      await page.locator('button[aria-label="More"]').click();
      await page.locator('[role=menu] button:has-text("Report a Problem…")').click();
      const report = page.locator(".problem-report");
      await report.waitFor();
      assert.equal(await report.locator('button:has-text("Send Report")').isDisabled(), true);
      await report.locator("textarea").fill("   ");
      assert.equal(await report.locator('button:has-text("Send Report")').isDisabled(), true);
      // a press beside the dialog keeps a written description
      await report.locator("textarea").fill("The beams froze after I switched shows.");
      await page.mouse.click(5, 400);
      assert.equal(await report.count(), 1);
      await report.locator('input[type="email"]').fill("  dj@example.org ");
      const toasts = await keepToasts(page);
      await report.locator('button:has-text("Send Report")').click();
      await toasts.waitFor("Thanks, your report was sent.");
      const sent = envelopeEvent(svc.reports.requests.at(-1));
      assert.deepEqual(sent.user, { email: "dj@example.org" });
      assert.equal(JSON.stringify(sent).split("dj@example.org").length, 2, "the e-mail only in its field");
      assert.match(JSON.stringify(sent), /The beams froze after I switched shows\./);

      // Settings: each change takes effect at once.
      await page.locator('button[aria-label="More"]').click();
      await page.locator('[role=menu] button:has-text("Settings…")').click();
      const settings = page.locator(".settings-dialog");
      await settings.waitFor();
      // no tray here, so no switch to keep running in the notification area
      assert.equal(await settings.locator("text=Keep running in the notification area").count(), 0);
      // the library credit and its link stand apart
      const credit = settings.locator(".credit");
      const [words, link] = [await credit.locator("span").boundingBox(), await credit.locator("button").boundingBox()];
      assert.ok(link.x >= words.x + words.width + 4 || link.y >= words.y + words.height, JSON.stringify({ words, link }));
      await settings.getByLabel("Units").selectOption("imperial");
      assert.deepEqual(await settings.getByLabel("Move step").locator("option").allTextContents(), ['1"', '6"', "1'"]);
      await settings.getByLabel("Move step").selectOption("0.1524");
      await settings.getByLabel("Turn step").selectOption("45");
      await settings.getByLabel("Stage quality").selectOption("low");
      await settings.getByLabel("Interface size").selectOption("1.25");
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--ui-zoom").trim()), "1.25");
      await settings.getByRole("switch", { name: "Send crash reports automatically" }).click();
      await until(async () => (await status(host)).crashReportsConsent === true, "crash-report consent stored");
      await settings.getByRole("switch", { name: "Share anonymous usage stats" }).click();
      await until(async () => (await status(host)).analyticsConsent === false, "analytics consent withdrawn");
      await settings.getByLabel("Language").selectOption("de");
      await page.locator('.settings-dialog h2:has-text("Einstellungen")').waitFor();
      await page.keyboard.press("Escape");
      await settings.waitFor({ state: "detached" });
      assert.match(await page.locator(".topbar").textContent(), /./);

      // A new page keeps the local ones.
      const { page: fresh } = await openMainPage(browser, host, { context, language: null });
      await fresh.waitForSelector("main[data-show]", { timeout: scaled(30000) });
      const stored = await fresh.evaluate(() => ({
        language: localStorage.getItem("lumiko-language"),
        units: localStorage.getItem("lumiko-units"),
        zoom: localStorage.getItem("lumiko-ui-zoom"),
        snap: JSON.parse(localStorage.getItem("lumiko-snap")),
        quality: localStorage.getItem("lumiko-stage-quality"),
        title: document.querySelector('button[aria-label="Mehr"]') !== null,
      }));
      assert.deepEqual(stored, { language: "de", units: "imperial", zoom: "1.25", snap: { step: 0.1524, angle: 45 }, quality: "low", title: true });
      await fresh.close();
      await page.close();
    } finally {
      await host.stop();
    }

    // After a restart the back end's ones come back in the status.
    host = await startWithLoopbackHost(program, [], env, { mainPageLater: true });
    try {
      const s = await status(host);
      assert.equal(s.analyticsConsent, false);
      assert.equal(s.crashReportsConsent, true);
      assert.deepEqual(s.guide.done, ["connect", "lights"]);
    } finally {
      await host.stop();
    }

    // A pending crash: with the analytics answered, the footer asks, and Send reaches the report stand-in.
    writeFileSync(join(home, "data", "app.lumiko", "stats.json"), JSON.stringify({ consent: false, installId: null, revision: 1, crashReports: null }));
    const crashed = await runProgram(program, [], { ...env, LUMIKO_TEST_FAULT: "segv" }, { timeout: scaled(60000) });
    assert.equal(crashed.signal, "SIGSEGV", crashed.output);
    host = await startWithLoopbackHost(program, [], env, { mainPageLater: true });
    try {
      const { page } = await openMainPage(browser, host);
      const prompt = page.locator(".prompt-card");
      await prompt.waitFor({ timeout: scaled(30000) });
      assert.match(await prompt.textContent(), /lumiko hit a problem last time\./);
      const before = svc.reports.requests.length;
      const toasts = await keepToasts(page);
      await prompt.locator('button:has-text("Send")').last().click();
      await toasts.waitFor("Thanks, the crash report was sent.");
      assert.equal(svc.reports.requests.length, before + 1);
      assert.equal(envelopeEvent(svc.reports.requests.at(-1)).exception.values[0].value, "SIGSEGV: invalid memory access at 0x0");
      assert.equal((await status(host)).pendingCrash, false);
      await prompt.waitFor({ state: "detached" });

      // The settings window: opened by open_settings, 460 wide, inside the work area; photographed.
      if (canPhotograph) {
        await invoke(host, "open_settings");
        await until(() => windowsTitled("Settings").length > 0, "the settings window shows");
        await wait(1000);
        const where = photograph("Settings", "panels-webkit-settings.png");
        assert.equal(where.width, 460);
        const screen = execFileSync("xdotool", ["getdisplaygeometry"], { encoding: "utf8" }).trim().split(/\s+/).map(Number);
        assert.ok(where.x >= 0 && where.y >= 0 && where.x + where.width <= screen[0] && where.y + where.height <= screen[1], JSON.stringify(where));
      }
    } finally {
      await host.stop();
    }
  } finally {
    sender.close();
    await browser.close();
    await svc.close();
    removeHome(home);
  }
});
