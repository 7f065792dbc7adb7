// Shared steps of the tray tests: the StatusNotifierWatcher and tray host
// stand-in, the program's top-level X windows, closing a window as a window
// manager does, and pages of the program's origin that speak for a window.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { blankPage, invokeFromPage, pageText, pollInPage, until } from "./lib.mjs";

const tests = join(dirname(fileURLToPath(import.meta.url)), "..", "desktop", "tests");

export const wait = (ms) => new Promise((r) => setTimeout(r, ms));

/** The watcher and tray host stand-in, with its commands and the events it reported. */
export async function startWatcher() {
  const child = spawn("/usr/bin/python3", [join(tests, "sni_watcher.py")], { stdio: ["pipe", "pipe", "inherit"] });
  const events = [];
  const replies = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if ("event" in message) events.push(message);
    else replies.push(message);
  });
  const ask = async (command) => {
    const before = replies.length;
    child.stdin.write(`${command}\n`);
    await until(() => replies.length > before, `the stand-in's answer to ${command}`);
    const answer = replies[before];
    if ("error" in answer) assert.fail(`${command}: ${answer.error}`);
    return answer.reply;
  };
  const event = (name) => until(() => events.find((e) => e.event === name), `the stand-in's ${name}`);
  await event("ready");
  return { child, events, ask, event, stop: () => child.kill() };
}

/** The visible top-level X windows titled "lumiko". */
export function visibleWindows() {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^lumiko$"], { encoding: "utf8" })
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // xdotool answers 1 when nothing matches
  }
}

export function geometry(window) {
  const out = execFileSync("xdotool", ["getwindowgeometry", window], { encoding: "utf8" });
  const [, x, y] = out.match(/Position: (-?\d+),(-?\d+)/);
  const [, w, h] = out.match(/Geometry: (\d+)x(\d+)/);
  return { x: Number(x), y: Number(y), width: Number(w), height: Number(h) };
}

export const closeAsWindowManager = (window) => execFileSync("/usr/bin/python3", [join(tests, "wm_close.py"), window]);

/** A page of the program's origin in Chromium that speaks for a window: commands, and the events it hears. */
export async function windowClient(browser, host, label, events) {
  const page = await blankPage(browser, host);
  const pageId = randomUUID();
  for (const event of events) await invokeFromPage(page, "plugin:event|listen", { event }, pageId, label);
  await pollInPage(page, pageId, label);
  return {
    invoke: (command, args = {}) => invokeFromPage(page, command, args, pageId, label),
    heard: () => page.evaluate(() => window.__heard.slice()),
    stageVisible: async () =>
      (await page.evaluate(() => window.__heard.slice())).filter(([e]) => e === "lumiko://stage-visible").map(([, v]) => v),
  };
}

export async function trayShown(client) {
  const reply = await client.invoke("get_status");
  return reply.body.trayShown;
}

/** A picture of a window as the screen shows it (a window's own image misses what the GPU composited). */
export function shot(window, file) {
  const { x, y, width, height } = geometry(window);
  execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "+repage", file]);
  return file;
}

/** Waits until a window's page has an element matching the selector (the program's test route reads the page). */
export function untilPageShows(host, window, selector, seconds = 30) {
  return until(
    async () => typeof (await pageText(host, window, selector).catch(() => null)) === "string",
    `the ${window} page shows ${selector}`,
    seconds,
  );
}

/** How many shades a picture holds below the buttons along its top (a bare window has one). */
export function shades({ rgb, width }) {
  const seen = new Set();
  for (let i = 50 * width * 3; i < rgb.length; i += 3) seen.add((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
  return seen.size;
}
