// Show mode in the program's own main window (WebKitGTK under Xvfb with
// openbox as the window manager, since a bare Xvfb ignores full-screen
// requests): S makes the window full screen (the window manager's
// _NET_WM_STATE_FULLSCREEN, read with xprop) with the stage alone, a key brings
// the window back; leaving full screen with the window manager's own key (F11)
// ends show mode; and show mode entered on a window that is full screen already
// leaves it full screen. On a private session bus with a tray host stand-in
// (run under dbus-run-session), the window put away to the tray comes back as
// the user left it, full screen or not, however full screen ended and whichever
// way it is brought back. Keys go to the window through xdotool; pictures of
// the screen go to the build folder's screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { FIXTURES } from "./fixture-visuals.js";
import { freshHome, invoke, mainWindowId, missingTools, pageBox, pageText, runProgram, scaled, startForChromium, startWindowManager, windowOrigin } from "./lib.mjs";
import { closeAsWindowManager, startWatcher, visibleWindows } from "./tray.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-show-mode-webkit-shots-"));
const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
const missing = missingTools(["openbox", "xdotool", "xprop", "xwininfo", "import"]);

const run = (command, ...args) => execFileSync(command, args.map(String), { encoding: "utf8" }).trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


/** How many pixels of two pictures of one size differ. */
function differing(a, b) {
  try {
    // the top bar lets a little of the moving stage through: shades a few steps apart count as the same
    execFileSync("compare", ["-metric", "AE", "-fuzz", "10%", a, b, "null:"], { stdio: ["ignore", "pipe", "pipe"] });
    return 0;
  } catch (e) {
    return Number(String(e.stderr).trim()) || Infinity;
  }
}

/**
 * A picture of the screen once WebKit has painted it: the upper half of the stage in `stage` (screen pixels) is
 * drawn (an empty picture is one colour) and, given `strip` {box, reference, shown}, that part of the screen looks as
 * the reference picture does (shown) or not at all (hidden). Software rendering under Xvfb on a busy machine may take seconds after a resize.
 */
async function shot(name, stage, strip = null) {
  const file = join(shots, name);
  const part = (b) => `${Math.round(b.width)}x${Math.round(b.height)}+${Math.round(b.x)}+${Math.round(b.y)}`;
  const upper = part({ ...stage, height: stage.height / 2 });
  const now = join(shots, `.strip-${name}`);
  await until(`the screen painted for ${name}`, async () => {
    run("import", "-window", "root", file);
    const colours = Number(run("convert", file, "-crop", upper, "+repage", "-format", "%k", "info:"));
    if (colours <= 20) return undefined;
    if (!strip) return true;
    run("convert", file, "-crop", part(strip.box), "+repage", now);
    const pixels = strip.box.width * strip.box.height;
    const shown = strip.shown ? differing(now, strip.reference) < pixels / 50 : differing(now, strip.reference) > pixels / 2;
    return shown ? true : undefined;
  });
  rmSync(now, { force: true });
}

/** Waits until `check` answers something other than undefined; answers that. */
async function until(what, check, seconds = 60) {
  const deadline = Date.now() + scaled(seconds * 1000);
  for (;;) {
    const got = await check();
    if (got !== undefined) return got;
    if (Date.now() > deadline) throw new Error(`never: ${what}`);
    await sleep(100);
  }
}

test("show mode makes the WebKitGTK window full screen and gives back only its own full screen", { skip: (!program && "LUMIKO_PROGRAM not set") || (missing.length > 0 && `missing ${missing.join(", ")}`) }, async () => {
  mkdirSync(shots, { recursive: true });
  const wm = await startWindowManager();
  let started = null;
  try {
    // one fixture of each kind, stored by a first run of the program
    started = await startForChromium({ seed: true, chromium: false, mainWindow: "drawn", clearFirstRun: true });
    const { host } = started;
    const win = mainWindowId();
    run("xdotool", "windowactivate", "--sync", win);
    const screen = run("xdotool", "getdisplaygeometry");

    const fullscreen = () => run("xprop", "-id", win, "_NET_WM_STATE").includes("_NET_WM_STATE_FULLSCREEN");
    const showing = async () => (await pageBox(host, "main", ":root[data-show-mode] main canvas")) !== null;
    const state = async () => ({ fullscreen: fullscreen(), showing: await showing() });
    /** Waits until the window and its page are in the state; answers the state. */
    const untilState = (wanted) =>
      until(`the window ${JSON.stringify(wanted)}`, async () => {
        const got = await state();
        return got.fullscreen === wanted.fullscreen && got.showing === wanted.showing ? got : undefined;
      });
    const hidden = async (selector) => ((await pageBox(host, "main", selector))?.width ?? 0) === 0;
    /** A key pressed in the window, as its user would (the pointer over the stage). */
    const key = (name) => {
      run("xdotool", "windowactivate", "--sync", win);
      run("xdotool", "key", name);
    };
    await until("the stage", async () => ((await pageBox(host, "main", "main canvas"))?.width > 0 ? true : undefined));
    assert.ok(await pageBox(host, "main", ':root[data-platform="linux"]'), "the page knows it runs on Linux");
    assert.deepEqual(await state(), { fullscreen: false, showing: false });

    // the top bar as painted before show mode, to know when it is painted again after: its right half (views,
    // signal, Describe), which stays as it is; the left half names the show and counts its fixtures, and the
    // seeded show may come in, and be painted, only after the picture is taken on a busy machine
    const seeded = `${FIXTURES.length} fixtures`;
    await until("the seeded show in the top bar", async () =>
      (await pageText(host, "main", ".shows-subtitle").catch(() => null))?.endsWith(seeded) ? true : undefined);
    const box = await pageBox(host, "main", "main canvas");
    const [left, top] = windowOrigin(win);
    const bar = await pageBox(host, "main", ".topbar");
    const topbar = { ...bar, x: bar.x + Math.round(bar.width / 2), width: bar.width - Math.round(bar.width / 2) };
    const strip = { box: { ...topbar, x: left + topbar.x, y: top + topbar.y }, reference: join(shots, ".show-mode-topbar.png") };
    await shot("show-mode-webkit-before.png", { ...box, x: left + box.x, y: top + box.y });
    run("convert", join(shots, "show-mode-webkit-before.png"), "-crop", `${Math.round(topbar.width)}x${Math.round(topbar.height)}+${Math.round(strip.box.x)}+${Math.round(strip.box.y)}`, "+repage", strip.reference);

    // S: the window full screen, the stage alone over the whole screen
    run("xdotool", "mousemove", left + box.x + box.width / 2, top + box.y + box.height / 2);
    key("s");
    await untilState({ fullscreen: true, showing: true });
    assert.equal(run("xdotool", "getwindowgeometry", win).split("\n").at(-1).trim(), `Geometry: ${screen.replace(" ", "x")}`);
    await until("the stage over the whole window", async () => {
      const canvas = await pageBox(host, "main", "main canvas");
      return canvas && Math.round(canvas.width) === Number(screen.split(" ")[0]) ? true : undefined;
    });
    assert.ok(await hidden(".stage-tools"), "no tool bar in show mode");
    assert.ok(await hidden(".topbar"), "no top bar in show mode");
    // the top bar's place now shows the stage
    const [fullLeft, fullTop] = windowOrigin(win);
    const whole = { x: fullLeft, y: fullTop, width: Number(screen.split(" ")[0]), height: Number(screen.split(" ")[1]) };
    await shot("show-mode-webkit.png", whole, { ...strip, box: { ...strip.box, x: fullLeft + topbar.x, y: fullTop + topbar.y }, shown: false });

    // a key: the window comes back from full screen, with its frame
    key("a");
    await untilState({ fullscreen: false, showing: false });
    await until("the top bar", async () => ((await pageBox(host, "main", ".topbar"))?.height > 0 ? true : undefined));
    const frame = windowOrigin(win);
    const stage = await pageBox(host, "main", "main canvas");
    await shot("show-mode-webkit-after.png", { ...stage, x: frame[0] + stage.x, y: frame[1] + stage.y }, { ...strip, shown: true });
    rmSync(strip.reference, { force: true });

    // the window manager's own key takes the window out of full screen: show mode ends with it
    key("s");
    await untilState({ fullscreen: true, showing: true });
    key("F11");
    await untilState({ fullscreen: false, showing: false });

    // full screen before show mode: show mode leaves it full screen
    key("F11");
    await untilState({ fullscreen: true, showing: false });
    key("s");
    await untilState({ fullscreen: true, showing: true });
    key("a");
    await untilState({ fullscreen: true, showing: false });
    await sleep(1000);
    assert.deepEqual(await state(), { fullscreen: true, showing: false }, "the window stays full screen");
    // and the user leaving that full screen while in show mode ends show mode too
    key("s");
    await untilState({ fullscreen: true, showing: true });
    key("F11");
    await untilState({ fullscreen: false, showing: false });
  } finally {
    try {
      await started?.close();
    } finally {
      await wm.stop();
    }
  }
});

test("a window put away to the tray comes back as the user left it, however full screen ended", { skip: (!program && "LUMIKO_PROGRAM not set") || (!bus && "no private session bus (run under dbus-run-session)") || (missing.length > 0 && `missing ${missing.join(", ")}`) }, async () => {
  const wm = await startWindowManager();
  const watcher = await startWatcher();
  const home = mkdtempSync(join(tmpdir(), "lumiko-show-mode-tray-home-"));
  const env = { ...freshHome(home), DBUS_SESSION_BUS_ADDRESS: bus };
  let started = null;
  try {
    started = await startForChromium({ home, env, chromium: false, mainWindow: { width: 1200, height: 700 }, clearFirstRun: true });
    const { host } = started;
    await until("the tray icon", async () => ((await invoke(host, "get_status")).body?.trayShown ? true : undefined));
    const win = mainWindowId();
    const screen = run("xdotool", "getdisplaygeometry").replace(" ", "x");
    const size = () => run("xdotool", "getwindowgeometry", win).split("\n").at(-1).trim().replace("Geometry: ", "");
    const fullscreen = () => run("xprop", "-id", win, "_NET_WM_STATE").includes("_NET_WM_STATE_FULLSCREEN");
    const showing = async () => (await pageBox(host, "main", ":root[data-show-mode] main canvas")) !== null;
    const now = async () => ({ shown: visibleWindows().includes(win), size: size(), fullscreen: fullscreen(), showing: await showing() });
    /** Waits until the window is on the screen at that size, full screen or not, its page in show mode or not. */
    const untilWindow = async (wanted, when) => {
      const target = JSON.stringify({ shown: true, ...wanted });
      await until(`the window ${target} ${when}`, async () => (JSON.stringify(await now()) === target ? true : undefined)).catch(async (e) =>
        assert.fail(`${e.message}; it is ${JSON.stringify(await now())}`));
    };
    const key = (name) => {
      run("xdotool", "windowactivate", "--sync", win);
      run("xdotool", "key", name);
    };
    const windowed = { size: "1200x700", fullscreen: false, showing: false };
    const whole = { size: screen, fullscreen: true, showing: false };
    await untilWindow(windowed, "placed");
    run("xdotool", "mousemove", 640, 400);

    // Each way the window comes back from the tray.
    const ways = {
      "the tray's Open lumiko": () => watcher.ask("click Open lumiko"),
      "a second start": async () => assert.equal((await runProgram(program, [], env, { timeout: scaled(60000) })).code, 0),
      "the mini stage's way back": () => invoke(host, "open_main_window", {}, "mini"),
    };
    const putAwayAndBack = async (way) => {
      closeAsWindowManager(win);
      await until(`the main window put away before ${way}`, async () => (visibleWindows().includes(win) ? undefined : true));
      await ways[way]();
    };
    for (const way of Object.keys(ways)) {
      // show mode, ended by the window manager's own full-screen key: the window comes back as it was before
      key("s");
      await untilWindow({ size: screen, fullscreen: true, showing: true }, `in show mode (${way})`);
      key("F11");
      await untilWindow(windowed, `once the window manager ended show mode's full screen (${way})`);
      await putAwayAndBack(way);
      await untilWindow(windowed, `back by ${way} after the window manager ended show mode's full screen`);

      // full screen by the window manager's key: it comes back full screen; once that full screen is ended the same
      // way, it comes back as a window
      key("F11");
      await untilWindow(whole, `full screen by the window manager's key (${way})`);
      await putAwayAndBack(way);
      await untilWindow(whole, `back by ${way} from the window manager's full screen`);
      key("F11");
      await untilWindow(windowed, `once the window manager ended the full screen it came back in (${way})`);
      await putAwayAndBack(way);
      await untilWindow(windowed, `back by ${way} after the window manager ended the full screen it came back in`);
    }
  } finally {
    try {
      await started?.close();
    } finally {
      watcher.stop();
      await wm.stop();
    }
  }
});
