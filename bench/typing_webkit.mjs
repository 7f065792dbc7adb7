// Typing a fixture's name in the fixture editor in the program's own window (WebKitGTK under Xvfb with openbox),
// as its user pays for it: the BMFL Spot's GDTF file is imported through Add Fixtures' "Import a Fixture…" (the
// path typed into GTK's open dialog) and opened with "Edit Fixture" on its largest mode (41 channels: the channel
// table, problems, tester and turning 3D preview all shown); then keys go in through XTest as a keyboard's do, and
// bench_key_to_screen reads the screen's pixels where the Manufacturer field is until the key shows. For each key,
// the time from the key to the screen showing it. Typed at a person's pace (a key, then wait until the editor caught
// up: its preview's label names the fixture as typed) and as fast as keys come (a key every 30 ms), with the preview
// turning; then once more at a person's pace after the user turned the preview by hand (it stops turning). Also the
// processor time of the program's processes with nothing typed in each state. Reports figures; never fails on
// timing.
//
//   cmake --build build/dev --target lumiko bench_key_to_screen
//   scripts/own-namespace.sh xvfb-run -a -s "-screen 0 1280x800x24" node bench/typing_webkit.mjs \
//     build/dev/app/desktop/lumiko build/dev/bench/bench_key_to_screen
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { freshHome, mainWindowId, pageBox, pageClick, pageText, pageValue, startForChromium, startWindowManager, until, windowOrigin } from "../app/e2e/lib.mjs";

const [program, tool] = process.argv.slice(2).map((p) => resolve(p));
if (!program || !tool) throw new Error("usage: node bench/typing_webkit.mjs <lumiko> <bench_key_to_screen>");
const FRAME_MS = 16.7;
const TEXT = "Stagehand Wash 14";
const KEYSYMS = { " ": "space" };
const FAST_MS = 30;
const data = process.env.LUMIKO_SHARED_DATA ?? new URL("../../shared/data", import.meta.url).pathname;
const bmfl = join(data, "gdtf-samples", "Robe lighting s.r.o.@BMFL Spot@cannot assign 0 to frost function.gdtf");
const MAKER = 'input[id$="-manufacturer"]';

/** CPU seconds of a process so far (all its threads), or 0 once it is gone. */
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return 0;
  }
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const at = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const ms = (v) => `${v.toFixed(1)} ms (${(v / FRAME_MS).toFixed(1)} frames)`;
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

/** bench_key_to_screen on a box of the screen: `ask(line)` answers its answer line. */
function screenWatch(box) {
  const poll = process.env.BENCH_POLL_US ? [process.env.BENCH_POLL_US] : [];
  const child = spawn(tool, [...[box.x, box.y, box.width, box.height].map((v) => String(Math.round(v))), ...poll], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", (line) => waiting.shift()?.(line));
  return {
    ask: (line) =>
      new Promise((answer) => {
        waiting.push(answer);
        child.stdin.write(`${line}\n`);
      }),
    stop: () => child.stdin.end(),
  };
}

const wm = await startWindowManager();
const home = mkdtempSync(join(tmpdir(), "lumiko-typing-bench-"));
const env = freshHome(home);
// The caret counts as ink where the benchmark reads the field (a typed space shows by it): it stays on.
mkdirSync(join(env.XDG_CONFIG_HOME, "gtk-3.0"), { recursive: true });
writeFileSync(join(env.XDG_CONFIG_HOME, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-cursor-blink = false\n");
const file = join(env.HOME, "BMFL Spot.gdtf");
copyFileSync(bmfl, file);
let started = null;
let watch = null;
try {
  started = await startForChromium({ program, home, env, chromium: false, mainWindow: "drawn", clearFirstRun: true });
  const { host } = started;
  const click = (selector, text) => until(() => pageClick(host, "main", selector, text), `${selector} ${text ?? ""}`, 60);
  const shown = (selector) => until(async () => (await pageText(host, "main", selector)) !== null, selector, 60);

  // Add Fixtures → "Import a Fixture…" → the imported fixture → "Edit Fixture"
  await click(".sidebar .panel-actions button");
  await click('[role="menuitem"]', "Add Fixtures…");
  // the open dialog is GTK's own here: its path typed in, as a user would
  await click("button", "Import a Fixture…");
  const chooser = await until(() => {
    try {
      return xdotool("search", "--onlyvisible", "--name", "Import a Fixture").split("\n")[0];
    } catch {
      return null; // not yet shown
    }
  }, "the open dialog", 60);
  const chooserShown = () => {
    try {
      return xdotool("search", "--onlyvisible", "--name", "Import a Fixture").split("\n").includes(chooser);
    } catch {
      return false;
    }
  };
  // (on a busy machine the dialog may miss the first keys, as it would a user's: the path is typed again)
  await until(async () => {
    try {
      xdotool("windowactivate", "--sync", chooser);
      xdotool("key", "ctrl+l");
      await new Promise((r) => setTimeout(r, 500));
      xdotool("key", "ctrl+a");
      xdotool("type", "--delay", 20, file);
      await new Promise((r) => setTimeout(r, 500));
      xdotool("key", "Return");
    } catch {
      // it closed meanwhile
    }
    await new Promise((r) => setTimeout(r, 3000));
    return !chooserShown();
  }, "the open dialog closed", 120);
  await click("button", "Edit Fixture");
  await shown(".fixture-editor .channel-table");

  // its largest mode (a click on the shown mode's tab would rename it)
  let largest = { tab: 0, channels: 0 };
  for (let tab = 0; (await pageText(host, "main", `[data-tab="${tab}"]`)) !== null; tab++) {
    if ((await pageText(host, "main", `[data-tab="${tab}"][aria-selected="true"]`)) === null) await click(`[data-tab="${tab}"]`);
    await shown(`[data-tab="${tab}"][aria-selected="true"]`);
    const channels = Number.parseInt((await pageText(host, "main", ".fixture-editor .count-name")) ?? "0", 10);
    if (channels > largest.channels) largest = { tab, channels };
  }
  if ((await pageText(host, "main", `[data-tab="${largest.tab}"][aria-selected="true"]`)) === null) await click(`[data-tab="${largest.tab}"]`);
  await shown(`[data-tab="${largest.tab}"][aria-selected="true"]`);

  // the Manufacturer field on the screen; the watched box is its inside, clear of its border
  const win = mainWindowId();
  xdotool("windowactivate", "--sync", win);
  const [left, top] = windowOrigin(win);
  const field = await until(() => pageBox(host, "main", MAKER), "the Manufacturer field", 60);
  const box = { x: left + field.x + 3, y: top + field.y + 3, width: field.width - 6, height: field.height - 6 };
  const empty = async () => {
    xdotool("mousemove", Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2));
    xdotool("click", 1);
    xdotool("key", "ctrl+a", "BackSpace");
    await until(async () => (await pageValue(host, "main", MAKER)) === "", "the field emptied", 60);
  };
  // The editor has caught up with a text once its preview's label names the fixture so: the maker as typed, then
  // the model.
  const model = await pageValue(host, "main", 'input[id$="-model"]');
  const caught = (typed) => pageText(host, "main", `.editor-preview[aria-label^=${JSON.stringify(`3D preview of ${typed} ${model}`)}]`);
  /** Asks the page again and again (each question a trip through the test host) until the editor caught up with `typed`. */
  const untilCaught = async (typed) => {
    const deadline = performance.now() + 120000;
    while ((await caught(typed)) === null) if (performance.now() > deadline) throw new Error(`the editor never caught up with "${typed}"`);
  };

  watch = screenWatch(box);
  const keys = [...TEXT].map((ch) => KEYSYMS[ch] ?? ch);

  /** The processor time of the program's processes (its own, WebKit's) over 5 s with nothing typed, in % of a core. */
  const atRest = async () => {
    await new Promise((r) => setTimeout(r, 1500));
    const processes = host.processes();
    const before = processes.map((p) => cpuSeconds(p.pid));
    const seconds = 5;
    await new Promise((r) => setTimeout(r, seconds * 1000));
    return processes
      .map((p, i) => ({ name: p.name, percent: ((cpuSeconds(p.pid) - before[i]) / seconds) * 100 }))
      .filter((p) => p.percent >= 0.5)
      .map((p) => `${p.name} ${p.percent.toFixed(0)} %`)
      .join(", ");
  };

  /** A person's pace: each key, its paint, then the editor caught up; answers the times and the edge each key left. */
  const personPace = async () => {
    await empty();
    await new Promise((r) => setTimeout(r, 1500));
    const times = [];
    const caughtUp = [];
    const edges = [];
    for (const [i, key] of keys.entries()) {
      const start = performance.now();
      const r = JSON.parse(await watch.ask(`type 0 -1 ${key}`));
      if (!r.sent) throw new Error(`typing ${key}: ${JSON.stringify(r)}`);
      times.push(r.changes.at(-1)[0] - r.sent[0]);
      await untilCaught(TEXT.slice(0, i + 1));
      caughtUp.push(performance.now() - start);
      edges.push(Number(await watch.ask("edge")));
    }
    return { times, caughtUp, edges, value: await pageValue(host, "main", MAKER) };
  };

  /** A key every 30 ms: each key's time to the first picture whose edge reaches the edge it left at a person's pace. */
  const fastPace = async (edges) => {
    await empty();
    await new Promise((r) => setTimeout(r, 1500));
    const start = performance.now();
    const r = JSON.parse(await watch.ask(`type ${FAST_MS} ${edges.at(-1)} ${keys.join(" ")}`));
    if (!r.sent) throw new Error(`typing fast: ${JSON.stringify(r)}`);
    const times = r.sent.map((sent, i) => r.changes.find(([, edge]) => edge >= edges[i])[0] - sent);
    const all = r.changes.find(([, edge]) => edge >= edges.at(-1))[0] - r.sent[0];
    await untilCaught(TEXT);
    return { times, all, allCaught: performance.now() - start, value: await pageValue(host, "main", MAKER) };
  };

  const page = await pageBox(host, "main", "html");
  const line = (pace, { times, caughtUp, all, allCaught, value }) =>
    `  ${TEXT.length} keys ${pace}${value === TEXT ? "" : ` (the field read "${value}")`}: key to painted text p50 ${ms(at(times, 0.5))}, ` +
    `p95 ${ms(at(times, 0.95))}, longest ${ms(Math.max(...times))}` +
    (caughtUp ? `; key to the editor caught up p50 ${ms(at(caughtUp, 0.5))}, p95 ${ms(at(caughtUp, 0.95))}` : "") +
    (all === undefined ? "" : `; all shown ${(all / 1000).toFixed(2)} s, the editor caught up ${(allCaught / 1000).toFixed(2)} s after the first key`);
  console.log(`BMFL Spot (${largest.channels} channels) in the editor, in the program's window (${page.width}×${page.height}):`);
  console.log(`  the preview turning, at rest: ${await atRest()}`);
  const person = await personPace();
  console.log(line("at a person's pace", person));
  console.log(line(`a key every ${FAST_MS} ms`, await fastPace(person.edges)));

  // The user turns the preview by hand: it stops turning (and, once the camera has come to rest, stands still).
  const view = await until(() => pageBox(host, "main", ".editor-preview"), "the preview", 60);
  const [px, py] = [Math.round(left + view.x + view.width / 2), Math.round(top + view.y + view.height / 2)];
  xdotool("mousemove", px, py);
  xdotool("mousedown", 1);
  for (let dx = 8; dx <= 40; dx += 8) xdotool("mousemove", px + dx, py);
  xdotool("mouseup", 1);
  // the camera glides to a halt, a frame at a time: slowly while frames come slowly
  const webProcess = host.processes().find((p) => p.name.startsWith("WebKitWebProc"));
  for (let i = 0; i < 60 && webProcess; i++) {
    const before = cpuSeconds(webProcess.pid);
    await new Promise((r) => setTimeout(r, 1000));
    if (cpuSeconds(webProcess.pid) - before < 0.1) break;
  }
  console.log(`  the preview turned by hand and left, at rest: ${await atRest()}`);
  console.log(line("at a person's pace", await personPace()));
} catch (error) {
  if (process.env.BENCH_FAILURE_PICTURE) execFileSync("import", ["-window", "root", process.env.BENCH_FAILURE_PICTURE]);
  throw error;
} finally {
  watch?.stop();
  await started?.close();
  await wm.stop();
}
