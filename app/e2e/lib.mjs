// Helpers for end-to-end tests: start a program with the loopback host and
// drive Debian's Chromium with playwright-core.
import assert from "node:assert/strict";
import { afterEach } from "node:test";
import { execFile, execFileSync, spawn, spawnSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { chmodSync, copyFileSync, cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, existsSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { basename, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

// WebGL through Mesa's software GL (llvmpipe), as the program's own web views draw: it keeps the stage's compiled
// shaders in the tests' shared shader cache (MESA_SHADER_CACHE_DIR), where SwiftShader compiled them again in every
// browser (docs/testing.md, "Drawing limits").
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--use-angle=gl",
  "--ignore-gpu-blocklist",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
];

/**
 * What the tests' pages draw, set by the build for its tests; unset, as in the benchmarks, pages draw as they would.
 * Chromium draws WebGL in software here, and the stage draws on every animation frame as fast as the processor
 * lets it: it would take every free core for the whole test. The tests look at what is drawn, not how often or how
 * sharply, so
 * - LUMIKO_E2E_FRAME_RATE: the most animation frames a second the pages get;
 * - LUMIKO_E2E_PIXEL_RATIO: the device pixel ratio the pages' scripts read, which the stage draws at (0.5 draws a
 *   quarter of the pixels; the page's layout, its text and screenshots stay as they are). A test that checks fine
 *   marks on the stage asks `launchChromium` for its own.
 */
const FRAME_RATE = Number(process.env.LUMIKO_E2E_FRAME_RATE) || 0;
const PIXEL_RATIO = Number(process.env.LUMIKO_E2E_PIXEL_RATIO) || 0;

/** The script that puts the limits in place in a page (the program's web views run the same one). */
const DRAWING_LIMITS = readFileSync(new URL("../desktop/src/platform/drawing_limits.js", import.meta.url), "utf8");

/** Chromium with the tests' caps (see FRAME_RATE); `pixelRatio` instead of the build's, for a test of fine marks. */
export async function launchChromium({ pixelRatio = PIXEL_RATIO } = {}) {
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: CHROMIUM_ARGS });
  // Every context, also those browser.newPage() makes, gets the caps and keeps its last answers for a failure's
  // evidence.
  const content = FRAME_RATE > 0 || pixelRatio > 0 ? DRAWING_LIMITS.replace("__RATE__", String(FRAME_RATE)).replace("__RATIO__", String(pixelRatio)) : null;
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    // Playwright's own 30 s for a wait without a time-out of its own, scaled as every other wait of the tests
    context.setDefaultTimeout(scaled(30000));
    if (content) await context.addInitScript({ content });
    keepAnswers(context);
    // a test that closes its own context (in a `finally`, before a failure reaches afterEach) keeps what it showed
    const closeContext = context.close.bind(context);
    context.close = async (...args) => {
      await keepContext(context, `closed-context-${contextsKept++}`).catch(() => {});
      return closeContext(...args);
    };
    return context;
  };
  const close = browser.close.bind(browser);
  browser.close = async (...args) => {
    if (browser.isConnected()) await keepPages(browser);
    openBrowsers.delete(browser);
    return close(...args);
  };
  openBrowsers.add(browser);
  return browser;
}

// What a failing test leaves for a person to see why, under $LUMIKO_TEST_LOGS/e2e/<file>/<test>/ (the build puts
// that in build/test-logs): a screenshot of each page its browsers had open, the last bridge answers of each
// browser context, the output of each program it started and, under X, pictures of the screen: one as each program
// whose own main window drew its page was about to be stopped (a test stops its programs in a `finally`, before its
// failure reaches afterEach: that picture shows the window as the failure left it) and one at the failure. Kept in
// memory as the test closes its browsers and programs (and taken from those still open when it fails), written only
// when the test fails.
const openBrowsers = new Set();
const openPrograms = new Set();
const answersOf = new WeakMap();
let evidence = [];
const LAST_ANSWERS = 40;

function keepAnswers(context) {
  const answers = [];
  answersOf.set(context, answers);
  context.on("response", (r) => {
    if (!r.url().includes("/__ipc/invoke")) return;
    const entry = { at: new Date().toISOString(), command: r.request().headers()["lumiko-command"] ?? null, status: r.status() };
    answers.push(entry);
    if (answers.length > LAST_ANSWERS) answers.shift();
    // the body of a refusal or failure (answers that went well may be large and binary)
    if (r.status() >= 400) r.text().then((text) => (entry.body = text.slice(0, 4096)), () => {});
  });
}

let contextsKept = 0;

async function keepContext(context, label) {
  const answers = answersOf.get(context);
  if (answers?.length) evidence.push({ name: `answers-${evidence.length}-${label}.json`, data: JSON.stringify(answers, null, 1) });
  for (const [p, page] of context.pages().entries()) {
    const png = await page.screenshot({ timeout: scaled(5000) }).catch(() => null);
    if (png) evidence.push({ name: `page-${evidence.length}-${label}-${p}.png`, data: png });
  }
}

async function keepPages(browser) {
  for (const [c, context] of browser.contexts().entries()) await keepContext(context, `context-${c}`);
}

function keepProgramOutput(run) {
  evidence.push({ name: `program-${evidence.length}.log`, data: run.output() });
}

/** Under X ($DISPLAY): keeps a picture of the whole screen as it is now, named after `when`; none where none is taken. */
async function keepScreen(when) {
  if (!process.env.DISPLAY) return;
  const png = await new Promise((resolve) =>
    execFile("import", ["-window", "root", "png:-"], { encoding: "buffer", maxBuffer: 256 << 20, timeout: scaled(30000) }, (error, out) =>
      resolve(error ? null : out),
    ),
  );
  if (png?.length) evidence.push({ name: `screen-${evidence.length}-${when}.png`, data: png });
}

if (process.env.NODE_TEST_CONTEXT) {
  afterEach(async (t) => {
    if (t.passed) {
      evidence = [];
      return;
    }
    for (const browser of openBrowsers) if (browser.isConnected()) await keepPages(browser);
    for (const run of openPrograms) keepProgramOutput(run);
    await keepScreen("at-failure");
    const file = basename(process.argv.find((a) => a.endsWith(".mjs")) ?? "e2e", ".mjs").replace(/\.test$/, "");
    const folder = join(process.env.LUMIKO_TEST_LOGS ?? join(tmpdir(), "lumiko-test-logs"), "e2e", file, t.name.replace(/[^\w.-]+/g, "-").slice(0, 80));
    try {
      mkdirSync(folder, { recursive: true });
      for (const { name, data } of evidence) writeFileSync(join(folder, name), data);
      t.diagnostic(`what the failure left: ${folder}`);
    } catch (error) {
      t.diagnostic(`the failure's evidence could not be kept in ${folder}: ${error}`);
    }
    evidence = [];
  });
}

/**
 * Factor on the tests' own waits, the same the build puts on their time-outs (LUMIKO_E2E_TIMEOUT_SCALE): a busy or
 * small machine renders and answers several times slower. Waits are for conditions; this only bounds a hang.
 */
export const TIMEOUT_SCALE = Math.max(1, Number(process.env.LUMIKO_E2E_TIMEOUT_SCALE) || 1);

/** A wait's bound in ms, scaled for a busy machine. */
export const scaled = (ms) => Math.round(ms * TIMEOUT_SCALE);

/**
 * A stop tells a hang from a starved exit by the processor: a stopping program none of whose processes used the
 * processor, ended or began for STOP_BOUND_MS waits for something that never comes. One that keeps using it is
 * still ending, however little of the processor a busy machine gives it, up to STOP_GUARD_MS in all (far above any
 * starved exit), which ends one that spins instead. Both scaled.
 */
export const STOP_BOUND_MS = scaled(20000);
const STOP_GUARD_MS = scaled(300000);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** One line of /proc/<pid>/stat read into its fields (the name may hold spaces and parentheses). */
function procStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    const close = stat.lastIndexOf(")");
    const fields = stat.slice(close + 2).split(" ");
    const [state, ppid, pgid, sid] = fields;
    const started = Number(fields[19]); // clock ticks after boot
    const ticks = Number(fields[11]) + Number(fields[12]); // processor time used, user and system
    return { pid, name: stat.slice(stat.indexOf("(") + 1, close), state, ppid: +ppid, pgid: +pgid, sid: +sid, started, ticks };
  } catch {
    return null;
  }
}

function carriesMarker(pid, marker) {
  try {
    return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(marker);
  } catch {
    return false;
  }
}

function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0").join(" ").trim();
  } catch {
    return "";
  }
}

/**
 * The live processes (zombies left out) whose session or process group is `leader`'s, or whose environment holds
 * `marker` ("NAME=value"; it finds the ones that made a session of their own). Only processes started no earlier
 * than the leader can carry its marker, so only their environment is read.
 */
export function sessionProcesses(leader, marker, since = procStat(leader)?.started ?? 0) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const pid = Number(entry);
    if (pid === process.pid) continue;
    const stat = procStat(pid);
    if (!stat || stat.state === "Z" || stat.state === "X") continue;
    if (stat.sid === leader || stat.pgid === leader || (marker && stat.started >= since && carriesMarker(pid, marker))) {
      found.push({ ...stat, command: commandLine(pid) });
    }
  }
  return found;
}

/**
 * Waits until `done(list)`, given the processes `processes()` answers now, answers true while those keep ending:
 * answers true then, or false once they made no progress (none used the processor, ended or began) for `bound` ms,
 * or `guard` ms passed in all (STOP_BOUND_MS and STOP_GUARD_MS unless given).
 */
export async function untilEndedOrStuck(done, processes, { bound = STOP_BOUND_MS, guard = STOP_GUARD_MS } = {}) {
  const start = Date.now();
  const state = (list) => list.map((p) => `${p.pid}:${p.ticks}`).sort().join(" ");
  let seen = null;
  let moved = start;
  for (;;) {
    const list = processes();
    if (done(list)) return true;
    const next = state(list);
    if (next !== seen) moved = Date.now();
    seen = next;
    const now = Date.now();
    if (now - moved > bound || now - start > guard) return false;
    await sleep(100);
  }
}

const describe = (processes) => processes.map((p) => `${p.pid} ${p.name} (${p.command || "?"})`).join("; ");

/**
 * Starts `command` in a session and process group of its own, tagged with a marker in its environment that every
 * process it starts inherits. Answers the running program:
 *   child, pid, exited (a promise of { code, signal }), output(),
 *   processes()   the live processes of its session,
 *   end(options)  ends it: `signal` (default SIGTERM) to the program unless it has ended already, then waits
 *                 until the program and every process of its session are gone, as long as they keep ending
 *                 (`untilEndedOrStuck`); kills what is left and answers { ended (the program ended by itself), stragglers (what had to be killed) }.
 * With `stdio: "inherit"` the output goes where the caller's goes instead of into output().
 */
export function spawnInSession(command, args, env, { stdio = "pipe" } = {}) {
  const marker = `LUMIKO_E2E_SESSION=${process.pid}-${randomUUID()}`;
  const [name, value] = marker.split("=");
  const child = spawn(command, args, {
    env: { ...env, [name]: value },
    stdio: stdio === "inherit" ? ["ignore", "inherit", "inherit"] : ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let output = "";
  child.stdout?.on("data", (d) => (output += d));
  child.stderr?.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => {
    child.on("exit", (code, signal) => resolve({ code, signal }));
    child.on("error", (error) => resolve({ code: null, signal: null, error }));
  });
  const running = () => child.pid !== undefined && child.exitCode === null && child.signalCode === null;
  const since = child.pid ? (procStat(child.pid)?.started ?? 0) : 0;
  const processes = () => (child.pid ? sessionProcesses(child.pid, marker, since) : []);
  const end = async ({ signal = "SIGTERM" } = {}) => {
    if (running() && signal) child.kill(signal);
    await untilEndedOrStuck((left) => !running() && left.length === 0, processes);
    const ended = !running();
    const stragglers = processes();
    for (const p of stragglers) {
      try {
        process.kill(p.pid, "SIGKILL");
      } catch {}
    }
    if (!ended) child.kill("SIGKILL");
    for (let i = 0; i < 50 && (running() || processes().length > 0); i++) await sleep(100);
    await exited;
    return { ended, stragglers };
  };
  return { child, pid: child.pid, exited, output: () => output, processes, end };
}

/** The failure of a stop: what did not end within the bound, by pid, name and command line. */
export function stopFailure(ended, stragglers, output = "") {
  const parts = [];
  if (!ended) parts.push(`the program did not end (for ${STOP_BOUND_MS / 1000} s none of its processes used the processor, or it ran ${STOP_GUARD_MS / 1000} s) and was killed`);
  if (stragglers.length > 0) parts.push(`processes of its session outlived it and were killed: ${describe(stragglers)}`);
  return parts.length ? new Error(`${parts.join("; ")}${output ? `\n--- program output\n${output}` : ""}`) : null;
}

/**
 * Runs a program in a session of its own until it ends by itself (or `timeout` ms pass: then it is killed); waits
 * until every process of its session is gone as a stop does, and fails naming any it had to kill. Answers
 * { code, signal, output }.
 */
export async function runProgram(command, args = [], extraEnv = {}, { timeout = 60000 } = {}) {
  const run = spawnInSession(command, args, { ...process.env, ...extraEnv });
  const timer = setTimeout(() => run.child.kill("SIGKILL"), timeout);
  const { code, signal } = await run.exited;
  clearTimeout(timer);
  const { stragglers } = await run.end({ signal: null });
  const failure = stopFailure(true, stragglers, run.output());
  if (failure) throw failure;
  return { code, signal, output: run.output() };
}

/**
 * Removes a test's home folder. Only after the program that used it was stopped through these helpers: then no
 * process of its session is left that could still write into it.
 */
export function removeHome(home) {
  rmSync(home, { recursive: true, force: true });
}

/**
 * Starts a program with the loopback host (in a session of its own, see spawnInSession); resolves once its address
 * is known. `stop()` ends it with SIGTERM, waits until the program and every process of its session are gone
 * (`untilEndedOrStuck`), removes the host file's folder and, given `{ home }` in `options`, that home too, and
 * only then fails if something had to be killed, naming it. The program gets no session bus (so no tray icon on the
 * desktop the tests run on) unless `extraEnv` names one, such as a test's private bus. With `mainPageLater` in
 * `options`, the program's main window loads no page of its own (nor starts a web process for it) until
 * `showMainWindow`: for a test that works in Chromium only, whose own page of that window then is its only one.
 */
export async function startWithLoopbackHost(command, args, extraEnv = {}, options = {}) {
  const dir = mkdtempSync(join(tmpdir(), "lumiko-e2e-"));
  const hostFile = join(dir, "host.json");
  const env = { ...process.env, LUMIKO_LOOPBACK_HOST: "0", LUMIKO_LOOPBACK_HOST_FILE: hostFile, ...extraEnv };
  if (options.mainPageLater) env.LUMIKO_E2E_MAIN_PAGE_LATER = "1";
  if (!("DBUS_SESSION_BUS_ADDRESS" in extraEnv)) delete env.DBUS_SESSION_BUS_ADDRESS;
  const run = spawnInSession(command, args, env);
  const { child } = run;
  const exited = run.exited.then(({ code }) => code);
  for (let i = 0; i < scaled(600) && !existsSync(hostFile); i++) {
    if (child.exitCode !== null || child.signalCode !== null) break;
    await sleep(100);
  }
  if (!existsSync(hostFile)) {
    await run.end({ signal: "SIGKILL" });
    rmSync(dir, { recursive: true, force: true });
    throw new Error(`no loopback host came up:\n${run.output()}`);
  }
  const host = JSON.parse(readFileSync(hostFile, "utf8"));
  openPrograms.add(run);
  let stopped = null;
  const started = {
    ...host,
    dir,
    child,
    exited,
    output: run.output,
    processes: run.processes,
    url: (path) => `${host.origin}${path}?token=${host.token}`,
    stop: () => {
      stopped ??= (async () => {
        if (!mainWindowAway.has(started)) await keepScreen("before-stop");
        const { ended, stragglers } = await run.end();
        openPrograms.delete(run);
        keepProgramOutput(run);
        rmSync(dir, { recursive: true, force: true });
        if (options.home) removeHome(options.home);
        const failure = stopFailure(ended, stragglers, run.output());
        if (failure) throw failure;
      })();
      return stopped;
    },
  };
  if (options.mainPageLater) mainWindowAway.add(started);
  return started;
}

/**
 * Asks `check` again, every 100 ms, until it answers something truthy, and answers that; fails naming `what` once
 * `seconds` (scaled for a busy machine) have passed.
 */
export async function until(check, what, seconds = 30) {
  const deadline = Date.now() + scaled(seconds * 1000);
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/**
 * Keeps every text the page's toast shows from now on, in the page: a mutation observer notes each as it is put in,
 * however briefly a loaded machine lets the page run while it stands. `waitFor(text)` (a string, or a RegExp)
 * waits until one was shown; the time-out only bounds a hang.
 */
export async function keepToasts(page) {
  await page.evaluate(() => {
    if (window.lumikoToastsSeen) return;
    const seen = (window.lumikoToastsSeen = []);
    const note = () => {
      for (const toast of document.querySelectorAll(".toast")) if (seen.at(-1) !== toast.textContent) seen.push(toast.textContent);
    };
    new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
    note();
  });
  return {
    waitFor: (text) =>
      page
        .waitForFunction(
          ({ text, source, flags }) => window.lumikoToastsSeen.some((t) => (source === undefined ? t === text : new RegExp(source, flags).test(t))),
          text instanceof RegExp ? { source: text.source, flags: text.flags } : { text },
          { timeout: scaled(120000) },
        )
        .catch(async (error) => {
          const seen = await page.evaluate(() => window.lumikoToastsSeen).catch(() => "the page is gone");
          throw new Error(`no toast ${text}; the toasts shown: ${JSON.stringify(seen)}: ${error}`);
        }),
  };
}

/**
 * Waits until the program's own main window has drawn its page (the top bar names the show). That page subscribes
 * to DMX for the window "main", and the back end keeps one DMX channel per window: a test page of the same window
 * subscribes after it, so that the channel stays with the test page.
 */
export async function untilMainWindowDrawn(host, seconds = 30) {
  const deadline = Date.now() + scaled(seconds * 1000);
  for (;;) {
    const shown = await pageText(host, "main", ".topbar .shows-button .shows-title").catch(() => null);
    if (typeof shown === "string") break;
    if (Date.now() > deadline) throw new Error("the program's main window never drew its page");
    await new Promise((done) => setTimeout(done, 200));
  }
  // the page's DMX subscription leaves with its first status request; let it land
  await new Promise((done) => setTimeout(done, 500));
}

/**
 * Under X: the program's drawn main window moved to the screen's top left corner, sized `width` × `height` and
 * focused, once its page has taken the new size, with the pointer off it (where the screen is larger) and no tooltip
 * of its own over it; without a window manager the screen's pixels are then the page's.
 * Under openbox (`startWindowManager`) the window, which the program opens maximised, is first restored with the
 * window manager's own key, as its user would restore it.
 */
export async function placeMainWindow(host, width, height) {
  const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();
  const win = mainWindowId();
  const maximised = () => /MAXIMIZED/.test(execFileSync("xprop", ["-id", win, "_NET_WM_STATE"], { encoding: "utf8" }));
  if (screenManaged() && maximised()) {
    xdotool("windowactivate", "--sync", win);
    xdotool("key", RESTORE_KEY);
    await until(() => !maximised(), "the main window restored from maximised", 30);
  }
  xdotool("windowmove", win, 0, 0);
  xdotool("windowsize", win, width, height);
  xdotool("windowfocus", win);
  const deadline = Date.now() + scaled(30000);
  for (;;) {
    const box = await pageBox(host, "main", "html");
    if (box && Math.round(box.width) === width && Math.round(box.height) === height) break;
    if (Date.now() > deadline) throw new Error(`the main window's page never took ${width}×${height}: ${JSON.stringify(box)}`);
    await sleep(100);
  }
  // The pointer goes to the screen's far corner, off the window where the screen is larger: one left resting by an
  // earlier step of the test, where a control of the window came up under it, showed that control's tooltip, which
  // stayed over the window, in its pictures and in the way of clicks, wherever the control went, until the pointer
  // moved.
  const [screenWidth, screenHeight] = xdotool("getdisplaygeometry").split(" ").map(Number);
  const [left, top] = windowOrigin(win);
  if (left + width < screenWidth || top + height < screenHeight) {
    xdotool("mousemove", screenWidth - 1, screenHeight - 1);
    await until(() => shownTooltips().length === 0, "no tooltip once the pointer left the main window", 30);
  }
}

/**
 * Under X: the window id of the program's visible main window: of the windows on the screen that its title names, the
 * one typed as a normal window. GTK names every window of the program after it, its tooltips and menus too, and a
 * tooltip shown under a pointer left resting where the window came up stands first in that list: a test that took it
 * for the main window activated a window no window manager manages and clicked beside the main window.
 */
export function mainWindowId() {
  const named = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "lumiko"], { encoding: "utf8" }).stdout.split("\n").filter(Boolean);
  const main = named.find((w) => /_NET_WM_WINDOW_TYPE_NORMAL\b/.test(windowType(w)));
  if (!main) throw new Error(`no main window of the program on the screen; the windows:\n${windowTree()}`);
  return main;
}

/** Under X: the window type of window `win` as xprop prints it ("" for none). */
const windowType = (win) => spawnSync("xprop", ["-id", win, "_NET_WM_WINDOW_TYPE"], { encoding: "utf8" }).stdout;

/** Under X: every window on the screen, for the message when a window does not come or go. */
const windowTree = () => spawnSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }).stdout;

/**
 * Under X: the program's popups on the screen, as window ids: mapped windows typed as a popup menu (a fixture's
 * native menu) or a combo box's list (the list WebKit opens for a select). Tooltips are another kind of window.
 */
const shownPopups = () => programWindows(/_NET_WM_WINDOW_TYPE_(POPUP_MENU|COMBO|DROPDOWN_MENU)/);

/** Under X: the program's windows on the screen whose window type matches `type`, as window ids. */
function programWindows(type) {
  const r = spawnSync("xdotool", ["search", "--onlyvisible", "--class", "lumiko"], { encoding: "utf8" });
  return r.stdout
    .split("\n")
    .filter(Boolean)
    .filter((w) => type.test(windowType(w)));
}

/** Under X: the program's tooltip windows on the screen, each as {id, x, y, width, height}. */
export function shownTooltips() {
  return programWindows(/_NET_WM_WINDOW_TYPE_TOOLTIP/).map((id) => {
    const info = spawnSync("xwininfo", ["-id", id], { encoding: "utf8" }).stdout;
    const [x, y, width, height] = ["Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"].map((k) => Number(info.match(new RegExp(`${k}:\\s+(-?\\d+)`))?.[1]));
    return { id, x, y, width, height };
  });
}

/**
 * Waits until a tooltip of the program shows, other than those in `before` (tooltips on the screen before, which GTK
 * may not have hidden yet), and answers it. The pointer is never moved meanwhile: a pointer come to rest gets its
 * tooltip however it arrived.
 */
export async function untilTooltip(what, before = []) {
  return until(() => shownTooltips().find((t) => !before.some((b) => b.x === t.x && b.y === t.y)), what, 30);
}

/**
 * What a window did with its tooltip (`/__test/tooltips`): how many times it kept it away (`refused`), whether a
 * list or menu of its own lies over its page (`covered`) and how many pointer moves the page told it of (`moves`).
 */
export async function tooltipRecord(host, window = "main") {
  const r = await fetch(`${host.origin}/__test/tooltips`, {
    method: "POST",
    headers: { Cookie: `lumiko-token=${host.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ window }),
  });
  if (!r.ok) throw new Error(`tooltips: ${r.status} ${await r.text()}`);
  return r.json();
}

/**
 * Under X: runs `open` (a click that opens a popup) and waits until a popup that was not there before is on the
 * screen; answers its window id. GTK takes the popup's grab before it maps it, so keys and clicks from then on go to
 * the popup. On a busy machine a click that comes while the last popup's grab is still being let go can be lost, as a
 * user's would be: without a popup after a while, `open` runs again, as the user would click again. With `once`, the
 * click must open the popup by itself (a test of the click itself, whose popups are gone from the screen before it).
 */
export async function openPopup(open, what, { once = false } = {}) {
  const before = shownPopups();
  await open();
  const deadline = Date.now() + scaled(60000);
  let again = Date.now() + scaled(10000);
  for (;;) {
    const popup = shownPopups().find((w) => !before.includes(w));
    if (popup) return popup;
    if (Date.now() > deadline) throw new Error(`no popup for ${what}${once ? " from its one click" : ""}; the windows:\n${windowTree()}`);
    if (!once && Date.now() > again) {
      await open();
      again = Date.now() + scaled(10000);
    }
    await sleep(100);
  }
}

/** Under X: waits until the popup `id` has left the screen. */
export async function untilPopupGone(id) {
  await until(() => !shownPopups().includes(id), "the popup to close", 60).catch((e) => {
    throw new Error(`${e.message}; the windows:\n${windowTree()}`);
  });
}

/** Under X: where the inside of window `win` begins on the screen, as [x, y]. */
export function windowOrigin(win) {
  const info = execFileSync("xwininfo", ["-id", String(win)], { encoding: "utf8" });
  return ["X", "Y"].map((axis) => Number(info.match(new RegExp(`Absolute upper-left ${axis}:\\s+(-?\\d+)`))[1]));
}

/**
 * Under X: the program's main window activated, where its inside begins on the screen (`left`, `top`) and where a box
 * of its page (`pageBox`, `pageBoxes`) is on the screen, as [x, y]: `at(box)` its middle, `onScreen(box)` the point
 * where it shows (`pageBoxes`' `point`, where nothing lies over it).
 */
export function activeMainWindow() {
  const win = mainWindowId();
  execFileSync("xdotool", ["windowactivate", "--sync", win]);
  const [left, top] = windowOrigin(win);
  return {
    win,
    left,
    top,
    at: (box) => [Math.round(left + box.x + box.width / 2), Math.round(top + box.y + box.height / 2)],
    onScreen: (box) => [Math.round(left + box.point.x), Math.round(top + box.point.y)],
  };
}

/**
 * The environment of a German system for a program started in `home`: WebKitGTK takes its windows' language from the
 * C library's locale, which few test machines have, so it is built into `home` first (Debian's `locales` holds its
 * source).
 */
export function germanLocale(home) {
  const locales = join(home, "locales");
  mkdirSync(locales, { recursive: true });
  execFileSync("localedef", ["-i", "de_DE", "-f", "UTF-8", join(locales, "de_DE.UTF-8")]);
  return { LOCPATH: locales, LANG: "de_DE.UTF-8" };
}

/**
 * Under X: pictures of the program's main window `win` (its page's box, as `import` crops the screen) into `folder`.
 * `shot(name, selector)` takes one once WebKit has painted the part of the page that `selector` names anew: that part
 * differs from the same part of the picture kept before (a busy machine paints late); a moment later, for the rest to
 * settle, the picture is taken again and kept. `keep(file)` takes a picture now as the one the next must differ from.
 */
export function windowPictures(host, win, folder) {
  let last = null;
  const take = async (file) => {
    const html = await pageBox(host, "main", "html");
    const [x, y] = windowOrigin(win);
    execFileSync("import", ["-window", "root", "-crop", `${Math.round(html.width)}x${Math.round(html.height)}+${x}+${y}`, "+repage", file]);
  };
  /** The checksum of a part of a picture of the window (the page's box of `selector`). */
  const partSum = async (file, selector) => {
    const box = await pageBox(host, "main", selector);
    const crop = `${Math.round(box.width)}x${Math.round(box.height)}+${Math.round(box.x)}+${Math.round(box.y)}`;
    return execFileSync("convert", [file, "-crop", crop, "+repage", "-format", "%#", "info:"], { encoding: "utf8" }).trim();
  };
  return {
    async keep(file) {
      await take(file);
      last = file;
    },
    async shot(name, selector) {
      const file = join(folder, name);
      await until(async () => {
        await take(file);
        if (last && (await partSum(file, selector)) === (await partSum(last, selector))) return undefined;
        await sleep(1500);
        await take(file);
        last = file;
        return true;
      }, `the window painted for ${name}`, 60);
    },
  };
}

/** The programs (their hosts) whose main window's web view is put away now. */
const mainWindowAway = new WeakSet();

async function setMainWebViewShown(host, shown) {
  const r = await fetch(`${host.origin}/__test/webview-shown`, {
    method: "POST",
    headers: { Cookie: `lumiko-token=${host.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ window: "main", shown }),
  });
  if (!r.ok) throw new Error(`webview-shown: ${r.status} ${await r.text()}`);
}

/**
 * For tests that work in Chromium only: waits until the program's own main window has drawn its page (as
 * `untilMainWindowDrawn`), then puts that window's web view away (the test route `/__test/webview-shown`). The page
 * stays loaded and keeps its session, but no longer draws, as when its window is hidden: under Xvfb its stage would
 * otherwise render in software, unseen, for the whole test, a core's worth of processor time. The window still
 * counts as showing its stage, so the test's own page of the main window draws its stage as before.
 * `openMainPage` does this by itself; a test that opens its pages another way calls it. Once away, it answers at
 * once until `showMainWindow` brings the web view back. A test whose program runs for a few seconds only gains
 * nothing: the window draws about as long as the wait for that takes.
 */
export async function putAwayMainWindow(host, seconds = 30) {
  if (mainWindowAway.has(host)) return;
  await untilMainWindowDrawn(host, seconds);
  await setMainWebViewShown(host, false);
  mainWindowAway.add(host);
}

/**
 * Brings the program's own main window's web view back after `putAwayMainWindow`, for a test that looks at that
 * window again (a picture of the screen); it draws again from then on. A main window started without its page
 * (`mainPageLater`) loads it now, and that page's DMX subscription then takes the window's channel.
 */
export async function showMainWindow(host) {
  await setMainWebViewShown(host, true);
  mainWindowAway.delete(host);
}

/**
 * The main window's page of a program started with `startWithLoopbackHost`, in a new Chromium context with the
 * interface language and viewport given, once its top bar shows. `problems` collects page errors and content
 * policy refusals.
 * - `language` null leaves the language to the page (one the user picks then stays across loads);
 * - `storage`: further local storage entries, set before the page's scripts run at every load;
 * - `contextOptions` go to the new context (a locale, reduced motion);
 * - `context`: a context to open the page in instead of a new one (its storage and cookies are shared; the
 *   viewport and context options are then its own);
 * - `keepMainWindow`: leave the program's own main window drawing. Unless it is set, that window's web view is put
 *   away first (`putAwayMainWindow`); set it only for a test that looks at that window itself (photographs it,
 *   clicks or reads its page). Either way the page opens once that window has drawn, so that the page's DMX
 *   subscription comes after the window's; a main window started without its page (`mainPageLater`) has none.
 */
export async function openMainPage(
  browser,
  host,
  {
    language = "en",
    viewport = { width: 1280, height: 860 },
    storage = {},
    contextOptions = {},
    context: given = null,
    keepMainWindow = false,
  } = {},
) {
  // as long as the page itself is given to show its top bar
  if (!keepMainWindow) await putAwayMainWindow(host, 60);
  else if (!mainWindowAway.has(host)) await untilMainWindowDrawn(host, 60);
  const context = given ?? (await browser.newContext({ viewport, ...contextOptions }));
  const page = await context.newPage();
  const entries = language === null ? storage : { "lumiko-language": language, ...storage };
  if (Object.keys(entries).length > 0) {
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, entries);
  }
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error" && /Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
  });
  await page.goto(host.url("/index.html"), { timeout: scaled(60000) });
  await page.locator(".topbar").waitFor({ timeout: scaled(60000) });
  await page.bringToFront();
  return { page, problems, context };
}

/**
 * Asks the program's test route `/__test/page-<what>` about the first element of a window's page matching a selector.
 * The read-only questions (text, box) are asked again when WebKit answers "Unsupported result type": now and then it
 * fails to hand over the result of the route's script (a string or null) though the script ran, on a busy machine
 * several times in a row. Only once that has gone on for PAGE_ROUTE_PATIENCE_MS (scaled) does it count, a bound for
 * hangs alone. An action is never repeated: it may have happened.
 */
async function pageRoute(host, what, window, selector, extra = {}) {
  const deadline = Date.now() + scaled(PAGE_ROUTE_PATIENCE_MS);
  for (let attempt = 1; ; attempt++) {
    const r = await fetch(`${host.origin}/__test/page-${what}`, {
      method: "POST",
      headers: { Cookie: `lumiko-token=${host.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ window, selector, ...extra }),
    });
    if (r.ok) return r.json();
    const message = await r.text();
    const again = what !== "act" && r.status === 500 && message.includes("Unsupported result type") && Date.now() < deadline;
    if (!again) throw new Error(`page-${what} ${selector}: ${r.status} ${message} (asked ${attempt} times)`);
    await sleep(Math.min(100 * attempt, 1000));
  }
}

/** How long a read-only page route is asked again while WebKit fails to hand over its answer. */
const PAGE_ROUTE_PATIENCE_MS = 20000;

/** What a window's page shows: the text of the first element matching the selector, or null. */
export const pageText = (host, window, selector) => pageRoute(host, "text", window, selector);

/**
 * Clicks the first element of a window's page matching the selector (and, when given, whose trimmed text is `text`),
 * as a user's click does; answers whether one matched.
 */
export const pageClick = async (host, window, selector, text) =>
  (await pageRoute(host, "act", window, selector, text === undefined ? {} : { text })) === "done";

/** Waits until a window's page's element (the first matching the selector) shows a text that passes `ok`; answers it. */
export async function untilPageText(host, window, selector, ok, what, seconds = 60) {
  const deadline = Date.now() + scaled(seconds * 1000);
  let last = null;
  for (;;) {
    last = await pageText(host, window, selector);
    if (last !== null && ok(last)) return last;
    if (Date.now() > deadline) throw new Error(`${what}: ${selector} shows ${JSON.stringify(last)}`);
    await sleep(250);
  }
}

/** Clicks a window's page's element (the first of the selector, or the one with that text) once it is there. */
export async function clickWhenShown(host, window, selector, text) {
  const deadline = Date.now() + scaled(30000);
  while (!(await pageClick(host, window, selector, text))) {
    if (Date.now() > deadline) throw new Error(`nothing to click: ${selector} ${text ?? ""}`);
    await sleep(250);
  }
}

/** The value of the first field of a window's page matching the selector (what its user typed), or null when none. */
export const pageValue = (host, window, selector) => pageRoute(host, "act", window, selector, { read: "value" });

/**
 * Keeps a window's page's thread for `ms` milliseconds from its next turn, as a page at heavy work would: what the
 * window passes to the page meanwhile waits for it.
 */
export const pageBusy = async (host, window, ms) => (await pageRoute(host, "act", window, undefined, { busy: Math.round(ms) })) === "done";

/** The box of the first element matching the selector in a window's page, in the window's pixels ({x, y, width, height}); null when none. */
export const pageBox = (host, window, selector) => pageRoute(host, "box", window, selector);

/**
 * Every element matching the selector in a window's page: its box in the window's pixels, its `name`, whether it is
 * `shown` (nothing lies over it at its centre or the middle of a quarter of it), that `point`, the `title` the page shows
 * as a tooltip there ("" for none), whether the pointer is over it (`hovered`) and whether it holds the focus
 * (`focused`).
 */
export const pageBoxes = (host, window, selector) => pageRoute(host, "boxes", window, selector);

/**
 * Clears the stage of what a first run puts over it, as its user would: dismisses the get-started guide and
 * answers the usage consent prompt with no.
 */
export async function clearFirstRunCards(host) {
  await invoke(host, "set_guide", { action: "dismiss", item: null });
  await invoke(host, "set_analytics_consent", { consent: false });
}

/** Makes the folders of a fresh home in `home` (and the `extra` ones); answers the environment pointing at them. */
export function freshHome(home, extra = []) {
  for (const d of ["data", "config", "cache", "run", "home", ...extra]) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  return {
    HOME: join(home, "home"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: join(home, "run"),
  };
}

/** The show with one fixture of each kind, stored into a fresh home by a first run of the program. */
const SEED_SCRIPT = fileURLToPath(new URL("./seed-fixture-show.mjs", import.meta.url));

/**
 * The start most tests of the real program share: the program in a home of its own with the loopback host (see
 * `startWithLoopbackHost`), and Debian's Chromium beside it. The options are what the tests vary:
 * - `program` (LUMIKO_PROGRAM unless given) and its `args`;
 * - `home`: the home folder, removed by `close()`; a new one in the temporary folder unless given, or unless `env`
 *   is given without it (then the caller keeps whatever home that environment names);
 * - `env`: the program's environment over this process's; the fresh folders of `home` unless given;
 * - `seed`: first a run of the program stores the show with one fixture of each kind in `home`; an object adds its
 *   members (seed-fixture-show.mjs says which);
 * - `mainWindow`: the program's own main window. "away" (the default) starts it without its page (`mainPageLater`),
 *   unless `page` keeps the main window; "loaded" lets it load its page as the program does, "drawn" then waits
 *   until it has drawn it, and `{ width, height }` then also places it (`placeMainWindow`);
 * - `clearFirstRun`: clears what a first run puts over the stage (`clearFirstRunCards`);
 * - `chromium`: `launchChromium`'s options, or false for no browser; `browser`: a running one to use instead, which
 *   `close()` leaves open;
 * - `page`: opens the main window's page with these `openMainPage` options (true for its defaults) and waits until it
 *   shows a show, whose id is `showId`; with `stage` it then waits until the page's stage has loaded that show.
 * Answers { program, host, browser, home, env, page, problems, context, showId, restart, close }.
 * `restart({ env })` ends the program and starts it again in the same home (with `env` instead, when given), with
 * the same steps for its main window and first-run cards; it answers the new host, which `host` is from then on.
 * `close()` closes the browser, stops the program and removes the home, each also when one before it failed. What
 * fails on the way in closes what was started before the failure goes on.
 */
export async function startForChromium({
  program = process.env.LUMIKO_PROGRAM,
  args = [],
  home,
  env,
  seed,
  mainWindow = "away",
  clearFirstRun = false,
  chromium = {},
  browser: given = null,
  page: pageOptions,
  stage = false,
} = {}) {
  if (!program) throw new Error("no program to start: LUMIKO_PROGRAM is not set");
  if (typeof mainWindow !== "object" && !["away", "loaded", "drawn"].includes(mainWindow)) throw new Error(`no such main window start: ${mainWindow}`);
  if (home === undefined && env === undefined) home = mkdtempSync(join(tmpdir(), "lumiko-e2e-home-"));
  const started = { program, home, env: env ?? freshHome(home), host: null, browser: given };
  // A test that works in Chromium only never has the main window load its own page.
  const mainPageLater = mainWindow === "away" && !pageOptions?.keepMainWindow;
  const begin = async () => {
    started.host = await startWithLoopbackHost(program, args, started.env, { mainPageLater });
    const { host } = started;
    if (mainWindow === "drawn" || typeof mainWindow === "object") await untilMainWindowDrawn(host, 90);
    if (clearFirstRun) await clearFirstRunCards(host);
    if (typeof mainWindow === "object") await placeMainWindow(host, mainWindow.width, mainWindow.height);
    return host;
  };
  let closing = null;
  started.close = () => {
    closing ??= (async () => {
      try {
        if (!given) await started.browser?.close();
      } finally {
        try {
          await started.host?.stop();
        } finally {
          if (started.home) removeHome(started.home);
        }
      }
    })();
    return closing;
  };
  started.restart = async ({ env: next } = {}) => {
    await started.host.stop();
    started.host = null;
    if (next) started.env = next;
    return begin();
  };
  // Chromium starts beside the seeding run and the program's start, which wait for programs of their own.
  const launching = !given && chromium ? launchChromium(chromium).then((browser) => (started.browser = browser)) : null;
  launching?.catch(() => {}); // its failure counts where it is awaited
  try {
    if (seed) {
      const members = typeof seed === "object" ? join(home, "seed-members.json") : null;
      if (members) writeFileSync(members, JSON.stringify(seed));
      await runSeed([SEED_SCRIPT, program, home, ...(members ? [members] : [])]);
      if (members) rmSync(members);
    }
    await begin();
    await launching;
    if (pageOptions) {
      const opened = await openMainPage(started.browser, started.host, pageOptions === true ? {} : pageOptions);
      const main = await opened.page.waitForSelector("main[data-show]", { timeout: scaled(60000) });
      started.showId = await main.getAttribute("data-show");
      if (stage) await untilStageShown(opened.page);
      Object.assign(started, opened);
    }
  } catch (error) {
    // a browser still starting is closed too once it is up
    await launching?.catch(() => {});
    await started.close().catch(() => {});
    throw error;
  }
  return started;
}

/** Runs the seeding script (its output goes where this process's goes); fails unless it ends well. */
async function runSeed(args) {
  const child = spawn(process.execPath, args, { stdio: ["ignore", "inherit", "inherit"] });
  const { code, signal, error } = await new Promise((resolve) => {
    child.on("exit", (code, signal) => resolve({ code, signal }));
    child.on("error", (error) => resolve({ error }));
  });
  if (error || code !== 0) throw new Error(`seeding the show failed: ${error ?? (signal ? `ended by ${signal}` : `exit code ${code}`)}`);
}

/**
 * Waits until a main window's page shows its stage and has loaded its show; from then on the page's waits are
 * bounded by a minute (scaled): a software-rendered stage on a busy machine answers slowly, and they fail on a hang only.
 */
export async function untilStageShown(page) {
  page.setDefaultTimeout(scaled(60000));
  await page.waitForSelector("main[data-show] canvas", { timeout: scaled(60000) });
  await page.waitForFunction(() => window.lumikoStage !== undefined && window.lumikoShowStore.getSnapshot().loaded, null, { timeout: scaled(60000) });
}

/**
 * A Wine prefix in `prefix` whose registry says SoundSwitch has `project` open (a Linux path, reached through
 * drive Z:, the root folder, as Wine sets it up); answers the prefix for WINEPREFIX.
 */
export function wineWithSoundSwitch(prefix, project) {
  mkdirSync(join(prefix, "dosdevices"), { recursive: true });
  symlinkSync("/", join(prefix, "dosdevices", "z:"));
  // Wine's way of writing a string into user.reg: backslashes doubled
  const path = ("Z:" + project.replaceAll("/", "\\") + "\\").replaceAll("\\", "\\\\").replaceAll('"', '\\"');
  writeFileSync(
    join(prefix, "user.reg"),
    "WINE REGISTRY Version 2\n\n[Software\\\\SoundSwitch\\\\SoundSwitch] 1700000000\n" + `"SoundSwitchPath"="${path}"\n`,
  );
  return prefix;
}

/**
 * A stand-in for SoundSwitch running: a copy of `sleep` named SoundSwitch.exe in `folder`, started. Resolves
 * {stop}: stop() kills it and resolves once it is gone (also when it already ended).
 */
export async function startSoundSwitchStandIn(folder) {
  const exe = join(folder, "SoundSwitch.exe");
  copyFileSync("/bin/sleep", exe);
  chmodSync(exe, 0o755);
  const child = spawn(exe, ["600"], { stdio: "ignore" });
  await new Promise((resolve, reject) => {
    child.once("spawn", resolve);
    child.once("error", reject);
  });
  const ended = new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once("exit", resolve);
  });
  return {
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      await ended;
    },
  };
}

/** An ArtDmx packet for a port address (15 bits) with the given channel values. */
export function artDmx(sequence, portAddress, data) {
  const header = Buffer.alloc(18);
  header.write("Art-Net\0", 0, "latin1");
  header.writeUInt16LE(0x5000, 8);
  header.writeUInt16BE(14, 10);
  header[12] = sequence;
  header[14] = portAddress & 0xff;
  header[15] = (portAddress >> 8) & 0x7f;
  header.writeUInt16BE(data.length, 16);
  return Buffer.concat([header, Buffer.from(data)]);
}

/** Sends one ArtDmx packet from `socket` to the Art-Net port on 127.0.0.1. */
export function sendArtDmx(socket, sequence, portAddress, data) {
  return new Promise((r) => socket.send(artDmx(sequence, portAddress, data), 6454, "127.0.0.1", r));
}

/** Builds the test page e2e/pages/<name> with Vite into a fresh folder; answers the folder. */
export async function buildTestPage(name) {
  const { build } = await import("vite");
  const here = fileURLToPath(new URL(".", import.meta.url));
  const out = mkdtempSync(join(tmpdir(), `lumiko-${name.replace(/\.html$/, "")}-page-`));
  await build({
    configFile: false,
    root: join(here, "pages"),
    base: "/e2e/",
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, "pages", name) } },
  });
  return out;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

/** A browser context with the program's token whose /e2e/ paths on the program's origin are served from `pageDir`. */
export async function contextWithTestPages(browser, host, pageDir, options = {}) {
  const context = await browser.newContext(options);
  await context.addCookies([{ name: "lumiko-token", value: host.token, url: host.origin }]);
  await servePages(context, host.origin, pageDir);
  return context;
}

/**
 * A test page (`/e2e/<name>.html`, served from `pageDir`) of a program started with the loopback host, once the page
 * has set `window[ready]`; `problems` collects its page errors. `language` sets the page's language before it loads.
 */
export async function openTestPage(browser, host, pageDir, name, ready, { viewport, language } = {}) {
  // (a page takes its size from its context)
  const context = await contextWithTestPages(browser, host, pageDir, viewport ? { viewport } : {});
  const page = await context.newPage();
  if (language) await page.addInitScript((l) => localStorage.setItem("lumiko-language", l), language);
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(`${host.origin}/e2e/${name}.html`);
  await page.waitForFunction((ready) => window[ready] !== undefined, ready, { timeout: scaled(20000) });
  return { page, problems, context };
}

/** Answers the program's next open or save dialog with `answer` (a path, a list of paths, or null for cancel). */
export async function answerFileDialog(context, host, answer) {
  const queued = await context.request.post(`${host.origin}/__test/file-dialog`, { data: { answer } });
  assert.equal(queued.status(), 200);
}

/** Answers the requests of `context` for `${origin}/e2e/…` with the files of `pageDir` (no server needed behind it). */
export function servePages(context, origin, pageDir) {
  return context.route(`${origin}/e2e/**`, (route) => {
    const path = new URL(route.request().url()).pathname.slice("/e2e/".length);
    try {
      const body = readFileSync(join(pageDir, path));
      return route.fulfill({ status: 200, body, contentType: TYPES[extname(path)] ?? "application/octet-stream" });
    } catch {
      return route.fulfill({ status: 404, body: "" });
    }
  });
}

/** A command sent from `page` as another page (`pageId`) of a window (`label`) would send it; answers { status, body }. */
export function invokeFromPage(page, command, args = {}, pageId = "e2e-test", label = "main") {
  return page.evaluate(
    async ([command, args, pageId, label]) => {
      const r = await fetch("/__ipc/invoke", {
        method: "POST",
        headers: { "Lumiko-Page": pageId, "Lumiko-Window": label, "Lumiko-Command": command, "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return { status: r.status, body: await r.json() };
    },
    [command, args, pageId, label],
  );
}

/** A new Chromium page of the program's origin, with its token, on an empty document: a page that speaks for a window. */
export async function blankPage(browser, host) {
  const page = await browser.newPage();
  await page.context().addCookies([{ name: "lumiko-token", value: host.token, url: host.origin }]);
  await page.route(`${host.origin}/e2e/blank.html`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>client</title>" }),
  );
  await page.goto(`${host.origin}/e2e/blank.html`);
  return page;
}

/**
 * Inside `page`: the receiving half of a bridge client speaking as page `pageId` of window `label` (its commands go
 * through `invokeFromPage` with the same id). It polls the program and keeps what comes: `window.__heard` the events
 * as [name, payload], `window.__batches` the DMX batches as { index, records: [{ port, data }] }; a test may empty
 * either. It stops when the program has ended.
 */
export function pollInPage(page, pageId, label = "main") {
  return page.evaluate(
    ([pageId, label]) => {
      const headers = { "Lumiko-Page": pageId, "Lumiko-Window": label };
      window.__heard = [];
      window.__batches = [];
      (async () => {
        for (;;) {
          let r;
          try {
            r = await fetch("/__ipc/poll", { headers, cache: "no-store" });
          } catch {
            return; // the program has ended
          }
          if (r.status !== 200) continue;
          const bytes = new Uint8Array(await r.arrayBuffer());
          const view = new DataView(bytes.buffer);
          for (let at = 0; at + 5 <= bytes.length; ) {
            const kind = bytes[at];
            const length = view.getUint32(at + 1, true);
            const body = bytes.slice(at + 5, at + 5 + length);
            at += 5 + length;
            if (kind === 1) {
              const e = JSON.parse(new TextDecoder().decode(body));
              window.__heard.push([e.event, e.payload]);
            } else if (kind === 2) {
              const bv = new DataView(body.buffer);
              const records = [];
              for (let p = 8; p + 4 <= body.length; ) {
                const port = bv.getUint16(p, true);
                const len = bv.getUint16(p + 2, true);
                records.push({ port, data: Array.from(body.slice(p + 4, p + 4 + len)) });
                p += 4 + len;
              }
              window.__batches.push({ index: bv.getUint32(4, true), records });
            }
          }
        }
      })();
    },
    [pageId, label],
  );
}

/**
 * Calls a command of a program started with the loopback host, as a page of `window` would (from the test itself,
 * no browser): resolves {status, body}, 200 with the answer or 422 with the error value.
 */
export async function invoke(host, command, args = {}, window = "main") {
  const r = await fetch(`${host.origin}/__ipc/invoke`, {
    method: "POST",
    headers: {
      Cookie: `lumiko-token=${host.token}`,
      "Lumiko-Page": `test-${process.pid}-${window}`,
      "Lumiko-Window": window,
      "Lumiko-Command": command,
      "Content-Type": "application/json",
    },
    body: JSON.stringify(args),
  });
  return answerOf(r);
}

/**
 * A bridge answer as {status, body}: JSON, or the parts form (an object whose byte members come after a JSON head;
 * they are Uint8Array here). Uses only what pages have too, so a test can hand its source to a page.
 */
export async function answerOf(r) {
  if ((r.headers.get("Content-Type") ?? "").startsWith("application/x-lumiko-parts")) {
    const bytes = new Uint8Array(await r.arrayBuffer());
    const n = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, true);
    const head = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n)));
    let at = 4 + n;
    for (const [name, count] of head.bytes) {
      head.value[name] = bytes.subarray(at, at + count);
      at += count;
    }
    return { status: r.status, body: head.value };
  }
  const text = await r.text();
  return { status: r.status, body: text === "" ? null : JSON.parse(text) };
}

/**
 * A program's environment in a fresh home under `home`, with the stand-in service's addresses and certificate
 * (which only the test build reads) and no proxy.
 */
export function standInEnvironment(home, standIn, extra = {}) {
  return {
    ...freshHome(home),
    LUMIKO_TEST_GDTF_SHARE_URL: standIn.url,
    LUMIKO_TEST_SERVICE_URL: standIn.url,
    LUMIKO_TEST_CA_FILE: standIn.cert,
    https_proxy: "",
    HTTPS_PROXY: "",
    all_proxy: "",
    ALL_PROXY: "",
    ...extra,
  };
}

/** The resident memory of process `pid` in bytes. */
export function residentBytes(pid) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
  return Number(line.split(/\s+/)[1]) * 1024;
}

/** Past this growth of its resident memory under the watchdog the program is killed at once. */
const MEMORY_BRAKE = 1536 * 1024 * 1024;

/**
 * The program's record of its event loop's longest single turn, in ms (the test host's `/__test/loop-record`): with
 * `reset`, started afresh first.
 */
export async function loopRecord(host, reset = false) {
  const r = await fetch(`${host.origin}/__test/loop-record`, {
    method: reset ? "POST" : "GET",
    headers: { Cookie: `lumiko-token=${host.token}` },
    signal: AbortSignal.timeout(scaled(60000)),
  });
  if (r.status !== 200) throw new Error(`loop-record: ${r.status} ${await r.text()}`);
  return (await r.json()).longestMs;
}

/**
 * Runs `work` under a watchdog: the program's record of its event loop's longest single turn is started afresh
 * before the work and read after it, while the program's resident memory is sampled every 50 ms. Past a growth of
 * 1.5 GiB the program is killed at once: a fault must fail the test, not exhaust the machine. Answers the work's
 * result, the loop's longest turn in ms, the work's own length in ms and the peak growth in bytes.
 *
 * A loop that does the work itself, or waits for it, turns once for as long as the work; one that leaves the work
 * to its workers turns briefly throughout. Load stretches both alike, so `loopKeptTurning` compares them.
 */
export async function underWatchdog(host, work) {
  const base = residentBytes(host.child.pid);
  let peak = base;
  const sampler = setInterval(() => {
    try {
      peak = Math.max(peak, residentBytes(host.child.pid));
    } catch {
      return; // the program has ended
    }
    if (peak - base > MEMORY_BRAKE) host.child.kill("SIGKILL");
  }, 50);
  try {
    await loopRecord(host, true);
    const started = performance.now();
    const result = await work();
    const length = performance.now() - started;
    return { result, grown: peak - base, longest: await loopRecord(host), length };
  } finally {
    clearInterval(sampler);
  }
}

/** A turn of the event loop this short is no wait anyone sees, whatever the work around it. */
const UNSEEN_TURN_MS = 100;

/**
 * Fails if the loop's longest turn under `underWatchdog` lasted half of `length` (the work's own length: of the
 * shortest of calls run side by side) or more, unless it was too short to be seen at all. The loop answered its other
 * pages throughout the work, however loaded the machine: load stretches the turns and the work alike.
 */
export function loopKeptTurning(name, longest, length) {
  assert.ok(
    loopTurnedThrough(longest, length),
    `${name}: the event loop held one turn for ${Math.round(longest)} ms of the work's ${Math.round(length)} ms`,
  );
}

/**
 * `underWatchdog` and `loopKeptTurning` for a work that can be done again (a refusal, a list, a read): a run whose
 * loop record fails `loopKeptTurning` is done again, three runs in all, and only the last is judged. A work that
 * holds the loop holds it every time; what a loaded machine adds to one turn beyond the processor time it withheld
 * (a page fault a busy disk serves, a starved X server's answer) does not come back each time. That matters for
 * short works only: against a work of a few ms, one such turn of 100 ms or more fails the check. Answers the judged
 * run's figures (as `underWatchdog`) with `runs`, how many it took.
 */
export async function underWatchdogKeptTurning(host, name, work, diagnostic = () => {}) {
  const RUNS = 3;
  for (let runs = 1; ; runs++) {
    const run = await underWatchdog(host, work);
    diagnostic(`${name}: ${Math.round(run.length)} ms, the loop's longest turn ${Math.round(run.longest)} ms; resident memory +${Math.round(run.grown / (1024 * 1024))} MiB`);
    if (runs === RUNS || loopTurnedThrough(run.longest, run.length)) {
      loopKeptTurning(name, run.longest, run.length);
      return { ...run, runs };
    }
  }
}

/** Whether `loopKeptTurning` passes these figures. */
function loopTurnedThrough(longest, length) {
  return longest < Math.max(length / 2, UNSEEN_TURN_MS);
}

/** The loop's longest turn since the last reset, in ms; `reset` starts the record afresh (answering the old one). */
export async function longestLoopTurn(host, { reset = false } = {}) {
  return loopRecord(host, reset);
}

/** The tools of `names` that this machine lacks (for a test's skip reason). */
export function missingTools(names) {
  return names.filter((tool) => {
    try {
      execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
      return false;
    } catch {
      return true;
    }
  });
}

/** Whether the X server of $DISPLAY answers (xprop reads the root window). */
function displayAnswers() {
  try {
    execFileSync("xprop", ["-root", "-len", "0", "_NET_SUPPORTING_WM_CHECK"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/**
 * Whether a window manager runs: the root window's supporting-window mark names a window that carries the same mark.
 * One that ended leaves the root's mark behind, naming a window that is gone, on an X server that outlives it.
 */
export function screenManaged() {
  const mark = (...window) => /window id # (0x[0-9a-f]+)/.exec(spawnSync("xprop", [...window, "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }).stdout ?? "")?.[1];
  const supporting = mark("-root");
  return supporting !== undefined && mark("-id", supporting) === supporting;
}

/** openbox's key (as `xdotool key` names it) that restores the focused window from maximised (`placeMainWindow`). */
const RESTORE_KEY = "super+F5";

/**
 * Starts Debian's openbox on the test's X display, which a bare Xvfb lacks: without a window manager nobody answers a
 * window's full-screen (or maximise, or focus) request. F11 is its full-screen key, as a user's desktop would have
 * one, and Super+F5 restores a maximised window (`RESTORE_KEY`). Its files go into a folder of its own. It starts
 * only once the X server answers, and an openbox that ends before it manages the screen (a display that went away
 * for a moment on a busy machine) is started again; only a screen still unmanaged at the deadline fails. Resolves
 * once it manages the screen; `stop()` ends it and removes the folder.
 */
export async function startWindowManager() {
  const dir = mkdtempSync(join(tmpdir(), "lumiko-openbox-"));
  const config = join(dir, "rc.xml");
  writeFileSync(
    config,
    `<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <keyboard>
    <keybind key="F11"><action name="ToggleFullscreen"/></keybind>
    <keybind key="W-F5"><action name="Unmaximize"/></keybind>
  </keyboard>
</openbox_config>
`,
  );
  const env = { ...process.env, HOME: dir, XDG_CONFIG_HOME: dir, XDG_CACHE_HOME: dir, XDG_DATA_HOME: dir };
  let output = "";
  let child = null;
  let exited = Promise.resolve();
  const stop = async () => {
    if (child && child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await exited;
    }
    rmSync(dir, { recursive: true, force: true });
  };
  const deadline = Date.now() + scaled(30000);
  let tries = 0;
  for (;;) {
    if (Date.now() > deadline) {
      await stop();
      throw new Error(`openbox never managed the screen (${tries} starts):\n${output}`);
    }
    if (!child || child.exitCode !== null || child.signalCode !== null) {
      if (!displayAnswers()) {
        await sleep(100);
        continue;
      }
      tries += 1;
      const started = spawn("openbox", ["--sm-disable", "--config-file", config], { env, stdio: ["ignore", "pipe", "pipe"] });
      started.stdout.on("data", (d) => (output += d));
      started.stderr.on("data", (d) => (output += d));
      exited = new Promise((resolve) => started.once("exit", resolve));
      child = started;
    }
    if (screenManaged()) return { stop, output: () => output };
    await sleep(100);
  }
}

/** A self-signed certificate for 127.0.0.1 and its key, made in `dir` for a stand-in HTTPS server. */
export function selfSignedCertificate(dir, name = "stand-in") {
  mkdirSync(dir, { recursive: true });
  const cert = join(dir, `${name}-cert.pem`);
  const key = join(dir, `${name}-key.pem`);
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert], { stdio: "ignore" });
  return { cert, key };
}

/** Starts a stand-in server script of app/desktop/tests that prints its port first; answers {port, child, exited}. */
async function startPythonStandIn(script, args) {
  const path = fileURLToPath(new URL(`../desktop/tests/${script}`, import.meta.url));
  const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const child = spawn(python, [path, ...args], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(Number(out.trim()));
    });
    child.on("exit", () => reject(new Error(`the stand-in ${script} ended`)));
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return { port, child, exited };
}

/**
 * Starts the stand-in update server (app/desktop/tests/update_server.py, HTTPS on 127.0.0.1) in `root` with a
 * minisign-signed "program" of `version` (a copy of touch, a real executable) and the manifest `latest.json` with
 * the given notes. Answers the `base` address, the `artifact`, `env` (the test program's update endpoint through a
 * redirect, certificate and public key) and `stop()`.
 */
export async function startUpdateStandIn(root, { version = "1.4.0", notes = "" } = {}) {
  const served = join(root, "served");
  mkdirSync(served, { recursive: true });
  const { cert, key } = selfSignedCertificate(root, "update");
  const pub = join(root, "update.pub");
  execFileSync("minisign", ["-G", "-f", "-W", "-p", pub, "-s", join(root, "update.key")], { stdio: "ignore" });
  const artifact = join(served, `lumiko-${version}`);
  execFileSync("cp", ["/usr/bin/touch", artifact]);
  execFileSync("minisign", ["-S", "-s", join(root, "update.key"), "-m", artifact, "-t", `lumiko ${version}`], { stdio: "ignore" });
  const server = await startPythonStandIn("update_server.py", [served, cert, key]);
  const base = `https://127.0.0.1:${server.port}`;
  writeFileSync(join(served, "latest.json"), JSON.stringify({
    version,
    notes,
    platforms: { "linux-x86_64": { url: `${base}/files/lumiko-${version}`, signature: readFileSync(`${artifact}.minisig`).toString("base64") } },
  }));
  return {
    base,
    artifact,
    env: {
      LUMIKO_TEST_UPDATE_ENDPOINT: `${base}/redirect/files/latest.json`,
      LUMIKO_TEST_UPDATE_CA_FILE: cert,
      LUMIKO_TEST_UPDATE_PUBKEY: readFileSync(pub).toString("base64"),
    },
    stop: async () => {
      if (server.child.exitCode === null) server.child.kill("SIGTERM");
      await server.exited;
    },
  };
}

/**
 * A stand-in HTTP service on 127.0.0.1 (the crash-report or the analytics service) that records every request
 * {method, url, headers, body} and answers 200 with "{}".
 */
export async function startRecordingStandIn() {
  const requests = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString() });
      res.writeHead(200, { "Content-Type": "application/json" }).end("{}");
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  return { requests, port, close: () => new Promise((r) => server.close(r)) };
}

/**
 * Starts the stand-in for the maker's online services (app/desktop/tests/service_server.py: the GDTF Share proxy and
 * the maker's service) on 127.0.0.1 with a certificate made for it in `dir`. Answers its base `url`, the `cert` to
 * trust, `requests()` (what it received so far), `request(path)` (the last request of a path, or null), `reset()`
 * and `stop()`.
 */
export async function startServiceStandIn(dir, samples) {
  const { cert, key } = selfSignedCertificate(dir);
  const { port, child, exited } = await startPythonStandIn("service_server.py", [cert, key, ...(samples ? [samples] : [])]);
  const url = `https://127.0.0.1:${port}/`;
  // The test's own requests to the stand-in, trusting its certificate.
  const call = (method, path, value) =>
    new Promise((resolve, reject) => {
      const req = httpsRequest(`${url}${path}`, { method, ca: readFileSync(cert) }, (res) => {
        let body = "";
        res.on("data", (d) => (body += d));
        res.on("end", () => resolve(JSON.parse(body)));
      });
      req.on("error", reject);
      req.end(value === undefined ? undefined : JSON.stringify(value));
    });
  return {
    port,
    url,
    cert,
    requests: () => call("GET", "__requests"),
    request: async (path) => (await call("GET", "__requests")).findLast((r) => r.path === path) ?? null,
    reset: () => call("POST", "__reset"),
    /**
     * Answers of `path` from now on: {status} and/or {pause} in milliseconds, {stall: true} (a little, then silence),
     * {drip} (the answer spread over that many milliseconds) or {hold: true} (held until the next force of the path);
     * {} for the normal answer again.
     */
    force: (path, how = {}) => call("POST", "__force", { path, ...how }),
    stop: async () => {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

/**
 * Runs in a page, which `withDrawnText` gives it as `window.drawnText`: the characters of an element's text that are
 * drawn, each inside the window and every box that clips it (less room for the ellipsis of a box that cuts its text).
 * Up and down only the boxes inside the element's closest `within` (a selector) count, or without `within` those
 * inside the closest box that scrolls: a list that scrolls its rows out of sight cuts none of them.
 */
function drawnText(el, within) {
  const range = document.createRange();
  const inside = within ? el.closest(within) : null;
  let text = "";
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode()); ) {
    const clips = [{ left: 0, right: window.innerWidth, top: -Infinity, bottom: Infinity }];
    let scrolled = false;
    for (let box = node.parentElement; box && box !== document.body; box = box.parentElement) {
      const style = getComputedStyle(box);
      if (style.overflowX === "visible" && style.overflowY === "visible") continue;
      const upDown = within ? inside !== null && inside.contains(box) : !scrolled && !["auto", "scroll"].includes(style.overflowY);
      scrolled ||= ["auto", "scroll"].includes(style.overflowY);
      const r = box.getBoundingClientRect();
      const ellipsis = style.textOverflow === "ellipsis" && box.scrollWidth > box.clientWidth + 0.5 ? parseFloat(style.fontSize) : 0;
      clips.push({ left: r.left, right: r.right - ellipsis, top: upDown ? r.top : -Infinity, bottom: upDown ? r.bottom : Infinity });
    }
    for (let i = 0; i < node.data.length; i++) {
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const r = range.getBoundingClientRect();
      if (r.width > 0 && clips.every((c) => r.left >= c.left - 0.5 && r.right <= c.right + 0.5 && r.top >= c.top - 0.5 && r.bottom <= c.bottom + 0.5)) text += node.data[i];
    }
  }
  return text;
}

/** Gives the page `window.drawnText` (above) until it loads again. */
export const withDrawnText = (page) => page.evaluate(`window.drawnText = ${drawnText}`);

/** Drags a side panel's inner edge ("sidebar" or "inspector") by `dx` pixels, as a user does; answers the panel's width then. */
export async function dragPanelEdge(page, which, dx) {
  const edge = page.locator(`.panel-edge-${which}`);
  const box = await edge.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y);
  await page.mouse.move(x + dx, y);
  await page.mouse.up();
  return Number(await edge.getAttribute("aria-valuenow"));
}

/** The dialog lies inside the page's window, and none of its texts is cut (clipped or ended with an ellipsis). */
export async function assertInside(page, selector) {
  const box = await page.locator(selector).boundingBox();
  const size = page.viewportSize();
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width && box.y + box.height <= size.height, JSON.stringify(box));
  const cut = await page.locator(selector).evaluate((root) =>
    [...root.querySelectorAll("*")]
      .filter((el) => el.children.length === 0 && el.textContent.trim() !== "" && el.getClientRects().length > 0)
      .filter((el) => el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible")
      .map((el) => el.textContent),
  );
  assert.deepEqual(cut, []);
}

/** The first file named `name` below `folder` (the program's data folder names some of its folders after ids), or null. */
export function findBelow(folder, name) {
  if (!existsSync(folder)) return null;
  for (const entry of readdirSync(folder)) {
    const path = join(folder, entry);
    if (entry === name) return path;
    if (statSync(path).isDirectory()) {
      const found = findBelow(path, name);
      if (found) return found;
    }
  }
  return null;
}

/** A copy of a project folder that a test may write into (folder 0755, files 0644, as the shared data is read-only); answers `to`. */
export function writableCopy(from, to) {
  cpSync(from, to, { recursive: true });
  chmodSync(to, 0o755);
  for (const f of readdirSync(to)) chmodSync(join(to, f), 0o644);
  return to;
}

/** A show document of `count` generic pars on a grid (60,000 make about 11 MiB of stored text). */
export const largeShow = (count, version = 2) => ({
  version,
  name: "Large",
  fixtures: Array.from({ length: count }, (_, i) => ({
    id: `fixture-${i}`,
    profile: "generic-rgbw-par",
    name: `Par ${i}`,
    universe: 1 + (i % 8),
    address: 1 + (i % 512),
    x: i % 100,
    z: Math.floor(i / 100),
  })),
});

// A reader with a receive buffer of 4 KiB that asks, takes the first byte of the answer and then reads nothing
// more (Node can't make its sockets' buffers that small): the answer can't go out whole until it is ended. It says
// "asked" once its call is sent and "reading no more" once it has the first byte.
const STALLED_READER = `
import socket, sys
host, port, request = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.connect((host, port))
s.sendall(request)
print("asked", flush=True)
s.recv(1)
print("reading no more", flush=True)
sys.stdin.read()
`;

/** A bridge call of a page of the main window as it goes over its connection to the loopback host. */
export function callText(host, command, args, page) {
  const body = JSON.stringify(args);
  return (
    `POST /__ipc/invoke HTTP/1.1\r\nHost: ${new URL(host.origin).host}\r\nCookie: lumiko-token=${host.token}\r\n` +
    `Lumiko-Page: ${page}\r\nLumiko-Window: main\r\nLumiko-Command: ${command}\r\nContent-Type: application/json\r\n` +
    `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`
  );
}

/**
 * A call on a connection of its own to the loopback host whose reader stops reading after the answer's first byte
 * (STALLED_READER): { stop, asked, reading }, the last two resolved once the call is sent and once the answer's first
 * byte is read (rejected if the reader ends before).
 */
export function stalledReader(host, command, args, page) {
  const url = new URL(host.origin);
  const request = callText(host, command, args, page);
  const child = spawn("python3", ["-c", STALLED_READER, url.hostname, url.port, request], { stdio: ["pipe", "pipe", "inherit"] });
  const stop = () => {
    child.kill("SIGKILL");
    return new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once("exit", resolve)));
  };
  // What it has said, line by line, and the lines still awaited.
  let said = "";
  const awaited = new Map();
  child.stdout.on("data", (data) => {
    said += data;
    for (const [line, { resolve }] of awaited) if (said.split("\n").includes(line)) resolve();
  });
  child.once("exit", (code) => {
    for (const [line, { reject }] of awaited) reject(new Error(`the stalled reader ended with ${code} before "${line}"`));
  });
  const saying = (line) => new Promise((resolve, reject) => awaited.set(line, { resolve, reject }));
  const asked = saying("asked");
  const reading = saying("reading no more");
  // a reader stopped before it read is no failure of its own
  asked.catch(() => {});
  reading.catch(() => {});
  return { stop, asked, reading };
}
