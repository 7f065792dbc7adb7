// The mini stage page (mini.html) in headless Chromium through the loopback
// host, with the real program's mini window opened from the tray (a watcher
// stand-in on a private bus, under dbus-run-session and Xvfb) so that the
// window shows the stage: pinning shows the drag strip and the status's
// miniPinned, the preset keys switch views, a stored camera pose is applied
// and a bad one ignored, and a save of the active show reloads the stage
// while a save of another show does not.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, scaled, startForChromium, until, untilMainWindowDrawn } from "./lib.mjs";
import { closeAsWindowManager, startWatcher, trayShown, visibleWindows, wait, windowClient } from "./tray.js";
import { restingCameraPose } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-mini-shots-"));
const skip = !program ? "LUMIKO_PROGRAM not set" : !bus ? "no private session bus (run under dbus-run-session)" : false;

const KEY = "lumiko-mini-camera";
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-3);

test("the mini stage page: pin, views, stored camera and reloads", { skip, timeout: scaled(200_000) }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-mini-home-"));
  const watcher = await startWatcher();
  const started = await startForChromium({ home, env: { ...freshHome(home), DBUS_SESSION_BUS_ADDRESS: bus }, mainWindow: "loaded" });
  const { host, browser } = started;
  try {
    // The program in the tray with its mini window open: the window "mini" shows the stage.
    const main = await windowClient(browser, host, "main", []);
    await until(() => trayShown(main), "the icon is shown");
    await untilMainWindowDrawn(host);
    closeAsWindowManager(visibleWindows()[0]);
    await until(async () => visibleWindows().length === 0, "the main window is put away");
    await watcher.ask("activate 1200 10");
    await until(async () => visibleWindows().length === 1, "the mini window opens");
    // Pinned, so that the real window stays open whatever happens to its focus.
    assert.equal((await main.invoke("set_mini_pinned", { pinned: true })).body.miniPinned, true);
    await main.invoke("set_mini_pinned", { pinned: false });

    const context = await browser.newContext({ viewport: { width: 480, height: 360 } });
    await context.addCookies([{ name: "lumiko-token", value: host.token, url: host.origin }]);
    const page = await context.newPage();
    const loads = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/__ipc/invoke") && r.headers()["lumiko-command"] === "load_show") loads.push(r.postData());
    });
    const problems = [];
    page.on("pageerror", (e) => problems.push(String(e)));

    // What the storage holds when the page starts (leaving a page stores its own pose, so it is put in before each load).
    const storeBeforeLoad = (value) => page.addInitScript(([key, text]) => localStorage.setItem(key, text), [KEY, JSON.stringify(value)]);

    // A stored pose with a two-element position is ignored: the default camera stays.
    await storeBeforeLoad({ position: [9, 9], target: [0, 0, 0] });
    await page.goto(host.url("/mini.html"));
    await page.waitForSelector("main.mini[data-show]", { timeout: scaled(30000) });
    await page.waitForFunction(() => window.lumikoStage !== undefined);
    const defaultPose = await page.evaluate(() => window.lumikoStage.cameraPose());
    assert.ok(!near(defaultPose.position.slice(0, 2), [9, 9]), `the bad pose was not applied: ${JSON.stringify(defaultPose)}`);

    // A good stored pose is applied when the page starts.
    const pose = { position: [4, 3, 6], target: [0, 1, -2] };
    await storeBeforeLoad(pose);
    await page.reload();
    await page.waitForFunction(() => window.lumikoStage !== undefined);
    const applied = await page.evaluate(() => window.lumikoStage.cameraPose());
    assert.ok(near(applied.position, pose.position) && near(applied.target, pose.target), JSON.stringify(applied));

    // The preset keys: "3" looks from above, "1" from the front; the pose is kept when the camera rests.
    await page.waitForSelector("main.mini[data-show]", { timeout: scaled(30000) });
    // (A key starts the camera's glide at once, as the page takes it; the glide lasts as many frames as it draws.)
    await page.keyboard.press("3");
    const above = await restingCameraPose(page);
    assert.ok(above.position[1] > 8, JSON.stringify(above));
    await page.keyboard.press("1");
    const front = await restingCameraPose(page);
    assert.ok(front.position[1] < 3, JSON.stringify(front));
    await page.keyboard.press("Control+3"); // with Control it is not a view key: the camera stays where it stands
    const still = await page.evaluate(() => ({ resting: window.lumikoStage.cameraResting, pose: window.lumikoStage.cameraPose() }));
    assert.deepEqual(still, { resting: true, pose: front });
    await until(async () => {
      const kept = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), KEY);
      return kept && kept.position[1] < 3;
    }, "the front pose is stored once the camera rests");

    // Pinning shows the drag strip and the status says so; unpinning takes it away.
    await page.mouse.move(240, 180);
    const pin = page.getByRole("button", { name: "Keep on screen" });
    assert.equal(await page.locator(".mini-drag").count(), 0);
    await pin.click();
    await page.waitForSelector(".mini-drag[title='Drag to move']");
    assert.equal(await pin.getAttribute("aria-pressed"), "true");
    assert.equal(await pin.getAttribute("title"), "Pinned: stays on screen");
    assert.equal((await main.invoke("get_status")).body.miniPinned, true);
    writeFileSync(join(shots, "mini-page-pinned.png"), await page.screenshot());
    await pin.click();
    await page.waitForSelector(".mini-drag", { state: "detached" });
    assert.equal((await main.invoke("get_status")).body.miniPinned, false);

    // The camera buttons are there while the pointer is over the window.
    assert.deepEqual(
      await page.locator(".mini-cameras button").evaluateAll((b) => b.map((e) => e.title)),
      ["Front view (1)", "Wide view (2)", "Top view (3)", "Side view (4)"],
    );

    // Saving the active show reloads it; saving another show does not.
    const status = (await main.invoke("get_status")).body;
    const active = status.activeShow;
    const made = await main.invoke("create_show", { name: "Other room", stage: null });
    assert.equal(made.status, 200, JSON.stringify(made.body));
    const other = made.body.shows.find((s) => s.name === "Other room").id;
    await main.invoke("switch_show", { id: active });
    await until(async () => (await page.getAttribute("main.mini", "data-show")) === active, "back on the active show");
    await wait(1500);
    const stored = (await main.invoke("load_show", { id: active })).body;
    const before = loads.length;
    await main.invoke("save_show", { id: other, show: stored });
    await wait(1500);
    assert.equal(loads.length, before, "a save of another show does not reload");
    await main.invoke("save_show", { id: active, show: stored });
    await until(async () => loads.length === before + 1, "a save of the active show reloads it");
    assert.ok(loads.at(-1).includes(active));
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
    watcher.stop();
  }
});
