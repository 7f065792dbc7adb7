// The tray icon in a real panel: xfce4-panel with only its notification area
// (which hosts StatusNotifierItems), on a private session bus under Xvfb, with a
// panel configuration this test writes. The program's icon is drawn in the panel
// (screenshot), and a left click on it with xdotool opens the mini stage beside it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, launchChromium, removeHome, scaled, startWithLoopbackHost, until, untilMainWindowDrawn } from "./lib.mjs";
import { readPng } from "./fixture-visuals.js";
import { closeAsWindowManager, geometry, trayShown, visibleWindows, wait, windowClient, shades, shot, untilPageShows } from "./tray.js";

const program = process.env.LUMIKO_PROGRAM;
const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-panel-shots-"));
const XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
const skip = !program
  ? "LUMIKO_PROGRAM not set"
  : !bus
    ? "no private session bus (run under dbus-run-session)"
    : false;

const PANEL_HEIGHT = 32;

// One panel across the top of the screen holding the notification area alone.
const PANEL_XML = `<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="${PANEL_HEIGHT}"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
`;

/** The panel strip of the screen as RGB pixels. */
function panelStrip(file) {
  execFileSync("import", ["-window", "root", "-crop", `1280x${PANEL_HEIGHT}+0+0`, "+repage", file]);
  return readPng(file);
}

/** The box of pixels that differ between two strips of the same size. */
function changedBox(a, b) {
  let box = null;
  for (let p = 0; p < a.width * a.height; p++) {
    const i = p * 3;
    const d = Math.abs(a.rgb[i] - b.rgb[i]) + Math.abs(a.rgb[i + 1] - b.rgb[i + 1]) + Math.abs(a.rgb[i + 2] - b.rgb[i + 2]);
    if (d < 30) continue;
    const x = p % a.width;
    const y = Math.floor(p / a.width);
    box = box
      ? { x0: Math.min(box.x0, x), y0: Math.min(box.y0, y), x1: Math.max(box.x1, x), y1: Math.max(box.y1, y), n: box.n + 1 }
      : { x0: x, y0: y, x1: x, y1: y, n: 1 };
  }
  return box;
}

test("the icon in xfce4-panel opens the mini stage beside it", { skip, timeout: scaled(200_000) }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-panel-home-"));
  const env = freshHome(home);
  const channel = join(env.XDG_CONFIG_HOME, "xfce4", "xfconf", "xfce-perchannel-xml");
  mkdirSync(channel, { recursive: true });
  writeFileSync(join(channel, "xfce4-panel.xml"), PANEL_XML);
  const desktop = { ...process.env, ...env, DBUS_SESSION_BUS_ADDRESS: bus };
  // The settings daemon the panel reads its configuration from, with this test's folders.
  const xfconfd = spawn(XFCONFD, [], { env: desktop, stdio: "ignore" });
  const panel = spawn("xfce4-panel", ["--disable-wm-check"], { env: desktop, stdio: ["ignore", "inherit", "inherit"] });
  let host = null;
  const browser = await launchChromium();
  try {
    // The panel is up when it covers the top of the screen.
    await until(() => {
      try {
        return execFileSync("xdotool", ["search", "--onlyvisible", "--class", "xfce4-panel"], { encoding: "utf8" }).trim();
      } catch {
        return false;
      }
    }, "the panel is shown");
    await wait(2000);
    const empty = panelStrip(join(shots, "panel-empty.png"));

    host = await startWithLoopbackHost(program, [], { ...env, DBUS_SESSION_BUS_ADDRESS: bus }, { home });
    const main = await windowClient(browser, host, "main", []);
    await until(() => trayShown(main), "the panel hosts the icon");
    await untilMainWindowDrawn(host);
    closeAsWindowManager(visibleWindows()[0]);
    await until(async () => visibleWindows().length === 0, "the main window is put away");

    // The icon is drawn in the panel.
    let icon = null;
    await until(() => {
      icon = changedBox(empty, panelStrip(join(shots, "panel-with-icon.png")));
      return icon && icon.n > 40;
    }, "the icon is drawn in the panel");
    assert.ok(icon.x1 - icon.x0 < 48 && icon.y1 - icon.y0 < PANEL_HEIGHT, `one icon's size: ${JSON.stringify(icon)}`);

    // A left click on it opens the mini stage below it, centred on the click where the screen allows.
    const x = Math.round((icon.x0 + icon.x1) / 2);
    const y = Math.round((icon.y0 + icon.y1) / 2);
    execFileSync("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
    const [mini] = await until(async () => visibleWindows().length === 1 && visibleWindows(), "the mini window opens");
    const at = geometry(mini);
    assert.equal(at.width, 480);
    assert.ok(Math.abs(at.x - Math.max(0, Math.min(1280 - 480, x + 0.5 - 240))) <= 1, `centred on the click: ${JSON.stringify(at)}`);
    assert.ok(at.y >= y && at.y <= PANEL_HEIGHT + 1, `just below the click: ${JSON.stringify(at)}`);
    // Its stage, once drawn (software GL compiles its shaders first).
    await untilPageShows(host, "mini", "main.mini[data-show]");
    await until(() => shades(readPng(shot(mini, join(shots, "panel-mini.png")))) > 40, "the mini stage draws the room", 180);
    execFileSync("import", ["-window", "root", join(shots, "panel-mini-stage.png")]);
  } finally {
    await browser.close();
    // The panel and its settings daemon use the home too: they go first.
    await Promise.all([panel, xfconfd].map((p) => p.exitCode === null && new Promise((done) => p.once("exit", done) && p.kill())));
    if (host) await host.stop();
    else removeHome(home);
  }
});
