// The fixture editor in Chromium on the open library's largest profiles (the
// one with the most modes and the one with the most channels, a pixel tube):
// how long a key press that moves a channel takes until the editor's next
// painted frame, its problems, channel table, tester and 3D preview updated,
// against a 16.7 ms frame. The editor's test page is built with Vite and
// served by this script on 127.0.0.1 (the editor needs no back end until it
// saves). Reports figures; never fails on timing.
//
//   xvfb-run -a node bench/fixture_editor_chromium.mjs
import { createServer } from "node:http";
import { readFileSync, rmSync } from "node:fs";
import { extname, join } from "node:path";
import { buildTestPage, launchChromium } from "../app/e2e/lib.mjs";

const FRAME_MS = 16.7;
const PRESSES = 40;
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

const oflRoot = new URL("../third_party/open-fixture-library/fixtures/", import.meta.url).pathname;
const index = JSON.parse(readFileSync(new URL("../app/src/library/open/index.json", import.meta.url), "utf8")).fixtures;
const ofl = index.filter((r) => r.library === "ofl" && !r.hidden);
const channels = (r) => r.modes.reduce((s, m) => s + m[1], 0);
const mostModes = [...ofl].sort((a, b) => b.modes.length - a.modes.length || channels(b) - channels(a))[0];
const mostChannels = [...ofl].sort((a, b) => channels(b) - channels(a))[0];

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const at = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const ms = (v) => `${v.toFixed(1)} ms (${(v / FRAME_MS).toFixed(2)} frames)`;

const pageDir = await buildTestPage("fixture-editor.html");
const server = createServer((req, res) => {
  const path = new URL(req.url, "http://127.0.0.1").pathname;
  if (!path.startsWith("/e2e/")) {
    // the page's back-end calls have no back end here: they fail at once
    res.writeHead(404).end();
    return;
  }
  try {
    const body = readFileSync(join(pageDir, path.slice("/e2e/".length)));
    res.writeHead(200, { "content-type": TYPES[extname(path)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
}).listen(0, "127.0.0.1");
await new Promise((r) => server.once("listening", r));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchChromium();

/** Times PRESSES arrow keys on the drag handle of the mode's middle channel. */
async function measure(row, modeIndex) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  await page.goto(`${origin}/e2e/fixture-editor.html`);
  await page.waitForFunction(() => window.__lumikoEditor !== undefined);
  const record = JSON.parse(readFileSync(join(oflRoot, `${row.key}.json`), "utf8"));
  await page.evaluate(([r, key, maker]) => window.__lumikoEditor.openRecord(r, key, maker), [record, row.key, row.manufacturer]);
  await page.locator(".channel-table").waitFor();
  if (modeIndex > 0) {
    await page.locator(`[data-tab="${modeIndex}"]`).click();
    await page.locator(`[data-tab="${modeIndex}"][aria-selected="true"]`).waitFor();
  }
  const rows = await page.locator("tr[data-row]").count();
  const key = await page.locator("tr[data-row]").nth(Math.floor(rows / 2)).getAttribute("data-row");
  await page.locator(`[data-row="${key}"] .drag-handle`).focus();
  // wait for the preview to be built and drawing
  await page.waitForTimeout(1500);
  await page.evaluate(() => {
    window.__times = [];
    addEventListener("keydown", () => (window.__t0 = performance.now()), true);
    addEventListener("keydown", () => {
      const t0 = window.__t0;
      const sync = performance.now() - t0;
      requestAnimationFrame(() => setTimeout(() => window.__times.push([sync, performance.now() - t0]), 0));
    });
  });
  for (let i = 0; i < PRESSES; i++) {
    await page.keyboard.press(i % 2 === 0 ? "ArrowDown" : "ArrowUp");
    await page.waitForFunction((n) => window.__times.length >= n, i + 1);
  }
  const times = await page.evaluate(() => window.__times);
  const modes = await page.locator("[data-tab]").count();
  await page.close();
  return { rows, modes, sync: times.map((t) => t[0]), frame: times.map((t) => t[1]) };
}

try {
  for (const [what, row, mode] of [
    ["most modes, first mode", mostModes, 0],
    ["most modes, largest mode", mostModes, mostModes.modes.reduce((best, m, i, all) => (m[1] > all[best][1] ? i : best), 0)],
    ["most channels, largest mode", mostChannels, mostChannels.modes.reduce((best, m, i, all) => (m[1] > all[best][1] ? i : best), 0)],
  ]) {
    const r = await measure(row, mode);
    console.log(
      `${row.id} (${what}: ${r.modes} modes, ${r.rows} rows shown), ${PRESSES} moves: ` +
        `update p50 ${ms(at(r.sync, 0.5))}, p95 ${ms(at(r.sync, 0.95))}; ` +
        `to the next painted frame p50 ${ms(at(r.frame, 0.5))}, p95 ${ms(at(r.frame, 0.95))}`,
    );
  }
} finally {
  await browser.close();
  server.close();
  rmSync(pageDir, { recursive: true, force: true });
}
