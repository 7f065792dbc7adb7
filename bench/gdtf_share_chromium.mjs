// The GDTF Share search in Chromium: matchShareRows over a 30,000-row list,
// once per keystroke of "robe spot 12" typed letter by letter, against a
// 16.7 ms frame. The search module is bundled as it ships and run on a blank
// page. Reports figures; never fails on timing.
//
//   xvfb-run -a node bench/gdtf_share_chromium.mjs
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../app/e2e/lib.mjs";
import { shareRows } from "./share_rows.mjs";

const FRAME_MS = 16.7;
const ROUNDS = 25;
const app = fileURLToPath(new URL("../app/", import.meta.url));
const { build } = await import(join(app, "node_modules/vite/dist/node/index.js"));
const out = mkdtempSync(join(tmpdir(), "lumiko-share-bench-"));
await build({
  configFile: false,
  root: app,
  logLevel: "warn",
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
  build: {
    outDir: out,
    emptyOutDir: true,
    lib: { entry: join(app, "src/fixtures/gdtfShare.ts"), formats: ["iife"], name: "share", fileName: () => "share.js" },
  },
});
const script = readFileSync(join(out, "share.js"), "utf8");
rmSync(out, { recursive: true, force: true });

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  page.on("pageerror", (e) => console.error(String(e)));
  await page.addScriptTag({ content: script });
  const times = await page.evaluate(([rows, rounds]) => {
    const query = "robe spot 12";
    const each = [];
    for (let r = 0; r < rounds; r++)
      for (let n = 1; n <= query.length; n++) {
        const t = performance.now();
        window.share.matchShareRows(rows, query.slice(0, n));
        each.push(performance.now() - t);
      }
    return each;
  }, [shareRows(30000), ROUNDS]);
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`matchShareRows over 30,000 rows, one keystroke (${times.length}): median ${at(0.5).toFixed(2)} ms, 95th percentile ${at(0.95).toFixed(2)} ms, worst ${at(1).toFixed(2)} ms (a frame is ${FRAME_MS} ms)`);
} finally {
  await browser.close();
}
