// Typing a fixture's name in the fixture editor in Chromium, with a copy of the
// BMFL Spot's GDTF profile open (its largest mode: 41 channels, the channel
// table, problems, tester and turning 3D preview all shown): for each key,
// the time from the key to the next painted frame that shows it in the field,
// and to the frame in which the editor has caught up with it (its draft holds
// the key: the preview's label names the fixture as typed). Typed at a person's pace (a key, then wait until the editor caught
// up) and as fast as keys come (a key every 30 ms). Run at the machine's speed
// and with the processor slowed four times (Chromium's CPU throttling), as a
// weak laptop or a busy machine. Reports figures; never fails on timing.
//
//   xvfb-run -a node bench/typing_chromium.mjs
import { createRequire } from "node:module";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { buildTestPage, launchChromium, servePages } from "../app/e2e/lib.mjs";

const { unzipSync } = createRequire(new URL("../app/package.json", import.meta.url))("fflate");
const FRAME_MS = 16.7;
const TEXT = "Stagehand Wash 14";
const data = process.env.LUMIKO_SHARED_DATA ?? new URL("../../shared/data", import.meta.url).pathname;
const bmfl = join(data, "gdtf-samples", "Robe lighting s.r.o.@BMFL Spot@cannot assign 0 to frost function.gdtf");
const description = new TextDecoder().decode(unzipSync(readFileSync(bmfl), { filter: (f) => f.name === "description.xml" })["description.xml"]);

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const at = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const ms = (v) => `${v.toFixed(1)} ms (${(v / FRAME_MS).toFixed(1)} frames)`;

const pageDir = await buildTestPage("fixture-editor.html");
// The page's files come from the build folder; its back-end calls have no back end here and fail at once.
const origin = "http://127.0.0.1:59999";
const browser = await launchChromium();

/**
 * In the page: each key's time to the frame that paints it in the focused field, and to the frame whose editor
 * holds it (the 3D preview's label names the fixture as typed once the editor's draft has the key). Typed fast,
 * React may skip a text and draw the next key's at once: the editor has caught up with a key once the maker the
 * label names begins with the text that key made.
 */
function instrument() {
  window.__keys = [];
  const label = () => document.querySelector(".editor-preview")?.getAttribute("aria-label") ?? "";
  // with the maker field empty: "3D preview of " + "" + " " + the model (and its housing)
  const before = "3D preview of ";
  const after = label().slice(before.length);
  const maker = () => {
    const text = label();
    return text.startsWith(before) && text.endsWith(after) ? text.slice(before.length, text.length - after.length) : null;
  };
  addEventListener(
    "keydown",
    (e) => {
      if (e.key.length !== 1) return;
      const field = document.activeElement;
      const t0 = performance.now();
      const entry = { painted: null, caught: null };
      window.__keys.push(entry);
      let typed = null;
      field.addEventListener("input", () => (typed = field.value), { once: true });
      const until = (done, what) =>
        requestAnimationFrame(() => {
          if (typed === null || !done()) return until(done, what);
          // the frame that shows it is painted once this frame's task is done
          setTimeout(() => (entry[what] = performance.now() - t0), 0);
        });
      until(() => field.value.startsWith(typed), "painted");
      until(() => maker()?.startsWith(typed) === true, "caught");
    },
    true,
  );
}

async function measure(throttle, delay) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await servePages(context, origin, pageDir);
  const page = await context.newPage();
  const cdp = await page.context().newCDPSession(page);
  await page.goto(`${origin}/e2e/fixture-editor.html`);
  await page.waitForFunction(() => window.__lumikoEditor !== undefined);
  await page.evaluate((xml) => window.__lumikoEditor.openGdtf(xml), description);
  await page.locator(".channel-table").waitFor();
  // the largest mode
  const tabs = await page.locator("[data-tab]").count();
  let largest = 0;
  let rows = 0;
  // (a click on the shown mode's tab renames it)
  const showMode = async (i) => {
    if ((await page.locator(`[data-tab="${i}"]`).getAttribute("aria-selected")) === "true") return;
    await page.locator(`[data-tab="${i}"]`).click();
    await page.locator(`[data-tab="${i}"][aria-selected="true"]`).waitFor();
  };
  for (let i = 0; i < tabs; i++) {
    await showMode(i);
    const n = await page.locator("tr[data-row]").count();
    if (n > rows) [largest, rows] = [i, n];
  }
  await showMode(largest);
  const field = page.locator('input[id$="-manufacturer"]');
  await field.click();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Backspace");
  // the preview built and turning
  await page.waitForTimeout(1500);
  await page.evaluate(instrument);
  if (throttle > 1) await cdp.send("Emulation.setCPUThrottlingRate", { rate: throttle });
  for (const [i, key] of [...TEXT].entries()) {
    await page.keyboard.press(key === " " ? "Space" : key);
    if (delay === null) await page.waitForFunction((n) => window.__keys[n]?.caught !== null, i, { timeout: 120000 });
    else await page.waitForTimeout(delay);
  }
  await page.waitForFunction((n) => window.__keys.length === n && window.__keys.every((k) => k.caught !== null), TEXT.length, { timeout: 120000 });
  const keys = await page.evaluate(() => window.__keys);
  const value = await field.inputValue();
  if (throttle > 1) await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
  await context.close();
  return { rows, value, painted: keys.map((k) => k.painted), caught: keys.map((k) => k.caught) };
}

try {
  for (const throttle of [1, 4]) {
    for (const delay of [null, 30]) {
      const r = await measure(throttle, delay);
      const pace = delay === null ? "at a person's pace" : `a key every ${delay} ms`;
      console.log(
        `BMFL Spot (${r.rows} channels), ${TEXT.length} keys ${pace}, processor ${throttle === 1 ? "as it is" : `slowed ${throttle}x`}` +
          `${r.value === TEXT ? "" : ` (field read "${r.value}")`}: key to painted text p50 ${ms(at(r.painted, 0.5))}, ` +
          `p95 ${ms(at(r.painted, 0.95))}; key to the editor caught up p50 ${ms(at(r.caught, 0.5))}, p95 ${ms(at(r.caught, 0.95))}`,
      );
    }
  }
} finally {
  await browser.close();
  rmSync(pageDir, { recursive: true, force: true });
}
