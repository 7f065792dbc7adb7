// The tray icon on a private session bus (run under dbus-run-session and Xvfb):
// a StatusNotifierWatcher and host stand-in records the item's registration,
// reads its properties and menu, clicks it open and chooses its menu entries.
// The real program's mini stage (WebKitGTK) opens beside the click and draws
// the active show lit by Art-Net from a UDP sender; closing the main window
// as a window manager does leaves the program in the tray; "Open lumiko"
// brings the main window back; "Quit lumiko" ends the program with code 0 and
// a running recording finished. Without a bus, or once the tray host has gone,
// closing the main window ends the program. Pictures go to the screenshots.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, scaled, startForChromium, until, untilMainWindowDrawn } from "./lib.mjs";
import { UNIVERSE, colourShift, frame, readPng } from "./fixture-visuals.js";
import { sendDmx } from "./stage.js";
import { closeAsWindowManager, geometry, shot, startWatcher, trayShown, visibleWindows, windowClient, shades, untilPageShows } from "./tray.js";

const program = process.env.LUMIKO_PROGRAM;
const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-tray-shots-"));
const skip = !program ? "LUMIKO_PROGRAM not set" : !bus ? "no private session bus (run under dbus-run-session)" : false;

test("the tray item, the mini stage and menu-bar mode on a private bus", { skip, timeout: scaled(400_000) }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-tray-home-"));
  const watcher = await startWatcher();
  // The show with one fixture of each category, saved through the program itself.
  const started = await startForChromium({ home, env: { ...freshHome(home), DBUS_SESSION_BUS_ADDRESS: bus }, seed: true, mainWindow: "loaded" });
  const { host, browser } = started;
  try {
    // The item registers under a name of its own and carries its attributes and menu.
    const registered = await watcher.event("registered");
    assert.match(registered.service, /^org\.kde\.StatusNotifierItem-\d+-1$/);
    const props = await watcher.ask("props");
    assert.equal(props.Id, "lumiko");
    assert.equal(props.Title, "lumiko");
    assert.equal(props.Status, "Active");
    assert.equal(props.Category, "ApplicationStatus");
    assert.equal(props.ItemIsMenu, false);
    assert.equal(props.ToolTip.title, "lumiko");
    assert.equal(props.Menu, "/MenuBar");
    assert.deepEqual(
      props.IconPixmap.map((p) => [p.width, p.height, p.bytes]),
      [16, 22, 24, 32, 48].map((s) => [s, s, s * s * 4]),
    );
    const menu = await watcher.ask("layout");
    assert.deepEqual(
      menu.map((e) => [e.type, e.label ?? null]),
      [
        ["standard", "Open lumiko"],
        ["separator", null],
        ["standard", "Quit lumiko"],
      ],
    );

    const main = await windowClient(browser, host, "main", ["lumiko://stage-visible"]);
    const mini = await windowClient(browser, host, "mini", ["lumiko://stage-visible"]);
    await until(() => trayShown(main), "the status says the icon is shown");
    await untilMainWindowDrawn(host);

    // Closing the main window as a window manager does leaves the program in the tray.
    const [mainWindow] = visibleWindows();
    assert.ok(mainWindow, "the main window is on screen");
    closeAsWindowManager(mainWindow);
    await until(async () => visibleWindows().length === 0, "the main window is put away");
    await until(async () => (await main.stageVisible()).at(-1) === false, "the main page hears its stage is hidden");
    assert.equal(host.child.exitCode, null, "the program keeps running");

    // A left click on the icon opens the mini stage beside it (the screen is 1280 x 800: kept inside).
    await watcher.ask("activate 1200 10");
    const [miniWindow] = await until(async () => visibleWindows().length === 1 && visibleWindows(), "the mini window opens");
    assert.notEqual(miniWindow, mainWindow);
    assert.deepEqual(geometry(miniWindow), { x: 800, y: 11, width: 480, height: 360 });
    await until(async () => (await mini.stageVisible()).at(-1) === true, "the mini page hears its stage is shown");

    // Its page draws the active show, lit by Art-Net.
    await untilPageShows(host, "mini", "main.mini[data-show]");
    // The stage is drawn once its shaders are ready (software GL takes a while): the room shows its shades.
    await sendDmx(UNIVERSE, frame({ lit: false }));
    const dark = await until(async () => {
      await sendDmx(UNIVERSE, frame({ lit: false }));
      const picture = readPng(shot(miniWindow, join(shots, "tray-mini-dark.png")));
      return shades(picture) > 40 && picture;
    }, "the mini stage draws the room", 180);
    let shift = null;
    await until(async () => {
      await sendDmx(UNIVERSE, frame({ lit: true }));
      const lit = readPng(shot(miniWindow, join(shots, "tray-mini-lit.png")));
      shift = colourShift(lit.rgb, dark.rgb, lit.width);
      return shift.red.count > 300;
    }, "the lit fixtures glow red in the mini stage", 60).catch(() => assert.fail(`no red glow: ${JSON.stringify(shift?.red)}`));

    // A recording runs when the program is asked to quit.
    const started = await main.invoke("start_recording", { name: "from the tray", created: new Date().toISOString() });
    assert.equal(started.status, 200, JSON.stringify(started.body));
    const recordings = started.body.recordingsDir;

    // "Open lumiko" brings the main window back and puts the mini stage away.
    await watcher.ask("click Open lumiko");
    await until(async () => visibleWindows().length === 1 && visibleWindows()[0] === mainWindow, "the main window is back");
    await until(async () => (await main.stageVisible()).at(-1) === true, "the main page hears its stage is shown");
    assert.equal((await mini.stageVisible()).at(-1), false);

    // Another process asks for the item's context menu over the bus: the menu opens at the pointer without a
    // complaint from GTK (it has no event of its own to open from).
    execFileSync("gdbus", ["call", "--session", "--dest", registered.service, "--object-path", "/StatusNotifierItem",
      "--method", "org.kde.StatusNotifierItem.ContextMenu", "600", "400"], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus } });
    assert.equal((await main.invoke("get_status")).status, 200);
    assert.doesNotMatch(host.output(), /Gtk-CRITICAL/);

    // "Quit lumiko" ends the program with code 0 after finishing the recording.
    await watcher.ask("click Quit lumiko");
    assert.equal(await host.exited, 0);
    const files = readdirSync(recordings);
    assert.ok(files.some((f) => f.endsWith(".lumikorec")), `the recording is kept: ${files}`);
    assert.ok(files.some((f) => f.endsWith(".json")), `the recording was finished with its summary: ${files}`);
  } finally {
    await started.close();
    watcher.stop();
  }
});

test("without a tray host closing the main window ends the program", { skip, timeout: scaled(200_000) }, async (t) => {
  for (const setting of ["no session bus", "the tray host drops its name"]) {
    await t.test(setting, async () => {
      const home = mkdtempSync(join(tmpdir(), "lumiko-tray-home-"));
      const watcher = setting === "no session bus" ? null : await startWatcher();
      const env = watcher ? { ...freshHome(home), DBUS_SESSION_BUS_ADDRESS: bus } : freshHome(home);
      const started = await startForChromium({ home, env, mainWindow: "loaded" });
      const { host, browser } = started;
      try {
        const main = await windowClient(browser, host, "main", []);
        await untilMainWindowDrawn(host);
        if (watcher) {
          await until(() => trayShown(main), "the icon is shown");
          await watcher.ask("drop");
          await until(async () => !(await trayShown(main)), "the status says the icon is gone");
        } else {
          assert.equal(await trayShown(main), false);
          assert.match(host.output(), /lumiko: no tray icon: no session bus/);
        }
        const [mainWindow] = visibleWindows();
        closeAsWindowManager(mainWindow);
        assert.equal(await host.exited, 0);
      } finally {
        await started.close();
        watcher?.stop();
      }
    });
  }
});
